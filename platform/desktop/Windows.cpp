// SPDX-License-Identifier: MIT
#include "Windows.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

// Passes edit commands to widgets and URLs to the desktop. GetFocus() can supply the widget for
// SendMessage(), which calls the matching slot by name, while ShellExecute() first asks
// desktopHandles() whether a program is registered for the scheme.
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
    // Looking the slot up by name serves any widget class that has it, without a cast, and skips
    // the call on one that lacks it.
    if (window->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        QMetaObject::invokeMethod(window, slot, Qt::DirectConnection);
}

namespace {

// Whether the desktop's table of handlers (xdg-mime) names a program for
// the URL's scheme; where there is no such table, the opening will tell.
bool desktopHandles(const QUrl &url)
{
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb" && !platform.startsWith(u"wayland"))
        return true;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty())
        return true;
    QProcess query;
    query.start(xdgMime,
                {QStringLiteral("query"), QStringLiteral("default"),
                 QStringLiteral("x-scheme-handler/") + url.scheme()});
    // No answer within 3 seconds counts as handled, so a slow query does not prevent the opening;
    // the second wait lets the killed process end before QProcess is destroyed.
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished();
        return true;
    }
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

bool ShellExecute(const QString &url)
{
    const QUrl target(url);
    if (!desktopHandles(target))
        return false;
    return QDesktopServices::openUrl(target);
}
