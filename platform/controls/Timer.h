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
    // Raises `ticks` ticks at a time, every `ticks` intervals: as many as one
    // at a time would, for one wake-up of the program in place of `ticks`.
    // For ticks that nobody sees as they come (a hidden window's). The ticks
    // due since the last ones are raised first.
    void SetTicksPerWake(int ticks);
    int TicksPerWake() const { return m_ticksPerWake; }
    // Whether ticks are being raised: enabled, with an interval above zero.
    bool isActive() const { return m_timer.isActive(); }

signals:
    void OnTimer(QObject *Sender);

private:
    void update();
    void raise(int ticks);

    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    int m_interval = 1000;
    int m_ticksPerWake = 1;
    bool m_enabled = true;
};
