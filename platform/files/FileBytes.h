// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstddef>
#include <string>

// The bytes of a regular file as they are now, for reading a file again in
// another encoding: at most `maxBytes` of them, `whole` when that was all.
// A failure throws the file error TextFile throws for it; a file that is
// not a regular file (a FIFO, a device) cannot be read again the same and is
// refused with an Exception.
struct FileBytes
{
    std::string bytes;
    bool whole = true;
};

FileBytes ReadFileBytes(const QString &fileName, std::size_t maxBytes);
