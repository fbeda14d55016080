// SPDX-License-Identifier: MIT
#include "FileWork.h"

#include "FileIo.h"
#include "FileNames.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

// How long work may take before the dialog shows, and how often it shows
// the bytes so far.
constexpr std::chrono::milliseconds Moment {300};
constexpr int RefreshMs = 100;

// The signal that wakes a worker blocked in a system call that waits
// interruptibly (open() during a lease break, a poll); its handler does
// nothing, and without SA_RESTART the call returns EINTR.
int wakeSignal()
{
    static const int signal = [] {
        const int number = SIGRTMIN + 1;
        struct sigaction action
        { };
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
        return number;
    }();
    return signal;
}

struct Job
{
    fileio::Watch watch;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr error;
};

} // namespace

bool RunFileWork(QWidget *owner, const QString &text, const QString &fileName,
                 const std::function<void()> &work)
{
    const int signal = wakeSignal();
    Job job;
    std::thread worker([&job, &work] {
        fileio::setWatch(&job.watch);
        try {
            work();
        } catch (...) {
            job.error = std::current_exception();
        }
        fileio::setWatch(nullptr);
        std::lock_guard lock(job.mutex);
        job.done = true;
        job.ended.notify_all();
    });
    {
        std::unique_lock lock(job.mutex);
        job.ended.wait_for(lock, Moment, [&] { return job.done; });
    }
    auto isDone = [&] {
        std::lock_guard lock(job.mutex);
        return job.done;
    };

    if (!isDone()) {
        QDialog dialog(owner);
        dialog.setObjectName(QStringLiteral("fileWorkProgress"));
        dialog.setWindowTitle(owner ? owner->window()->windowTitle() : QString());
        dialog.setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto *label = new QLabel(&dialog);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        auto *cancel = new QPushButton(QStringLiteral("取消"), &dialog);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cancel);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(label);
        layout->addLayout(buttons);
        // As the caption names it: a name that is not UTF-8 reads as GBK.
        const QString name = filenames::displayPath(fileName);
        auto refresh = [&] {
            label->setText(text.arg(name).arg(job.watch.bytes.load(std::memory_order_relaxed)));
        };
        refresh();
        auto stop = [&] {
            job.watch.cancelled = true;
            cancel->setEnabled(false);
            ::pthread_kill(worker.native_handle(), signal);
        };
        QObject::connect(cancel, &QPushButton::clicked, &dialog, stop);
        // Escape and the window's close ask to cancel as well; the dialog
        // closes only when the work has ended.
        QObject::connect(&dialog, &QDialog::rejected, &dialog, [&] {
            if (!isDone())
                stop();
        });
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
            if (isDone()) {
                dialog.done(QDialog::Accepted);
                return;
            }
            refresh();
            // A worker between two calls when the first signal came is woken again.
            if (job.watch.cancelled)
                ::pthread_kill(worker.native_handle(), signal);
        });
        timer.start(RefreshMs);
        while (!isDone())
            dialog.exec();
    }
    worker.join();
    if (job.error) {
        if (job.watch.cancelled)
            return false;
        std::rethrow_exception(job.error);
    }
    return true;
}
