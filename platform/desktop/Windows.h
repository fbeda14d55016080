// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

// The few desktop services the handlers call for, under the names the
// handlers use.

enum EditMessage : unsigned {
    WM_CUT = 0x0300,
    WM_COPY = 0x0301,
    WM_PASTE = 0x0302,
    EM_UNDO = 0x00C7
};

// The widget that has the keyboard focus, or none.
QWidget *GetFocus();

// Asks an edit widget (a line edit, the editing area, a text field of a
// dialog) to cut, copy, paste or undo. A null window or one that cannot do it
// is left alone.
void SendMessage(QWidget *window, EditMessage message);

// Asks the desktop to open a URL with its standard handler; no command line
// is built from it. Returns whether a handler took it: on a Linux desktop,
// false also where the desktop names no program for the URL's scheme (a
// "mailto:" with no mail program), which Qt's hand-over to xdg-open cannot
// tell.
bool ShellExecute(const QString &url);
