// SPDX-License-Identifier: MIT
#pragma once

#include "Forms.h"
#include "Vcl.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

// Every control's place: Left, Top, Width and Height, or an Align that docks
// it to an edge of its container (or fills what the docked ones leave).
// Containers arrange their aligned controls whenever they change size.
namespace Controls {
void setAlign(QWidget *control, Vcl::TAlign align);
Vcl::TAlign align(const QWidget *control);
void arrange(QWidget *container);
// Applies the font and its colour to a widget.
void applyFont(QWidget *widget, const Vcl::TFont &font);
} // namespace Controls

// The form's area for its controls.
class TClientArea : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// A text on the window. A CR in the caption is shown as a line break.
class TLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(Vcl::TFont Font READ Font WRITE SetFont)
    Q_PROPERTY(bool AutoSize MEMBER m_autoSize)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)

public:
    TLabel();

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    Vcl::TFont Font() const { return m_font; }
    void SetFont(const Vcl::TFont &font);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);

private:
    QString m_caption;
    Vcl::TFont m_font;
    bool m_autoSize = true;
    bool m_transparent = false;
};

// A frame that holds and clips other controls.
class TPanel : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(Vcl::TBevelCut BevelOuter READ BevelOuter WRITE SetBevelOuter)
    Q_PROPERTY(QString Caption MEMBER m_caption)

public:
    TPanel();

    Vcl::TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(Vcl::TBevelCut bevel);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Vcl::TBevelCut m_bevelOuter = Vcl::bvRaised;
    QString m_caption;
};

// A picture from the program's resources.
class TImage : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Picture READ Picture WRITE SetPicture)
    Q_PROPERTY(bool AutoSize MEMBER m_autoSize)

public:
    TImage();

    QString Picture() const { return m_picture; }
    void SetPicture(const QString &resource);

private:
    QString m_picture;
    bool m_autoSize = false;
};
