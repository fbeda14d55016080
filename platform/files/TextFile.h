// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"
#include "FileErrors.h"
#include "FileReading.h"
#include "SysUtils.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which file a name leads to: its device and inode, the same through every
// name the file has (hard links, symbolic links, other paths to its folder).
using FileIdentity = fileio::Identity;

// A text file of GBK lines, opened for reading or created for writing within
// one command. Every failure throws EInOutError with the code that names it;
// the file is closed in every case, also when an error ends the command.
//
// Each step that touches the file runs as a work::Call and is waited for by
// `await` (a command's progress dialog; a plain wait by default). A step
// returns false when the user cancelled it and nothing is left to say (the
// file as it was), or when the program is ending before it did; a cancel
// that could not undo what it did throws as any failure does.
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
    // Opens for reading.
    bool Reset(const work::Await &await = work::awaitPlainly);
    // Reads lines into `lines` as fileio::Reading::readLines does; a line
    // longer than maxBytes throws `tooLong`'s message as an Exception, and
    // an error throws, with the lines read before either in `lines`.
    bool ReadLines(std::vector<std::string> &lines, std::size_t maxBytes, std::size_t room,
                   const QString &tooLong, const work::Await &await = work::awaitPlainly);
    // Reads the next line, as a call of its own; false at the end of the
    // text, or where the user cancelled or the program is ending.
    bool ReadLn(std::string &line, std::size_t maxBytes, const QString &tooLong,
                const work::Await &await = work::awaitPlainly);
    // Creates for writing; fails here where the user may not write the file.
    bool Rewrite(const work::Await &await = work::awaitPlainly);
    void WriteLn(std::string_view line);
    bool CloseFile(const work::Await &await = work::awaitPlainly);
    // After Rewrite(): where the file is to be written in place with no save
    // journal (the state folder takes none), the copy beside it that will
    // keep its old text meanwhile; empty otherwise (FileSaver).
    QString CopyWithoutJournal() const;

    // The file Reset() opened.
    FileIdentity Identity() const;
    // Its size then, where it is a regular file; none for a FIFO or a device.
    std::optional<std::uint64_t> Size() const;
    // The file a name leads to through symbolic links, the one Rewrite()
    // would replace, in `identity`: none where no file has the name yet.
    static bool IdentityOf(const QString &fileName, std::optional<FileIdentity> &identity,
                           const work::Await &await = work::awaitPlainly);

    // Waits for a call of file work on `fileName` with `await`. False when
    // it was left behind (the program ending), or when it stopped for the
    // user's cancel and for nothing else; what else it threw is thrown as
    // the file error it means.
    static bool Finish(work::Handle &call, const work::Await &await, const QString &fileName,
                       fileerrors::Situation situation = fileerrors::Situation::Open);

    // The error for a system error number met on `fileName`: the file
    // error of the same meaning, or "I/O error N" with the system's number,
    // and a line of Chinese below it (FileErrors). Whether the name's folder
    // exists comes from the call that met the error (fileio::PathError).
    static EInOutError systemError(int errnum, const QString &fileName,
                                   fileerrors::Situation situation = fileerrors::Situation::Open,
                                   bool folderExists = true);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
