// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The places and recent folders of the Open and Save dialogs, kept where
// Qt's own file dialog keeps them (the "QtProject" settings), so that both
// share them. Each is a file URL.
//
// Writing the settings syncs their file to disk, which on a busy or slow
// disk takes seconds; so the recent folders are written on a thread of
// their own, one write after another, and closing a dialog never waits for
// the disk. While a write is under way, reading gives what it will leave
// there instead of waiting for the file. The program's end waits for the
// last write (a home folder on a mount that hangs holds up the end, as it
// would for any Qt program that keeps settings).
namespace dialogsettings {

struct Remembered
{
    QStringList places;  // the dialog's sidebar; empty for its defaults
    QStringList history; // the recent folders, oldest first
};

// What the settings hold. GUI thread only.
Remembered read();

// Keeps `history` as the recent folders, and returns at once. GUI thread only.
void writeHistory(const QStringList &history);

// Waits until every write has ended: for a program about to read the
// settings file itself, or to point the settings elsewhere.
void waitForWrites();

} // namespace dialogsettings
