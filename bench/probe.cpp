// SPDX-License-Identifier: MIT
#include "probe.h"

#include "report.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

// Reports a program's start-up from inside it. An application-wide event filter waits for the
// first paint in a QMainWindow, then prints the time. A second later the resident memory is
// printed and the event loop told to exit with 0.
FirstPaintProbe::FirstPaintProbe(QObject *parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool FirstPaintProbe::eventFilter(QObject *watched, QEvent *event)
{
    // Child widgets count too, through window(); m_seen keeps later paints from queuing painted()
    // again.
    if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
        && qobject_cast<QMainWindow *>(static_cast<QWidget *>(watched)->window())) {
        m_seen = true;
        // Queued, so it runs once the whole window has been painted and
        // flushed in the pass that this paint event belongs to.
        QMetaObject::invokeMethod(this, &FirstPaintProbe::painted, Qt::QueuedConnection);
    }
    return false;
}

void FirstPaintProbe::painted()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds since the epoch, comparable with another process's reading: 2 s and 5 ns print
    // 2000000005.
    std::printf("first_paint_ns %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    QCoreApplication::instance()->removeEventFilter(this);
    QTimer::singleShot(1000, this, &FirstPaintProbe::report);
}

void FirstPaintProbe::report()
{
    std::printf("rss_kb %ld\n", bench::residentKb());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

static void installFirstPaintProbe()
{
    new FirstPaintProbe(QCoreApplication::instance());
}
// Qt calls this while constructing the application object, so main() needs no call.
Q_COREAPP_STARTUP_FUNCTION(installFirstPaintProbe)
