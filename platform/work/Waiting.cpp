// SPDX-License-Identifier: MIT
#include "Waiting.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace work {
namespace {

// How often a wait looks at its call where no wake descriptor could be made
// (no descriptor left at start-up): the one case that polls.
constexpr int FallbackPollMs = 10;

std::atomic<bool> quitAsked {false};
int busyCount = 0;
// SIGTERM's handler only marks this and wakes the GUI thread, which reads it.
std::atomic<int> terminateAsked {0};
static_assert(std::atomic<int>::is_always_lock_free);

// The end's last guard: should the GUI thread itself be held past the
// deadline (a system call of Qt's own on a disk that does not answer), a
// timer's signal ends the process a moment later, as a kill would; every
// file the program writes is made to survive that, and the next start
// tidies what is left.
constexpr std::chrono::milliseconds LastGrace {500};
timer_t endTimer {};
std::atomic<bool> haveEndTimer {false};
std::atomic<bool> mainLoopRuns {false};
std::atomic<bool> endTimerArmed {false};
std::string programName = "penlark";

void onEndTimer(int)
{
    static const char note[] =
            ": ended at its deadline, with work still waiting on the disk left behind; the next "
            "start tidies what it left.\n结束的时限已到，仍在等待磁盘的操作已放下；"
            "下次启动时会整理它留下的文件。\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, programName.data(), programName.size());
    n = ::write(STDERR_FILENO, note, sizeof note - 1);
    ::_exit(0);
}

// Async-signal-safe: clock_gettime, timer_settime and lock-free atomics.
void armEndTimer()
{
    if (!haveEndTimer.load() || !mainLoopRuns.load() || endTimerArmed.exchange(true))
        return;
    using namespace std::chrono;
    const auto wait = duration_cast<nanoseconds>(EndPatience + LastGrace);
    itimerspec at {};
    at.it_value.tv_sec = time_t(duration_cast<seconds>(wait).count());
    at.it_value.tv_nsec = long((wait % seconds(1)).count());
    ::timer_settime(endTimer, 0, &at, nullptr);
}

// Keeps errno, which the code it interrupts may be about to read.
void onTerminate(int)
{
    const int saved = errno;
    beginEnd();
    armEndTimer();
    terminateAsked.store(1);
    wake();
    errno = saved;
}

void markQuit()
{
    quitAsked = true;
    beginEnd();
    armEndTimer();
}

// What the end left behind, once everything else has gone.
void sayWhatIsLeft()
{
    if (!endDeadline())
        return;
    const std::vector<std::string> left = running();
    if (left.empty())
        return;
    std::string names;
    for (const std::string &subject : left)
        names += "\n  " + subject;
    std::fprintf(stderr,
                 "%s: left behind at the end, still waiting on the disk:%s\n"
                 "The next start tidies what it left.\n"
                 "结束时上面这些操作还在等待磁盘，已经放下；下次启动时会整理它们留下的文件。\n",
                 programName.c_str(), names.c_str());
}

class QuitWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            markQuit();
        return false;
    }
};

// The one notifier of the work room: watches the wake descriptor, which a
// call's end, shown progress and SIGTERM make readable. Its first slot
// empties the descriptor and answers SIGTERM; the waits' own slots look
// after it.
QSocketNotifier *wakeNotifier()
{
    static QPointer<QSocketNotifier> notifier;
    if (notifier)
        return notifier;
    QCoreApplication *app = QCoreApplication::instance();
    const int fd = wakeDescriptor();
    if (!app || fd < 0)
        return nullptr;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [fd] {
        std::uint64_t wakes = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd, &wakes, sizeof wakes);
        if (terminateAsked.exchange(0) != 0) {
            markQuit();
            // Not quit(): that asks each window to close first, and a box
            // would hold the end the system asked for.
            QCoreApplication::exit(0);
        }
    });
    return notifier;
}

} // namespace

bool quitting()
{
    return quitAsked.load();
}

void watchForQuit()
{
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new QuitWatch(app));
    programName = QCoreApplication::applicationName().toStdString();
    // However the main loop ends, the end has begun.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { markQuit(); });
    // Run last of the routines at the application's end: they run in the
    // reverse order of their adding.
    qAddPostRoutine(sayWhatIsLeft);
    struct sigaction alarmAction
    { };
    alarmAction.sa_handler = onEndTimer;
    sigemptyset(&alarmAction.sa_mask);
    ::sigaction(SIGALRM, &alarmAction, nullptr);
    sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    haveEndTimer = ::timer_create(CLOCK_MONOTONIC, &event, &endTimer) == 0;
    if (!wakeNotifier())
        return; // SIGTERM then ends the program at once, as it did
    struct sigaction action
    { };
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void mainLoopStarts()
{
    mainLoopRuns = true;
}

void mainLoopEnded()
{
    quitAsked = false;
}

void whenReady(QObject *context, std::function<bool()> ready, std::function<void()> then)
{
    auto *watch = new QObject(context);
    auto pending = std::make_shared<std::function<void()>>(std::move(then));
    auto look = [watch, ready = std::move(ready), pending] {
        if (!*pending || !ready())
            return;
        const std::function<void()> run = std::exchange(*pending, nullptr);
        watch->deleteLater(); // and with it the connection that looks
        run();
    };
    // Posted, so that each waiter looks in an event of its own.
    auto post = [watch, look] { QMetaObject::invokeMethod(watch, look, Qt::QueuedConnection); };
    if (QSocketNotifier *notifier = wakeNotifier()) {
        QObject::connect(notifier, &QSocketNotifier::activated, watch, post);
    } else {
        auto *timer = new QTimer(watch);
        QObject::connect(timer, &QTimer::timeout, watch, post);
        timer->start(FallbackPollMs);
    }
    // A call that ended before the connection woke nobody who looks for it.
    post();
}

bool busy()
{
    return busyCount > 0;
}

Waiting::Waiting(std::function<bool()> ended) : m_ended(std::move(ended))
{
    ++busyCount;
}

Waiting::~Waiting()
{
    --busyCount;
}

Waiting::Result Waiting::run(QEventLoop::ProcessEventsFlags flags,
                             std::optional<std::chrono::milliseconds> limit)
{
    QEventLoop loop;
    auto look = [this, &loop] {
        if (m_onPoll)
            m_onPoll();
        if (m_ended()) {
            m_result = Ended;
            loop.exit();
        } else if (quitting()) {
            m_result = Quitting;
            loop.exit();
        }
    };
    // Connected before the first look: an end from here on wakes the loop.
    QTimer fallback;
    if (QSocketNotifier *notifier = wakeNotifier()) {
        QObject::connect(notifier, &QSocketNotifier::activated, &loop, look);
    } else {
        QObject::connect(&fallback, &QTimer::timeout, &loop, look);
        fallback.start(FallbackPollMs);
    }
    if (m_ended())
        return Ended;
    if (quitting())
        return Quitting;
    if (endDeadline())
        limit = withinEnd(limit.value_or(EndPatience));
    if (limit && limit->count() <= 0)
        return TimedOut;
    m_loop = &loop;
    m_result.reset();
    QTimer timeout;
    if (limit) {
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, [this, &loop] {
            m_result = TimedOut;
            loop.exit();
        });
        timeout.start(*limit);
    }
    loop.exec(flags);
    m_loop = nullptr;
    if (!m_result) {
        // The loop ended without being asked here: QCoreApplication::exit()
        // ends every loop, the application's own included.
        markQuit();
        return Quitting;
    }
    // The end counts over a give-up that came in the same moment.
    if (*m_result != Ended && m_ended())
        return Ended;
    return *m_result;
}

void Waiting::giveUp()
{
    if (m_loop) {
        m_result = GaveUp;
        m_loop->exit();
    }
}

} // namespace work
