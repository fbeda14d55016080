// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Raises OnTimer every Interval milliseconds while Enabled, through the event
// loop (also while a modal dialog or message box runs its own loop).
class TTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)

public:
    TTimer();

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    int Interval() const { return m_interval; }
    void SetInterval(int interval);
    // Stops waking for ticks that nobody would see as they come (a hidden
    // window's): held, the timer counts them instead of raising them.
    // Resume() raises them again from then on, one an interval, and returns
    // how many came due while held, for the owner to catch up on at once.
    void Hold();
    qint64 Resume();
    bool isHeld() const { return m_held; }
    // Whether ticks come due: enabled, with an interval above zero (raised,
    // or counted while held).
    bool isActive() const { return m_enabled && m_interval > 0; }

signals:
    void OnTimer(QObject *Sender);

private:
    void update();

    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    int m_interval = 1000;
    bool m_enabled = true;
    bool m_held = false;
};
