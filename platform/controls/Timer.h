// SPDX-License-Identifier: MIT
#pragma once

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
    int Interval() const { return m_timer.interval(); }
    void SetInterval(int interval);
    // Whether ticks are being raised: enabled, with an interval above zero.
    bool isActive() const { return m_timer.isActive(); }

signals:
    void OnTimer(QObject *Sender);

private:
    void update();

    QTimer m_timer;
    bool m_enabled = true;
};
