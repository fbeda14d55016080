// SPDX-License-Identifier: MIT
#pragma once

#include "Component.h"
#include "Menus.h"
#include "Vcl.h"

#include <QMainWindow>

// A window whose components and event bindings come from its description.
// A derived form names its description with
//   Q_CLASSINFO("Description", ":/resources/Unit1.dfm")
// and declares its components as Q_PROPERTY(... MEMBER ...) fields and its
// handlers as slots; the loader fills the one and binds the other by name.
class TForm : public QMainWindow, public TComponent
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth)
    Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(Vcl::TFont Font READ Font WRITE SetFont)
    Q_PROPERTY(Vcl::TBorderIcons BorderIcons READ BorderIcons WRITE SetBorderIcons)
    Q_PROPERTY(Vcl::TFormStyle FormStyle READ FormStyle WRITE SetFormStyle)
    // Read so that descriptions load as written, and not acted on: the client
    // area never scrolls, which is what the descriptions ask for (False).
    Q_PROPERTY(bool AutoScroll MEMBER m_autoScroll)
    Q_PROPERTY(TMainMenu *Menu READ Menu WRITE SetMenu)
    Q_PROPERTY(QString Icon READ Icon WRITE SetIcon)

public:
    explicit TForm(QWidget *parent = nullptr);

    // Builds the window from its description; called once, by the application.
    void loadDescription();

    int Left() const { return m_left; }
    void SetLeft(int left);
    int Top() const { return m_top; }
    void SetTop(int top);
    int Width() const { return m_width; }
    void SetWidth(int width) { m_width = width; }
    int Height() const { return m_height; }
    void SetHeight(int height) { m_height = height; }
    int ClientWidth() const { return m_clientWidth; }
    void SetClientWidth(int width) { m_clientWidth = width; }
    int ClientHeight() const { return m_clientHeight; }
    void SetClientHeight(int height) { m_clientHeight = height; }
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption) { setWindowTitle(caption); }
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    Vcl::TFont Font() const { return m_font; }
    void SetFont(const Vcl::TFont &font);
    Vcl::TBorderIcons BorderIcons() const { return m_borderIcons; }
    void SetBorderIcons(Vcl::TBorderIcons icons);
    Vcl::TFormStyle FormStyle() const { return m_formStyle; }
    void SetFormStyle(Vcl::TFormStyle style);
    TMainMenu *Menu() const { return m_menu; }
    void SetMenu(TMainMenu *menu);
    QString Icon() const { return m_icon; }
    void SetIcon(const QString &resource);

    // Shows the window, or brings it to the front when it is shown already.
    void Show();
    // The area below the menu bar that holds the window's controls.
    QWidget *clientArea() const;

    void Loaded() override;

signals:
    void OnCreate(QObject *Sender);
    void OnCloseQuery(QObject *Sender, bool &CanClose);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateWindowFlags();
    // Moves the window from its described place as far as it must go for
    // all of it, frame included, to be on the screen's free area.
    void placeOnScreen();

    QWidget *m_clientArea; // the area for the controls
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    QColor m_color;
    Vcl::TFont m_font;
    Vcl::TBorderIcons m_borderIcons = Vcl::biSystemMenu | Vcl::biMinimize | Vcl::biMaximize;
    Vcl::TFormStyle m_formStyle = Vcl::fsNormal;
    bool m_autoScroll = true;
    bool m_placed = false;
    TMainMenu *m_menu = nullptr;
    QString m_icon;
};
