// SPDX-License-Identifier: MIT
#include "Timer.h"

// Turns the timeouts of a QTimer into OnTimer; both setters go through update(), which restarts
// the interval, and Hold() and Resume() bracket a pause.
TTimer::TTimer()
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_sinceLast.start();
        emit OnTimer(this);
    });
    update();
}

void TTimer::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    update();
}

void TTimer::SetInterval(int interval)
{
    m_interval = interval;
    update();
}

void TTimer::Hold()
{
    m_held = true;
    m_timer.stop();
}

qint64 TTimer::Resume()
{
    if (!m_held)
        return 0;
    m_held = false;
    // 3500 ms at an interval of 1000 gives 3 ticks due; isActive() also keeps a zero interval out
    // of the division.
    const qint64 due = isActive() && m_sinceLast.isValid() ? m_sinceLast.elapsed() / m_interval : 0;
    update();
    return due;
}

// A change of Enabled or Interval starts the count of an interval anew.
void TTimer::update()
{
    m_sinceLast.start();
    if (isActive() && !m_held)
        m_timer.start(m_interval);
    else
        m_timer.stop();
}
