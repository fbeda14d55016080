// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"

#include <QEventLoop>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The GUI thread's side of work off it: waiting for a call with the event
// loop running, so that the window paints and its timers tick, and noticing
// that the application was asked to end meanwhile.
namespace work {

// Whether the application has been asked to end (quit(), exit(), SIGTERM,
// the session's end): from then on nothing waits for work beyond the end's
// one deadline (work::endDeadline, set then), and an error no window is
// left to show goes to standard error.
bool quitting();
// Watches for the application's end: QEvent::Quit, and SIGTERM and SIGHUP,
// which end the event loops as QCoreApplication::exit() does rather than
// the process at once, so that a save under way is put right first.
void watchForQuit();
// The application's main loop is about to run: from then on, the end's
// deadline is kept even by a GUI thread held in a system call, which it ends
// with the process a moment after the deadline (as a kill would).
void mainLoopStarts();
// The application's main loop has ended, and with it what asked it to end:
// whatever runs after it (another loop, in a test) is not ending.
void mainLoopEnded();

// Whether a command's file work is under way: the window takes no dropped
// files meanwhile, so that the handler's steps keep their order.
bool busy();

// Runs `then` once, from the event loop, the first time `ready` answers
// true after a wake (a call's end, or work::wake from a worker handing
// something over) or at once, while `context` lives.
void whenReady(QObject *context, std::function<bool()> ready, std::function<void()> then);

// Calls `then` on the GUI thread once `call` has ended, for as long as
// `context` lives, without waiting: the call's end wakes the event loop
// (work::wake), which then looks; nothing asks in between. Each waiter's
// look is an event of its own, so that one whose `then` shows a box holds
// no other.
template<typename T>
void whenEnded(QObject *context, std::shared_ptr<Call<T>> call, std::function<void(Call<T> &)> then)
{
    whenReady(
            context, [call] { return call->ended(); },
            [call, then = std::move(then)] { then(*call); });
}

// Runs an event loop until `ended` answers true (asked each time a call's
// end or shown progress wakes the GUI thread, never on a timer), giveUp()
// is called, the application quits, or `limit` has passed. Once the
// program's end has begun, the limit is its deadline at the latest.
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

    // Runs on every wake while waiting (refreshing a progress text, which
    // shown progress wakes for: Handle::showProgress).
    void setOnPoll(std::function<void()> onPoll) { m_onPoll = std::move(onPoll); }

private:
    std::function<bool()> m_ended;
    std::function<void()> m_onPoll;
    QEventLoop *m_loop = nullptr;
    std::optional<Result> m_result;
};

} // namespace work
