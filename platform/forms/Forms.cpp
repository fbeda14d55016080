// SPDX-License-Identifier: MIT
#include "Forms.h"

#include "Application.h"
#include "Controls.h"
#include "FormLoader.h"
#include "Graphics.h"
#include "Menus.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include <algorithm>

TForm::TForm(QWidget *parent) : QMainWindow(parent), m_clientArea(new QWidget)
{
    setCentralWidget(m_clientArea);
    m_clientArea->setAutoFillBackground(true);
    SetFont(m_font);
}

void TForm::loadDescription()
{
    FormLoader::load(this);
}

void TForm::SetLeft(int left)
{
    m_left = left;
    move(m_left, m_top);
}

void TForm::SetTop(int top)
{
    m_top = top;
    move(m_left, m_top);
}

void TForm::SetColor(const QColor &color)
{
    m_color = color;
    QPalette palette = m_clientArea->palette();
    palette.setColor(QPalette::Window, color);
    m_clientArea->setPalette(palette);
}

void TForm::SetFont(const Vcl::TFont &font)
{
    m_font = font;
    // The window's font is for its own controls; the menu bar, like the
    // dialogs, keeps the desktop's font.
    Controls::applyFont(m_clientArea, font);
}

void TForm::SetBorderIcons(Vcl::TBorderIcons icons)
{
    m_borderIcons = icons;
    updateWindowFlags();
}

void TForm::SetFormStyle(Vcl::TFormStyle style)
{
    m_formStyle = style;
    updateWindowFlags();
}

void TForm::updateWindowFlags()
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (m_borderIcons.testFlag(Vcl::biSystemMenu))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (m_borderIcons.testFlag(Vcl::biMinimize))
        flags |= Qt::WindowMinimizeButtonHint;
    if (m_borderIcons.testFlag(Vcl::biMaximize))
        flags |= Qt::WindowMaximizeButtonHint;
    if (m_formStyle == Vcl::fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
}

void TForm::SetMenu(TMainMenu *menu)
{
    m_menu = menu;
    if (menu)
        setMenuBar(menu->menuBar());
}

void TForm::SetIcon(const QString &resource)
{
    setWindowIcon(TPicture::load(resource).icon);
    m_icon = resource;
}

void TForm::Show()
{
    show();
    raise();
    activateWindow();
}

QWidget *TForm::clientArea() const
{
    return m_clientArea;
}

void TForm::Loaded()
{
    // The client size excludes the menu bar, which belongs to the frame.
    if (m_clientWidth > 0 && m_clientHeight > 0) {
        const int menuHeight = m_menu ? menuBar()->sizeHint().height() : 0;
        resize(m_clientWidth, m_clientHeight + menuHeight);
    } else if (m_width > 0 && m_height > 0) {
        resize(m_width, m_height);
    }
    placeOnScreen();
}

void TForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The frame's size is known once the window system has taken the
    // window, a moment after it is first shown.
    if (!m_placed) {
        m_placed = true;
        QTimer::singleShot(0, this, &TForm::placeOnScreen);
    }
}

void TForm::placeOnScreen()
{
    const QPoint described(m_left, m_top);
    const QScreen *screen = QGuiApplication::screenAt(described);
    if (!screen)
        screen = this->screen();
    const QRect free = screen->availableGeometry();
    const QSize outer = frameGeometry().size();
    // A window larger than the screen keeps its top left corner, and so its
    // title bar, on it.
    const int x = std::max(free.left(), std::min(m_left, free.right() + 1 - outer.width()));
    const int y = std::max(free.top(), std::min(m_top, free.bottom() + 1 - outer.height()));
    move(x, y);
}

void TForm::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    emit OnCloseQuery(this, canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}
