// SPDX-License-Identifier: MIT
#include "Windows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

QWidget *GetFocus()
{
    return QApplication::focusWidget();
}

void SendMessage(QWidget *window, EditMessage message)
{
    if (!window)
        return;
    const char *slot = nullptr;
    switch (message) {
    case WM_CUT:
        slot = "cut";
        break;
    case WM_COPY:
        slot = "copy";
        break;
    case WM_PASTE:
        slot = "paste";
        break;
    case EM_UNDO:
        slot = "undo";
        break;
    }
    if (window->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        QMetaObject::invokeMethod(window, slot, Qt::DirectConnection);
}

bool ShellExecute(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url));
}
