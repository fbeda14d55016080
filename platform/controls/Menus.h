// SPDX-License-Identifier: MIT
#pragma once

#include <QAction>
#include <QObject>

class QMenu;
class QMenuBar;

// The window's menu bar; the form shows it when its Menu names it.
class TMainMenu : public QObject
{
    Q_OBJECT

public:
    TMainMenu();
    ~TMainMenu() override;

    QMenuBar *menuBar() const;
    void addItem(QAction *item);

private:
    QMenuBar *m_menuBar;
};

// A menu item; one that holds items opens a menu of them. "&" in the caption
// marks the accelerator letter.
class TMenuItem : public QAction
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
    TMenuItem();
    ~TMenuItem() override;

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }

    void addItem(QAction *item);

signals:
    void OnClick(QObject *Sender);

private:
    QMenu *m_menu = nullptr;
};
