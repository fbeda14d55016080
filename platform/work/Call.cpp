// SPDX-License-Identifier: MIT
#include "Call.h"

#include <cerrno>
#include <csignal>

namespace work {
namespace {

thread_local Progress *threadProgress = nullptr;

std::mutex &hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

Hook &installedHook()
{
    static Hook hook;
    return hook;
}

// Read when a call starts, on the thread that starts it: the call keeps its
// own copy, so its thread never reads the global.
Hook hookForTests()
{
    const std::lock_guard lock(hookMutex());
    return installedHook();
}

// The signal that wakes a call's thread blocked in a system call that waits
// interruptibly (open() during a lease break, a poll, a read of a FIFO). Its
// handler does nothing, and without SA_RESTART the call returns EINTR.
int wakeSignal()
{
    static const int number = [] {
        const int chosen = SIGRTMIN + 1;
        struct sigaction action
        { };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(chosen, &action, nullptr);
        return chosen;
    }();
    return number;
}

struct Start
{
    std::shared_ptr<detail::Shared> shared;
    std::string subject;
    Hook hook;
};

} // namespace

Progress *current()
{
    return threadProgress;
}

bool cancelled()
{
    if (!threadProgress || !threadProgress->cancelled.load(std::memory_order_relaxed))
        return false;
    errno = ECANCELED;
    return true;
}

void addBytes(std::size_t n)
{
    if (threadProgress)
        threadProgress->bytes.fetch_add(n, std::memory_order_relaxed);
}

Progress *setCurrent(Progress *progress)
{
    return std::exchange(threadProgress, progress);
}

void setHookForTests(Hook hook)
{
    const std::lock_guard lock(hookMutex());
    installedHook() = std::move(hook);
}

namespace detail {

void run(Shared &shared, const std::string &subject, const Hook &hook)
{
    Progress *const outer = std::exchange(threadProgress, &shared.progress);
    std::exception_ptr error;
    try {
        if (hook)
            hook(subject);
        shared.work();
    } catch (...) {
        error = std::current_exception();
    }
    threadProgress = outer;
    const std::lock_guard lock(shared.m_mutex);
    shared.m_error = std::move(error);
    shared.m_done = true;
    shared.m_ended.notify_all();
}

void start(const std::shared_ptr<Shared> &shared, std::string subject)
{
    wakeSignal();
    auto *starting = new Start {shared, std::move(subject), hookForTests()};
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int failed = 0;
    {
        // The thread may end before pthread_create returns; it waits for
        // m_thread to be set before it can be signalled.
        const std::lock_guard lock(shared->m_mutex);
        failed = ::pthread_create(
                &shared->m_thread, &attributes,
                [](void *argument) -> void * {
                    std::unique_ptr<Start> start(static_cast<Start *>(argument));
                    run(*start->shared, start->subject, start->hook);
                    return nullptr;
                },
                starting);
        shared->m_onThread = failed == 0;
    }
    ::pthread_attr_destroy(&attributes);
    if (failed != 0) {
        // No thread to be had: the work runs here, and ends before the
        // call is handed back, so nothing ever waits for it.
        std::unique_ptr<Start> start(starting);
        shared->ranInPlace = true;
        run(*start->shared, start->subject, start->hook);
    }
}

bool Shared::ended() const
{
    const std::lock_guard lock(m_mutex);
    return m_done;
}

bool Shared::waitFor(std::chrono::milliseconds patience) const
{
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, patience, [this] { return m_done; });
}

void Shared::cancel()
{
    progress.cancelled.store(true);
    // The thread is signalled only while it runs the work: it sets m_done
    // under the lock before it goes, so m_thread still names it here.
    const std::lock_guard lock(m_mutex);
    if (m_onThread && !m_done)
        ::pthread_kill(m_thread, wakeSignal());
}

std::exception_ptr Shared::error() const
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

} // namespace detail
} // namespace work
