// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <functional>

class QWidget;

// Runs a command's file work (opening, reading, saving) on a thread of its
// own, so that the window goes on painting and its timers go on ticking
// whatever the file does: a FIFO peer that trickles, a lease being broken, a
// hung network mount. The handler waits for it, so its steps stay in order.
//
// Work that ends within a moment shows nothing. Longer work shows a modal
// dialog with its own event loop that names the file (`text` with %1 for the
// name and %2 for the bytes so far) and offers 取消: that makes the work's
// next system call fail with ECANCELED and interrupts one that waits, so the
// file layer undoes what it did by its usual failure paths.
//
// Returns true when the work ended, and rethrows on the calling thread what
// it threw; false when the user cancelled and the work stopped for it.
// Work that cannot be interrupted (a process stuck in the kernel) keeps the
// dialog open until it ends.
bool RunFileWork(QWidget *owner, const QString &text, const QString &fileName,
                 const std::function<void()> &work);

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
