// SPDX-License-Identifier: MIT
#pragma once

#include "SysUtils.h"

#include <QString>

// The file error for a system error number: the platform's English text, as
// the error code picks it, and below it a line of Chinese that names the
// file and says what went wrong.
namespace fileerrors {

// What the program was doing with the file. Only creating changes a
// meaning: a folder that exists but makes no file of the name (/proc answers
// ENOENT) refuses access; opening a name that is not there finds no file.
enum class Situation {
    Open,   // opening or reading a file
    Create, // creating the file Save writes
};

// The error code for `errnum`: EInOutError's own codes where one has the same
// meaning, else the system's number ("I/O error N").
int codeFor(int errnum, Situation situation, bool folderExists);
// The Chinese line for it, with the file's readable name.
QString explanation(int errnum, Situation situation, bool folderExists, const QString &fileName);

// Both together for a file. Whether its folder exists comes with the error
// from the call that met it (fileio::PathError): the GUI thread, wording
// it, looks at no disk.
EInOutError errorFor(int errnum, const QString &fileName, Situation situation,
                     bool folderExists = true);

} // namespace fileerrors
