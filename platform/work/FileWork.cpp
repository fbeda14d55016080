// SPDX-License-Identifier: MIT
#include "FileWork.h"

#include "FileNames.h"
#include "Waiting.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// The GUI thread's plain wait for work that ends at once, well under a frame.
constexpr auto Glance = 20ms;
// How long work may take before the dialog shows.
constexpr auto Moment = 300ms;
// How often a cancel is sent again while the work has not ended: one that
// came between two system calls interrupted none.
constexpr auto Recancel = 100ms;

// The end of the application waits for cancelled work until the end's one
// deadline, shared with whatever else the end waits for.
bool leaveForQuit(work::Handle &call)
{
    work::beginEnd();
    call.cancel();
    return call.wait(work::withinEnd(work::EndPatience));
}

} // namespace

FileWork::FileWork(QWidget *owner, QString text, QString fileName)
    : m_owner(owner), m_text(std::move(text)), m_fileName(std::move(fileName))
{ }

bool FileWork::operator()(work::Handle &call) const
{
    if (call.wait(Glance))
        return true;
    work::Waiting waiting([&call] { return call.ended(); });
    switch (waiting.run(QEventLoop::ExcludeUserInputEvents, Moment - Glance)) {
    case work::Waiting::Ended:
        return true;
    case work::Waiting::Quitting:
        return leaveForQuit(call);
    case work::Waiting::GaveUp:
    case work::Waiting::TimedOut:
        if (work::endDeadline())
            return leaveForQuit(call);
        break;
    }

    QDialog dialog(m_owner);
    dialog.setObjectName(QStringLiteral("fileWorkProgress"));
    dialog.setWindowTitle(m_owner ? m_owner->window()->windowTitle() : QString());
    dialog.setWindowFlag(Qt::WindowCloseButtonHint, false);
    dialog.setWindowModality(Qt::ApplicationModal);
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
    const QString name = filenames::displayPath(m_fileName);
    auto refresh = [&] { label->setText(m_text.arg(name).arg(call.bytes())); };
    refresh();
    // While cancelling, and only then, a timer sends the cancel again.
    QTimer recancel;
    QObject::connect(&recancel, &QTimer::timeout, &dialog, [&] { call.cancel(); });
    auto stop = [&] {
        call.cancel();
        cancel->setEnabled(false);
        recancel.start(Recancel);
    };
    QObject::connect(cancel, &QPushButton::clicked, &dialog, stop);
    // Escape asks to cancel as well; the dialog stays until the work has ended.
    QObject::connect(&dialog, &QDialog::rejected, &dialog, [&] {
        if (!call.ended()) {
            stop();
            dialog.show();
        }
    });
    // The work's progress wakes the wait at most ten times a second while
    // the dialog shows it; a call that makes none (stuck in the kernel)
    // wakes nothing.
    waiting.setOnPoll(refresh);
    call.showProgress(true);
    dialog.show();
    const work::Waiting::Result result = waiting.run();
    call.showProgress(false);
    dialog.hide();
    // Without a limit, only the end's deadline times the wait out.
    if (result == work::Waiting::Quitting || result == work::Waiting::TimedOut)
        return leaveForQuit(call);
    return true;
}
