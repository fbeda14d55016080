// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"

#include <QString>

#include <cstddef>
#include <string>

// The bytes of a regular file as they are now, for reading a file again in
// another encoding: at most `maxBytes` of them, `whole` when that was all.
struct FileBytes
{
    std::string bytes;
    bool whole = true;
};

// Reads them off the GUI thread, waited for by `await`; false when the user
// cancelled or the program is ending. A failure throws the file error
// TextFile throws for it; a file that is not a regular file (a FIFO, a
// device) cannot be read again the same and is refused with an Exception.
bool ReadFileBytes(const QString &fileName, std::size_t maxBytes, FileBytes &file,
                   const work::Await &await = work::awaitPlainly);
