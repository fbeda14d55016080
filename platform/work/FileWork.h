// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"

#include <QString>

class QWidget;

// The wait of a command's file work (opening, reading, saving), which runs
// as a work::Call, so that the window goes on painting and its timers go on
// ticking whatever the file does: a FIFO peer that trickles, a lease being
// broken, a hung network mount. The handler waits for it, so its steps stay
// in order; meanwhile the window's keys and clicks wait, and it takes no
// dropped files.
//
// Work that ends within a moment shows nothing. Longer work shows a modal
// dialog that names the file (`text` with %1 for the name and %2 for the
// bytes so far) and offers 取消, which cancels the call: its next system
// call fails with ECANCELED and one that waits is interrupted, so the file
// layer undoes what it did by its usual failure paths. The dialog closes
// when the work has ended, so that what the cancel left (the old file whole,
// or an error saying it could not be) is known before the handler goes on.
//
// When the application is asked to end meanwhile, the call is cancelled as
// 取消 cancels it, and waited for until the end's one deadline at most
// (work::endDeadline); one still running then (stuck in the kernel) is left
// behind, and the wait answers false.
class FileWork
{
public:
    FileWork(QWidget *owner, QString text, QString fileName);

    bool operator()(work::Handle &call) const;

private:
    QWidget *m_owner;
    QString m_text;
    QString m_fileName;
};

// The dialog's texts, for the commands that use it.
namespace FileWorkText {
inline QString opening()
{
    return QStringLiteral("正在打开 %1\n已读 %2 字节");
}
inline QString saving()
{
    return QStringLiteral("正在保存 %1\n已写 %2 字节");
}
} // namespace FileWorkText
