// SPDX-License-Identifier: MIT
#include "Timer.h"

TTimer::TTimer()
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { emit OnTimer(this); });
    update();
}

void TTimer::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    update();
}

void TTimer::SetInterval(int interval)
{
    m_timer.setInterval(interval);
    update();
}

void TTimer::update()
{
    if (m_enabled && m_timer.interval() > 0)
        m_timer.start();
    else
        m_timer.stop();
}
