// SPDX-License-Identifier: MIT
#include "StatusBar.h"

#include "Controls.h"
#include "SysUtils.h"

#include <algorithm>

namespace {

// Above the panels, and between two of them.
constexpr int TopMargin = 2;
constexpr int Spacing = 2;

} // namespace

TStatusBar::TStatusBar()
{
    Controls::setAccessibleRole(QLatin1StringView("TStatusBar"), QAccessible::StatusBar);
}

void TStatusBar::SetHeight(int height)
{
    m_height = height;
    resize(width(), height);
    // The size hint has changed with the height, so the layout that docks the bar has to ask for
    // it again.
    updateGeometry();
}

QSize TStatusBar::sizeHint() const
{
    // A negative m_height, its initial value, leaves the height to QFrame.
    return m_height < 0 ? QFrame::sizeHint() : QSize(QFrame::sizeHint().width(), m_height);
}

QVariantList TStatusBar::panelItems() const
{
    QVariantList items;
    for (const TStatusPanel *panel : m_panels)
        items.append(QVariantMap {{QStringLiteral("Text"), panel->Text()},
                                  {QStringLiteral("Width"), panel->width()}});
    return items;
}

void TStatusBar::SetPanels(const QVariantList &items)
{
    // The names in every item are checked before the first panel is deleted, so an unknown one
    // throws with the old panels still in place.
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key() != u"Text" && it.key() != u"Width")
                throw Exception(QStringLiteral("unknown panel property '%1'").arg(it.key()));
        }
    }
    qDeleteAll(m_panels);
    m_panels.clear();
    m_widths.clear();
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        auto *panel = new TStatusPanel(map.value(QStringLiteral("Text")).toString(), this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        // A child made when the bar is already visible stays hidden until it is shown.
        panel->show();
        m_panels.append(panel);
        m_widths.append(map.value(QStringLiteral("Width")).toInt());
    }
    placePanels();
}

void TStatusBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placePanels();
}

void TStatusBar::placePanels()
{
    // A bar lower than the margin gives 0, not a negative height.
    const int height = std::max(0, this->height() - TopMargin);
    int x = 0;
    for (qsizetype i = 0; i < m_panels.size(); ++i) {
        const bool last = i == m_panels.size() - 1;
        // With widths 100 and 50 in a bar 300 wide, the last panel starts at 102 and gets 198; in
        // a bar 120 wide it keeps its 50 and runs past the edge.
        const int width = last ? std::max(m_widths.at(i), this->width() - x) : m_widths.at(i);
        m_panels.at(i)->setFixedSize(width, height);
        m_panels.at(i)->move(x, TopMargin);
        x += width + Spacing;
    }
}
