// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The program's windows as its entry makes them: the application's set-up,
// the main window from its description, then the About window, hidden.
// Throws Exception when a description does not load.
void CreateForms();

// Reads the command line, `penlark [FILE...]`: answers --help and --version,
// or an unknown option, and ends the program there, as Qt programs do.
// Returns the files named, each as a full path.
QStringList ReadCommandLine(int argc, char *argv[]);

// Opens each file as Open opens the one chosen in its dialog, one after
// another: an error shows in its box, and the next file still opens.
void OpenFiles(const QStringList &fileNames);
