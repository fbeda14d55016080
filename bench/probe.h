// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

class QWidget;

// Watches a process's start-up from outside the program's own code: when the
// first paint of `window` has been drawn and flushed, prints the wall-clock
// time (CLOCK_REALTIME, ns) as "first_paint_ns N", then one second later the
// resident memory as "rss_kb N", and ends the event loop.
class FirstPaintProbe : public QObject
{
public:
    explicit FirstPaintProbe(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void painted();
    void report();

    QWidget *m_window;
    bool m_seen = false;
};
