// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <pthread.h>

// Work off the GUI thread: a call that may block (a file, a folder on a
// network mount that hangs, a disk that syncs for seconds) runs on a thread
// of its own, with plain values in and out.
//
// This room builds without Qt, and so must every function that runs here:
// the work of a Call is written in a library that links no Qt (the file
// layer's system calls, the folder listing), so that the compiler refuses a
// Qt call on these threads. A Qt object touched from here would race the
// GUI thread, and one stuck call could be inside it when the program ends.
//
// A call that has not ended when its owner goes is left behind: its thread
// holds what the call needs, touches nothing else, and dies with the
// process. A call stuck in the kernel (a dead NFS server) thus never holds
// the program's end.
namespace work {

// What a running call shows to the GUI thread: the bytes it has read or
// written so far, and whether it was asked to stop. While `shown` (a
// progress dialog names the bytes), adding bytes wakes the GUI thread at
// most ten times a second, so that the dialog follows the work without a
// timer of its own.
struct Progress
{
    std::atomic<std::uint64_t> bytes {0};
    std::atomic<bool> cancelled {false};
    std::atomic<bool> shown {false};
    std::atomic<std::int64_t> lastWake {0}; // steady clock, in milliseconds
};

// The progress of the call running on the calling thread; none elsewhere.
Progress *current();
// True, with errno set to ECANCELED, when the calling thread's call was cancelled.
bool cancelled();
// Counts `n` bytes done on the calling thread's call.
void addBytes(std::size_t n);
// Makes `progress` the calling thread's (each call's thread has its own);
// returns the one it replaces. A step that must not be cancelled (putting
// old bytes back) runs with none.
Progress *setCurrent(Progress *progress);

// A call's end wakes the GUI thread rather than being asked for: the thread
// that finishes the work makes this descriptor (an eventfd) readable, and
// the GUI thread, which watches it (Waiting.h), looks again at what waits
// for calls. Any number of wakes between two looks read as one. -1 where
// none could be made (no descriptor left at start-up).
int wakeDescriptor();
// Wakes the watcher now, from any thread; async-signal-safe once
// wakeDescriptor() has been called.
void wake();

// The program's end has one deadline for all the work it waits for: set
// once, when the end is first asked for (beginEnd), a second later, and
// kept for the rest of the process. Every wait at the end (a save being
// cancelled, the last recovery copy, the file dialog's settings) lasts
// until then at most, all of them together; what is still running then is
// left behind, and its thread dies with the process.
constexpr std::chrono::milliseconds EndPatience {1000};
void beginEnd();
// The deadline, or none while the end has not begun.
std::optional<std::chrono::steady_clock::time_point> endDeadline();
// `patience`, or what is left of the deadline where that is less; never negative.
std::chrono::milliseconds withinEnd(std::chrono::milliseconds patience);

// The subjects of the calls running now, in the order they started: at the
// end, what is left behind.
std::vector<std::string> running();

// Tests' seams into the work, in one registry, guarded for the calls'
// threads that read it while a test sets it: what runs before each call's
// work, with the call's subject (a path; tests make a folder slow with it),
// and the errno an injected fault gives a step of the file layer
// (fileio::setFault, by the step's number). Empty for none.
using Hook = std::function<void(const std::string &subject)>;
void setHookForTests(Hook hook);
using StepFault = std::function<int(int step)>;
void setStepFaultForTests(StepFault fault);
// The installed fault's errno for `step`, or 0; one atomic load when none is.
int stepFaultForTests(int step);

namespace detail {

// What a call and its thread share; the last of the two to go frees it.
class Shared
{
public:
    virtual ~Shared() = default;
    bool ended() const;
    bool waitFor(std::chrono::milliseconds patience) const;
    void cancel();
    std::exception_ptr error() const;

    Progress progress;
    bool ranInPlace = false;

private:
    friend void start(const std::shared_ptr<Shared> &shared, std::string subject);
    friend void run(Shared &shared, const std::string &subject, const Hook &hook);
    virtual void work() = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_done = false;
    bool m_onThread = false; // m_thread runs the work, and may be signalled until m_done
    pthread_t m_thread {};
    std::exception_ptr m_error;
};

// Starts the work on a thread of its own; where none can be had (a process
// at its thread limit), runs it here and now.
void start(const std::shared_ptr<Shared> &shared, std::string subject);

template<typename T> class SharedValue final : public Shared
{
public:
    explicit SharedValue(std::function<T()> body) : m_body(std::move(body)) { }
    std::optional<T> value; // set once, before the call counts as ended

private:
    // The body goes with what it holds before the call counts as ended, on
    // success or failure, so that its owner finds it gone.
    void work() override { value = std::exchange(m_body, nullptr)(); }
    std::function<T()> m_body;
};

template<> class SharedValue<void> final : public Shared
{
public:
    explicit SharedValue(std::function<void()> body) : m_body(std::move(body)) { }

private:
    void work() override { std::exchange(m_body, nullptr)(); }
    std::function<void()> m_body;
};

} // namespace detail

// A call as its waiter sees it, whatever its value.
class Handle
{
public:
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool ended() const { return m_shared->ended(); }
    // Waits at most `patience` for the end; whether it came.
    bool wait(std::chrono::milliseconds patience) const { return m_shared->waitFor(patience); }
    // Asks the work to stop: its next step fails with ECANCELED (cancelled()),
    // and a system call it is blocked in is interrupted (EINTR). Asking again
    // wakes it again, should it have been between two calls.
    void cancel() { m_shared->cancel(); }
    bool cancelRequested() const { return m_shared->progress.cancelled.load(); }
    std::uint64_t bytes() const { return m_shared->progress.bytes.load(std::memory_order_relaxed); }
    // Whether the bytes are shown, so that their progress wakes the GUI thread.
    void showProgress(bool shown) { m_shared->progress.shown.store(shown); }
    // Whether no thread could be had, so that the work ran in the constructor.
    bool ranInPlace() const { return m_shared->ranInPlace; }
    // What the work threw, or none; only once ended.
    std::exception_ptr error() const { return m_shared->error(); }

protected:
    explicit Handle(std::shared_ptr<detail::Shared> shared) : m_shared(std::move(shared)) { }
    ~Handle() = default;
    std::shared_ptr<detail::Shared> m_shared;
};

// Waits for a call on the thread that made it, however that thread goes on
// meanwhile (a progress dialog, a plain wait). True once the call has ended,
// its value or error then the caller's to take; false when the wait was
// given up first, the call cancelled and left behind.
using Await = std::function<bool(Handle &call)>;

// Waits with nothing else to do: for code with no window to keep painting.
inline bool awaitPlainly(Handle &call)
{
    while (!call.wait(std::chrono::hours(1))) { }
    return true;
}

// One call, started at once.
template<typename T> class Call final : public Handle
{
public:
    Call(std::string subject, std::function<T()> body)
        : Handle(std::make_shared<detail::SharedValue<T>>(std::move(body)))
    {
        detail::start(m_shared, std::move(subject));
    }

    // The value, rethrowing what the work threw; only once ended.
    T take()
    {
        if (const std::exception_ptr error = m_shared->error())
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*static_cast<detail::SharedValue<T> &>(*m_shared).value);
    }
};

// How long the file dialog waits for a call before it goes on without the
// answer: long enough that a local folder is always listed at once, short
// enough that no one sees the wait.
constexpr std::chrono::milliseconds Patience {50};

} // namespace work
