// SPDX-License-Identifier: MIT
#pragma once

#include "Component.h"
#include "Vcl.h"

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QToolButton>

// A list of same-sized images from the program's resources, used by index;
// SVG drawings stay sharp at any device pixel ratio.
class TImageList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Width MEMBER m_width)
    Q_PROPERTY(int Height MEMBER m_height)
    Q_PROPERTY(QStringList Images READ Images WRITE SetImages)

public:
    QStringList Images() const { return m_files; }
    // Every image must exist and have the list's size.
    void SetImages(const QStringList &files);

    QIcon icon(int index) const;

private:
    int m_width = 16;
    int m_height = 16;
    QStringList m_files;
    QList<QIcon> m_icons;
};

class TToolButton;

// A row of buttons and separators at the top of the window. Buttons stand at
// their own Left and Top and take the bar's button size; separators keep
// their own width.
class TToolBar : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(int ButtonWidth MEMBER m_buttonWidth)
    Q_PROPERTY(int ButtonHeight MEMBER m_buttonHeight)
    Q_PROPERTY(TImageList *Images MEMBER m_images)
    // Read so that descriptions load as written, and not acted on: buttons
    // show their images alone, which is what the descriptions ask for (False).
    Q_PROPERTY(bool ShowCaptions MEMBER m_showCaptions)
    // The height the bar asks of the layout that docks it.
    Q_PROPERTY(int Height READ height WRITE SetHeight)

public:
    TToolBar();

    void SetHeight(int height);
    QSize sizeHint() const override;

    int ButtonWidth() const { return m_buttonWidth; }
    int ButtonHeight() const { return m_buttonHeight; }
    TImageList *Images() const { return m_images; }

private:
    int m_buttonWidth = 23;
    int m_buttonHeight = 22;
    TImageList *m_images = nullptr;
    bool m_showCaptions = false;
    int m_height = -1;
};

// A toolbar button, or a separator. Its hint is "short|long": the tooltip
// shows the short hint, and the long one is shown nowhere.
class TToolButton : public QToolButton, public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(int ImageIndex MEMBER m_imageIndex)
    Q_PROPERTY(Vcl::TToolButtonStyle Style MEMBER m_style)
    Q_PROPERTY(bool ShowHint MEMBER m_showHint)

public:
    TToolButton();

    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);
    int ImageIndex() const { return m_imageIndex; }
    Vcl::TToolButtonStyle Style() const { return m_style; }

    void Loaded() override;

signals:
    void OnClick(QObject *Sender);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_hint;
    int m_imageIndex = -1;
    Vcl::TToolButtonStyle m_style = Vcl::tbsButton;
    bool m_showHint = true;
};
