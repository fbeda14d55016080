// SPDX-License-Identifier: MIT
#include "ToolBar.h"

#include "Controls.h"
#include "Graphics.h"
#include "SysUtils.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QStyleOption>

namespace {

// A screen reader meets a separator as a separator, not as a nameless button.
QAccessibleInterface *separatorAccessible(const QString &className, QObject *object)
{
    // Null leaves the object to the other accessibility factories.
    if (className != QLatin1StringView("TToolButton"))
        return nullptr;
    auto *button = static_cast<TToolButton *>(object);
    if (button->Style() != Vcl::tbsSeparator)
        return nullptr;
    return new QAccessibleWidget(button, QAccessible::Separator);
}

} // namespace

void TImageList::SetImages(const QStringList &files)
{
    // Filled apart from the members, so that an image of the wrong size throws with the old list
    // intact. Width and Height must be set before this runs, as each image is measured against
    // them.
    QList<QIcon> icons;
    for (const QString &file : files) {
        const TPicture picture = TPicture::load(file);
        if (picture.size != QSize(m_width, m_height))
            throw Exception(QStringLiteral("image '%1' is not %2 x %3")
                                    .arg(file)
                                    .arg(m_width)
                                    .arg(m_height));
        icons.append(picture.icon);
    }
    m_files = files;
    m_icons = icons;
}

QIcon TImageList::icon(int index) const
{
    // A button's default index of -1 gets an empty icon, as does one past the end.
    return index >= 0 && index < m_icons.size() ? m_icons.at(index) : QIcon();
}

TToolBar::TToolBar()
{
    Controls::setAccessibleRole(QLatin1StringView("TToolBar"), QAccessible::ToolBar);
    setFrameStyle(QFrame::NoFrame);
}

void TToolBar::SetHeight(int height)
{
    m_height = height;
    resize(width(), height);
    updateGeometry();
}

QSize TToolBar::sizeHint() const
{
    return m_height < 0 ? QFrame::sizeHint() : QSize(QFrame::sizeHint().width(), m_height);
}

TToolButton::TToolButton()
{
    // The initialiser of a static runs once, so the factory is installed with the first button and
    // not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(separatorAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Pressing a button leaves the keyboard focus where it was, in the editing area.
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this, [this] { emit OnClick(this); });
}

void TToolButton::SetHint(const QString &hint)
{
    m_hint = hint;
    // "Open|Opens a file" gives "Open"; a hint without a bar is taken whole.
    setAccessibleName(hint.section(QLatin1Char('|'), 0, 0));
}

// Applies Style, ShowHint and ImageIndex together, since they are plain members and setting them
// triggers nothing. It must run after they are set, with the button already a child of its bar,
// whose button size and images it reads.
void TToolButton::Loaded()
{
    setToolTip(m_showHint ? m_hint.section(QLatin1Char('|'), 0, 0) : QString());
    auto *bar = qobject_cast<TToolBar *>(parentWidget());
    if (m_style == Vcl::tbsSeparator) {
        // Disabled, a separator takes no clicks; its height follows the bar.
        setEnabled(false);
        resize(width(), bar ? bar->ButtonHeight() : height());
        return;
    }
    if (bar) {
        resize(bar->ButtonWidth(), bar->ButtonHeight());
        if (bar->Images())
            setIcon(bar->Images()->icon(m_imageIndex));
    }
    setIconSize(QSize(16, 16));
}

void TToolButton::paintEvent(QPaintEvent *event)
{
    if (m_style != Vcl::tbsSeparator) {
        QToolButton::paintEvent(event);
        return;
    }
    // A separator is an etched line in the middle of its gap, in the
    // window's own colours, as the bar it stands on.
    QPainter painter(this);
    // A gap 8 wide and 22 high has the shadow in column 3 and the highlight in column 4, both from
    // row 2 to row 19.
    const int x = width() / 2 - 1;
    painter.setPen(Vcl::colorByName(u"clBtnShadow"));
    painter.drawLine(x, 2, x, height() - 3);
    painter.setPen(Vcl::colorByName(u"clBtnHighlight"));
    painter.drawLine(x + 1, 2, x + 1, height() - 3);
}
