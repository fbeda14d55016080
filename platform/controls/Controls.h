// SPDX-License-Identifier: MIT
#pragma once

#include "Component.h"
#include "Vcl.h"

#include <QAccessible>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QWidget>

// Every control's place: Left, Top, Width and Height, or an Align that docks
// it to an edge of its container (or fills what the docked ones leave),
// through the container's DockLayout.
namespace Controls {
void setAlign(QWidget *control, Vcl::TAlign align);
// Applies the font and its colour to a widget.
void applyFont(QWidget *widget, const Vcl::TFont &font);
// Screen readers meet every widget of the class in this role.
void setAccessibleRole(QLatin1StringView className, QAccessible::Role role);
} // namespace Controls

// A text on the window. A CR in the caption is shown as a line break.
// With AutoSize, as by default, a label from a description grows to fit its
// text once the description is loaded: the description's sizes were measured
// with the faces it names, and the fonts that draw those faces here may need
// more room. It never gets smaller than the description made it. Without AutoSize the size
// is fixed and the text is cut off at its edges.
class TLabel : public QLabel, public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(Vcl::TFont Font READ Font WRITE SetFont)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

public:
    TLabel();

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    Vcl::TFont Font() const { return m_font; }
    void SetFont(const Vcl::TFont &font);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);

    void Loaded() override;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void adjustBounds();

    QString m_caption;
    Vcl::TFont m_font;
    bool m_autoSize = true;
    bool m_transparent = false;
    bool m_loaded = false;
    QSize m_describedSize;
};

// A frame that holds and clips other controls.
class TPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(Vcl::TBevelCut BevelOuter READ BevelOuter WRITE SetBevelOuter)

public:
    TPanel();

    Vcl::TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(Vcl::TBevelCut bevel);

private:
    Vcl::TBevelCut m_bevelOuter = Vcl::bvRaised;
};

// A picture from the program's resources, drawn at the screen's device pixel
// ratio. With AutoSize the control takes the picture's size.
class TImage : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Picture READ Picture WRITE SetPicture)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

public:
    TImage();

    QString Picture() const { return m_picture; }
    void SetPicture(const QString &resource);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

protected:
    void changeEvent(QEvent *event) override;

private:
    void drawPicture();
    void adjustBounds();

    QString m_picture;
    QIcon m_icon;
    QSize m_pictureSize;
    bool m_autoSize = false;
};
