// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// The error that ended an Open, with what a Chinese user needs to know below
// the platform's text. A file cut short at the editing area's limit ("RichEdit
// line insertion error") says how many lines were read, how much of the file
// was left out, and that saving over it will ask first. Any other error is
// returned as it is: the file layer's errors explain themselves. `fileSize`
// is the file's when it was opened (TextFile::Size): the GUI thread asks
// the disk nothing.
std::exception_ptr explainOpenError(std::exception_ptr error, const QString &fileName,
                                    const std::vector<std::string> &lines, int linesAdded,
                                    std::optional<std::uint64_t> fileSize);

// The line below "RichEdit line insertion error": `linesAdded` lines of
// `bytesRead` bytes were read, of a file of `fileSize` bytes where that is known.
QString cutShortText(const QString &fileName, int limit, int linesAdded, std::uint64_t bytesRead,
                     std::optional<std::uint64_t> fileSize);
