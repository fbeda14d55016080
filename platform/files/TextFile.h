// SPDX-License-Identifier: MIT
#pragma once

#include "SysUtils.h"
#include "line_reader.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

// Which file a name leads to: its device and inode, the same through every
// name the file has (hard links, symbolic links, other paths to its folder).
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// A text file of GBK lines, opened for reading or created for writing within
// one command. Every failure throws EInOutError with the code that names it;
// the file is closed in every case, also when an error ends the command.
//
// Writing keeps the lines until CloseFile(), which saves them all at once
// (FileSaver): a save that fails leaves the old file byte for byte as it was.
class TextFile
{
public:
    TextFile();
    ~TextFile();
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    // The name as FileNames keeps it: the file is the one its bytes name.
    void AssignFile(const QString &fileName);
    void Reset();   // open for reading
    void Rewrite(); // create for writing; fails here where the user may not write the file
    // Reads the next line; false at the end of the text. A line longer than
    // maxBytes is not read: it throws `tooLong`'s message as an Exception.
    bool ReadLn(std::string &line, std::size_t maxBytes, const QString &tooLong);
    void WriteLn(std::string_view line);
    void CloseFile();

    // The file Reset() opened.
    FileIdentity Identity() const;
    // The file a name leads to through symbolic links, the one Rewrite()
    // would replace; none where no file has the name yet.
    static std::optional<FileIdentity> IdentityOf(const QString &fileName);

    // The error for a system error number met on `fileName`: the file
    // error of the same meaning, or "I/O error N" with the system's number.
    static EInOutError systemError(int errnum, const QString &fileName);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
