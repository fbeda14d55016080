// SPDX-License-Identifier: MIT
#include "CaretRest.h"

#include <QApplication>
#include <QEvent>

CaretRest::CaretRest(std::chrono::milliseconds after, QObject *parent) : QObject(parent)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(after);
    connect(&m_idle, &QTimer::timeout, this, &CaretRest::rest);
    // A filter on the application object sees the events of every widget, so input in any window
    // counts; the QApplication must exist by now.
    qApp->installEventFilter(this);
    m_idle.start();
}

CaretRest::~CaretRest()
{
    wake();
}

bool CaretRest::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
        wake();
        // Starting a running timer begins its full interval again, so the wait counts from the
        // last input.
        m_idle.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretRest::rest()
{
    const int flashTime = QApplication::cursorFlashTime();
    // Blinking is already off, so m_flashTime stays 0 and the next wake() leaves the setting
    // alone.
    if (flashTime <= 0)
        return;
    m_flashTime = flashTime;
    QApplication::setCursorFlashTime(0);
}

void CaretRest::wake()
{
    if (m_flashTime <= 0)
        return;
    QApplication::setCursorFlashTime(m_flashTime);
    m_flashTime = 0;
}
