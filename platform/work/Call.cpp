// SPDX-License-Identifier: MIT
#include "Call.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <list>
#include <sys/eventfd.h>
#include <unistd.h>

namespace work {
namespace {

using Clock = std::chrono::steady_clock;

thread_local Progress *threadProgress = nullptr;

std::atomic<int> wakeFd {-1};
// Nanoseconds of the steady clock; 0 until the end begins.
std::atomic<std::int64_t> endAt {0};

// Shown progress wakes the GUI thread no more often than this.
constexpr std::chrono::milliseconds ProgressWake {100};

// Never destroyed: a call left behind may read it as the program ends.
struct Seams
{
    std::mutex mutex;
    Hook hook;
    std::shared_ptr<const StepFault> fault;
    std::atomic<bool> anyFault {false};
};

Seams &seams()
{
    static Seams *const installed = new Seams;
    return *installed;
}

// The calls running now; never destroyed, as Seams.
struct Running
{
    std::mutex mutex;
    std::list<std::string> subjects;
};

Running &runningCalls()
{
    static Running *const calls = new Running;
    return *calls;
}

// Read when a call starts, on the thread that starts it: the call keeps its
// own copy, so its thread never reads the registry for it.
Hook hookForTests()
{
    Seams &all = seams();
    const std::lock_guard lock(all.mutex);
    return all.hook;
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
    std::list<std::string>::iterator listed;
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
    if (!threadProgress)
        return;
    threadProgress->bytes.fetch_add(n, std::memory_order_relaxed);
    if (!threadProgress->shown.load(std::memory_order_relaxed))
        return;
    const std::int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
                    .count();
    std::int64_t last = threadProgress->lastWake.load(std::memory_order_relaxed);
    if (now - last >= ProgressWake.count()
        && threadProgress->lastWake.compare_exchange_strong(last, now))
        wake();
}

Progress *setCurrent(Progress *progress)
{
    return std::exchange(threadProgress, progress);
}

int wakeDescriptor()
{
    static const int fd = [] {
        const int made = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        wakeFd.store(made);
        return made;
    }();
    return fd;
}

void wake()
{
    const int fd = wakeFd.load(std::memory_order_relaxed);
    if (fd < 0)
        return;
    const int saved = errno;
    const std::uint64_t one = 1;
    // Fails only where the count would overflow: it is readable then anyway.
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    errno = saved;
}

void beginEnd()
{
    const std::int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    (Clock::now() + EndPatience).time_since_epoch())
                                    .count();
    std::int64_t unset = 0;
    endAt.compare_exchange_strong(unset, at);
}

std::optional<Clock::time_point> endDeadline()
{
    const std::int64_t at = endAt.load();
    if (at == 0)
        return std::nullopt;
    return Clock::time_point(
            std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(at)));
}

std::chrono::milliseconds withinEnd(std::chrono::milliseconds patience)
{
    const std::optional<Clock::time_point> deadline = endDeadline();
    if (!deadline)
        return patience;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), patience);
}

std::vector<std::string> running()
{
    Running &calls = runningCalls();
    const std::lock_guard lock(calls.mutex);
    return {calls.subjects.begin(), calls.subjects.end()};
}

void setHookForTests(Hook hook)
{
    Seams &all = seams();
    const std::lock_guard lock(all.mutex);
    all.hook = std::move(hook);
}

void setStepFaultForTests(StepFault fault)
{
    Seams &all = seams();
    const std::lock_guard lock(all.mutex);
    all.fault = fault ? std::make_shared<const StepFault>(std::move(fault)) : nullptr;
    all.anyFault.store(all.fault != nullptr);
}

int stepFaultForTests(int step)
{
    Seams &all = seams();
    if (!all.anyFault.load())
        return 0;
    std::shared_ptr<const StepFault> fault;
    {
        const std::lock_guard lock(all.mutex);
        fault = all.fault;
    }
    // Called outside the lock: a fault may hold its step for long.
    return fault ? (*fault)(step) : 0;
}

namespace detail {
namespace {

void unlist(std::list<std::string>::iterator listed)
{
    Running &calls = runningCalls();
    const std::lock_guard lock(calls.mutex);
    calls.subjects.erase(listed);
}

} // namespace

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
    {
        const std::lock_guard lock(shared.m_mutex);
        shared.m_error = std::move(error);
        shared.m_done = true;
        shared.m_ended.notify_all();
    }
    wake();
}

void start(const std::shared_ptr<Shared> &shared, std::string subject)
{
    wakeSignal();
    wakeDescriptor();
    std::list<std::string>::iterator listed;
    {
        Running &calls = runningCalls();
        const std::lock_guard lock(calls.mutex);
        listed = calls.subjects.insert(calls.subjects.end(), subject);
    }
    auto *starting = new Start {shared, std::move(subject), hookForTests(), listed};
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
                    unlist(start->listed);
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
        unlist(start->listed);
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
