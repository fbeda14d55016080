// SPDX-License-Identifier: MIT
#include "Controls.h"

#include "DockLayout.h"
#include "Graphics.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QHash>
#include <QPixmap>

namespace Controls {

namespace {

// Turns the controls' described properties into Qt widget state and keeps sizes in step with
// content. Setters store the value, apply it to the widget and, where size depends on it, call
// adjustBounds; a label holds off until it is both loaded and visible. Alignment is handed to the
// container's DockLayout. Accessible roles sit in one table, created on first use, which
// setAccessibleRole fills and the accessibility factory reads.
QHash<QString, QAccessible::Role> &accessibleRoles()
{
    static QHash<QString, QAccessible::Role> roles;
    return roles;
}

// Qt calls this with a class name and an object. Null means the class has no role here, and leaves
// the object to Qt's other factories.
QAccessibleInterface *accessibleInRole(const QString &className, QObject *object)
{
    const auto role = accessibleRoles().constFind(className);
    auto *widget = qobject_cast<QWidget *>(object);
    if (role == accessibleRoles().cend() || !widget)
        return nullptr;
    return new QAccessibleWidget(widget, *role);
}

} // namespace

void setAccessibleRole(QLatin1StringView className, QAccessible::Role role)
{
    // An empty table marks the first call, so the factory is installed once. Registering a class
    // again replaces its role.
    if (accessibleRoles().isEmpty())
        QAccessible::installFactory(accessibleInRole);
    accessibleRoles().insert(className, role);
}

void setAlign(QWidget *control, Vcl::TAlign align)
{
    // The control needs its parent before it is aligned; without one the call does nothing.
    QWidget *container = control->parentWidget();
    if (!container)
        return;
    auto *dock = qobject_cast<DockLayout *>(container->layout());
    if (!dock)
        dock = new DockLayout(container);
    dock->setAlign(control, align);
}

void applyFont(QWidget *widget, const Vcl::TFont &font)
{
    widget->setFont(font.toQFont());
    QPalette palette = widget->palette();
    // Labels draw with WindowText and edit fields with Text, so both are set to serve either kind.
    palette.setColor(QPalette::WindowText, font.Color);
    palette.setColor(QPalette::Text, font.Color);
    widget->setPalette(palette);
}

} // namespace Controls

TLabel::TLabel()
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Called for its effect on the widget: auto-fill is off by default in Qt, while m_transparent
    // starts as false.
    SetTransparent(false);
}

void TLabel::SetCaption(const QString &caption)
{
    // The caption is stored as given, so Caption() still returns the CR that the shown text has
    // replaced.
    m_caption = caption;
    QString shown = caption;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setText(shown);
    adjustBounds();
}

void TLabel::SetFont(const Vcl::TFont &font)
{
    m_font = font;
    // A changed font raises FontChange, and changeEvent then refits the label.
    Controls::applyFont(this, font);
}

void TLabel::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    adjustBounds();
}

void TLabel::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    setAutoFillBackground(!transparent);
}

void TLabel::Loaded()
{
    m_loaded = true;
    // Must be recorded before adjustBounds, which uses it as the smallest size.
    m_describedSize = size();
    adjustBounds();
}

void TLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Also a font the label takes from its window.
    if (event->type() == QEvent::FontChange)
        adjustBounds();
}

void TLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    adjustBounds();
}

// Measuring the text reads its glyphs from the font files, so a label of a
// window not yet shown takes its size when it is first shown.
void TLabel::adjustBounds()
{
    // The larger value is taken for each dimension: a described 80x15 with text of 95x13 gives
    // 95x15. Starting from the described size, not the current one, lets the label shrink again
    // after a shorter caption.
    if (m_loaded && m_autoSize && isVisible())
        resize(m_describedSize.expandedTo(fontMetrics().size(0, text())));
}

TPanel::TPanel()
{
    setAutoFillBackground(true);
    SetBevelOuter(m_bevelOuter);
}

void TPanel::SetBevelOuter(Vcl::TBevelCut bevel)
{
    m_bevelOuter = bevel;
    switch (bevel) {
    case Vcl::bvNone:
        setFrameStyle(QFrame::NoFrame);
        break;
    case Vcl::bvLowered:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    case Vcl::bvRaised:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    }
}

TImage::TImage()
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TImage::SetPicture(const QString &resource)
{
    const TPicture picture = TPicture::load(resource);
    m_picture = resource;
    m_icon = picture.icon;
    m_pictureSize = picture.size;
    drawPicture();
    adjustBounds();
}

void TImage::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A window moved to a screen of another pixel ratio draws anew.
    if (event->type() == QEvent::ScreenChangeInternal)
        drawPicture();
}

void TImage::drawPicture()
{
    // The size is in logical pixels: a 16x16 picture at ratio 2 is requested with 32x32 device
    // pixels and still covers 16x16 on the window.
    if (!m_icon.isNull())
        setPixmap(m_icon.pixmap(m_pictureSize, devicePixelRatioF()));
}

void TImage::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    adjustBounds();
}

void TImage::adjustBounds()
{
    if (m_autoSize && !m_icon.isNull())
        resize(m_pictureSize);
}
