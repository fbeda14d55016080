// SPDX-License-Identifier: MIT
#pragma once

#include "FileReading.h"
#include "FileSaver.h"
#include "RecoveryCopies.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

// Open's and Save's blocking steps, and the recovery copies', as work for a work::Call, built here
// without Qt so that none can run on a call's thread. Each takes plain
// values and shares what the step works on, so that a call left behind
// keeps it alive.
namespace filecalls {

// `body`, whose system errors on `path` carry the facts their message needs
// (fileio::PathError), found on the call's thread. A save's Damaged and an
// error that has them already go as they are.
template<class Body> auto withFacts(std::string path, Body body)
{
    return [path = std::move(path), body = std::move(body)]() mutable {
        try {
            return body();
        } catch (const FileSaver::Damaged &) {
            throw;
        } catch (const fileio::PathError &) {
            throw;
        } catch (const std::system_error &e) {
            const int errnum = e.code().value();
            // Only a missing name's message depends on its folder.
            throw fileio::PathError(errnum, errnum != ENOENT || fileio::folderOfExists(path));
        }
    };
}

std::function<std::shared_ptr<fileio::Reading>()> open(std::string path);
std::function<fileio::Reading::Lines()> readLines(std::shared_ptr<fileio::Reading> reading,
                                                  std::size_t maxBytes, std::size_t room);
// The next line, as Reading::readLine reads it.
struct Line
{
    LineReader::Result result = LineReader::Result::End;
    std::string text;
};
std::function<Line()> readLine(std::shared_ptr<fileio::Reading> reading, std::size_t maxBytes);
std::function<std::optional<fileio::Identity>()> identityOf(std::string path);
std::function<fileio::Bytes()> readBytes(std::string path, std::size_t maxBytes);
std::function<std::shared_ptr<FileSaver>()> create(std::string path);
std::function<void()> save(std::shared_ptr<FileSaver> saver,
                           std::shared_ptr<const std::string> bytes);

// Lets go of a file read or saved: closing its descriptor (which on a
// network mount writes back and may block) and removing a half-made file.
std::function<void()> release(std::shared_ptr<fileio::Reading> reading,
                              std::shared_ptr<FileSaver> saver);

std::function<std::vector<int>()> carryOutRecoveryCopies(
        std::shared_ptr<recoverycopies::Keeper> keeper, std::vector<recoverycopies::Order> orders);
std::function<recoverycopies::Found()> findLeftRecoveryCopies();
std::function<std::optional<recoverycopies::Left>()> takeRecoveryCopy(recoverycopies::Left copy);

} // namespace filecalls
