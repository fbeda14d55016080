// SPDX-License-Identifier: MIT
#include "Waiting.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace work {
namespace {

// How often a wait asks whether its call has ended: well within a frame.
constexpr int PollMs = 10;

std::atomic<bool> quitAsked {false};
int busyCount = 0;

// SIGTERM's handler may only write; the GUI thread reads the pipe.
int terminatePipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(terminatePipe[1], &byte, 1);
}

class QuitWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            quitAsked = true;
        return false;
    }
};

} // namespace

bool quitting()
{
    return quitAsked.load();
}

void watchForQuit()
{
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new QuitWatch(app));
    if (::pipe2(terminatePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // SIGTERM then ends the program at once, as it did
    auto *notifier = new QSocketNotifier(terminatePipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char byte;
        while (::read(terminatePipe[0], &byte, 1) > 0) { }
        quitAsked = true;
        // Not quit(): that asks each window to close first, and a box
        // would hold the end the system asked for.
        QCoreApplication::exit(0);
    });
    struct sigaction action
    { };
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void mainLoopEnded()
{
    quitAsked = false;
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
    if (m_ended())
        return Ended;
    if (quitting())
        return Quitting;
    QEventLoop loop;
    m_loop = &loop;
    m_result.reset();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (m_onPoll)
            m_onPoll();
        if (m_ended()) {
            m_result = Ended;
            loop.exit();
        } else if (quitting()) {
            m_result = Quitting;
            loop.exit();
        }
    });
    poll.start(PollMs);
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
        quitAsked = true;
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
