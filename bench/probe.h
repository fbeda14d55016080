// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// Watches a process's start-up from outside the program's own code. Linked
// into a program, it installs itself as the application object is made, so
// the program's own main() runs unchanged. When the first paint of the first
// main window has been drawn and flushed, it prints the wall-clock time
// (CLOCK_REALTIME, ns) as "first_paint_ns N", then one second later the
// resident memory as "rss_kb N", and ends the event loop.
class FirstPaintProbe : public QObject
{
public:
    explicit FirstPaintProbe(QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void painted();
    void report();

    bool m_seen = false;
};
