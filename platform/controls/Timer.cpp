// SPDX-License-Identifier: MIT
#include "Timer.h"

#include <algorithm>

TTimer::TTimer()
{
    connect(&m_timer, &QTimer::timeout, this, [this] { raise(m_ticksPerWake); });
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

void TTimer::SetTicksPerWake(int ticks)
{
    ticks = std::max(1, ticks);
    if (ticks == m_ticksPerWake)
        return;
    if (m_timer.isActive() && m_sinceLast.isValid())
        raise(int(std::min<qint64>(m_sinceLast.elapsed() / m_interval, m_ticksPerWake - 1)));
    m_ticksPerWake = ticks;
    update();
}

void TTimer::raise(int ticks)
{
    m_sinceLast.start();
    for (int i = 0; i < ticks; ++i)
        emit OnTimer(this);
}

void TTimer::update()
{
    if (m_enabled && m_interval > 0) {
        m_timer.start(m_interval * m_ticksPerWake);
        m_sinceLast.start();
    } else {
        m_timer.stop();
    }
}
