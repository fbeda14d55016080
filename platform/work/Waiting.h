// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The GUI thread's side of work off it: waiting for a call with the event
// loop running, so that the window paints and its timers tick, and noticing
// that the application was asked to end meanwhile.
namespace work {

// Whether the application has been asked to end (quit(), exit(), SIGTERM,
// the session's end): from then on nothing waits for work longer than a
// moment, and an error no window is left to show goes to standard error.
bool quitting();
// Watches for the application's end: QEvent::Quit, and SIGTERM and SIGHUP,
// which end the event loops as QCoreApplication::exit() does rather than
// the process at once, so that a save under way is put right first.
void watchForQuit();
// The application's main loop has ended, and with it what asked it to end:
// whatever runs after it (another loop, in a test) is not ending.
void mainLoopEnded();

// Whether a command's file work is under way: the window takes no dropped
// files meanwhile, so that the handler's steps keep their order.
bool busy();

// Calls `then` on the GUI thread once `call` has ended, for as long as
// `context` lives, without waiting: the event loop asks every few
// milliseconds until then.
template<typename T>
void whenEnded(QObject *context, std::shared_ptr<Call<T>> call, std::function<void(Call<T> &)> then)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, call, then = std::move(then)] {
        if (!call->ended())
            return;
        timer->stop();
        timer->deleteLater();
        then(*call);
    });
    timer->start();
}

// Runs an event loop until `ended` answers true (asked every few
// milliseconds), giveUp() is called, the application quits, or `limit`
// has passed.
class Waiting
{
public:
    enum Result { Ended, GaveUp, Quitting, TimedOut };

    explicit Waiting(std::function<bool()> ended);
    ~Waiting();
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

    // ExcludeUserInputEvents keeps the window painting while the user's
    // keys and clicks wait for the end.
    Result run(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents,
               std::optional<std::chrono::milliseconds> limit = std::nullopt);
    void giveUp();

    // Runs on every poll while waiting (refreshing a progress text).
    void setOnPoll(std::function<void()> onPoll) { m_onPoll = std::move(onPoll); }

private:
    std::function<bool()> m_ended;
    std::function<void()> m_onPoll;
    QEventLoop *m_loop = nullptr;
    std::optional<Result> m_result;
};

} // namespace work
