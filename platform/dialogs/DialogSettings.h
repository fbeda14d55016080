// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The places and recent folders of the Open and Save dialogs, kept where
// Qt's own file dialog keeps them (the "QtProject" settings), so that both
// share them. Each is a file URL.
//
// The settings file is read and written by work::Calls (folders/
// SettingsFile.h), never on the GUI thread: it is used only when it is a
// regular file, and one that does not answer within a moment (a home
// folder on a mount that hangs) leaves the dialog with Qt's defaults and no
// history, without a word. Its bytes are read by Qt's own INI reader from
// a private copy, so that they mean what they mean to Qt's dialog.
//
// A write puts the recent folders into the file as it is when the write
// runs, one write after another; closing a dialog never waits for it.
// While a write is queued or under way, reading gives what it will leave
// there. The program's end waits a second at most for the last write.
namespace dialogsettings {

struct Remembered
{
    QStringList places;  // the dialog's sidebar; empty for its defaults
    QStringList history; // the recent folders, oldest first
};

// Tidies, off the GUI thread and once a run, what killed runs left of the
// settings: their private folders and temporary settings files
// (folders/Leftovers.h). read() does it first; the program's start may too.
void tidyLeftovers();

// What the settings hold. GUI thread only.
Remembered read();

// Keeps `history` as the recent folders, and returns at once. GUI thread only.
void writeHistory(const QStringList &history);

// Waits until every write has ended: for a program about to read the
// settings file itself, or to point the settings elsewhere.
void waitForWrites();

} // namespace dialogsettings
