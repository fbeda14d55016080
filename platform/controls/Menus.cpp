// SPDX-License-Identifier: MIT
#include "Menus.h"

#include <QMenu>
#include <QMenuBar>

TMainMenu::TMainMenu() : m_menuBar(new QMenuBar) { }

TMainMenu::~TMainMenu()
{
    // The form that shows the menu bar owns it; one never shown is ours.
    if (!m_menuBar->parent())
        delete m_menuBar;
}

QMenuBar *TMainMenu::menuBar() const
{
    return m_menuBar;
}

void TMainMenu::addItem(QAction *item)
{
    m_menuBar->addAction(item);
}

TMenuItem::TMenuItem()
{
    connect(this, &QAction::triggered, this, [this] { emit OnClick(this); });
}

TMenuItem::~TMenuItem()
{
    delete m_menu;
}

void TMenuItem::addItem(QAction *item)
{
    if (!m_menu) {
        m_menu = new QMenu;
        m_menu->setTitle(text());
        setMenu(m_menu);
    }
    m_menu->addAction(item);
}
