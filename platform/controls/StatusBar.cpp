// SPDX-License-Identifier: MIT
#include "StatusBar.h"

#include "Controls.h"
#include "SysUtils.h"

#include <QHBoxLayout>

TStatusBar::TStatusBar()
{
    Controls::setAccessibleRole(QLatin1StringView("TStatusBar"), QAccessible::StatusBar);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
}

void TStatusBar::SetHeight(int height)
{
    m_height = height;
    resize(width(), height);
    updateGeometry();
}

QSize TStatusBar::sizeHint() const
{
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
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key() != u"Text" && it.key() != u"Width")
                throw Exception(QStringLiteral("unknown panel property '%1'").arg(it.key()));
        }
    }
    qDeleteAll(m_panels);
    m_panels.clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QVariantMap map = items.at(i).toMap();
        auto *panel = new TStatusPanel(map.value(QStringLiteral("Text")).toString(), this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        const bool last = i == items.size() - 1;
        if (!last)
            panel->setFixedWidth(map.value(QStringLiteral("Width")).toInt());
        else
            panel->setMinimumWidth(map.value(QStringLiteral("Width")).toInt());
        static_cast<QHBoxLayout *>(layout())->addWidget(panel, last ? 1 : 0);
        m_panels.append(panel);
    }
}
