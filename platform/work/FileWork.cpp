// SPDX-License-Identifier: MIT
#include "FileWork.h"

#include "FileNames.h"
#include "Waiting.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// The GUI thread's plain wait for work that ends at once, well under a frame.
constexpr auto Glance = 20ms;
// How long work may take before the dialog shows.
constexpr auto Moment = 300ms;
// How long the end of the application waits for cancelled work.
constexpr auto LastWait = 1s;

bool leaveForQuit(work::Handle &call)
{
    call.cancel();
    return call.wait(LastWait);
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
    auto stop = [&] {
        call.cancel();
        cancel->setEnabled(false);
    };
    QObject::connect(cancel, &QPushButton::clicked, &dialog, stop);
    // Escape asks to cancel as well; the dialog stays until the work has ended.
    QObject::connect(&dialog, &QDialog::rejected, &dialog, [&] {
        if (!call.ended()) {
            stop();
            dialog.show();
        }
    });
    int polls = 0;
    waiting.setOnPoll([&] {
        // The bytes ten times a second; a worker between two system calls
        // when the cancel came is woken again.
        if (++polls % 10 == 0) {
            refresh();
            if (call.cancelRequested())
                call.cancel();
        }
    });
    dialog.show();
    const work::Waiting::Result result = waiting.run();
    dialog.hide();
    if (result == work::Waiting::Quitting)
        return leaveForQuit(call);
    return true;
}
