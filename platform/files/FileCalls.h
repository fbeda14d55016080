// SPDX-License-Identifier: MIT
#pragma once

#include "FileReading.h"
#include "FileSaver.h"
#include "RecoveryCopies.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Open's and Save's blocking steps, and the recovery copies', as work for a work::Call, built here
// without Qt so that none can run on a call's thread. Each takes plain
// values and shares what the step works on, so that a call left behind
// keeps it alive.
namespace filecalls {

std::function<std::shared_ptr<fileio::Reading>()> open(std::string path);
std::function<fileio::Reading::Lines()> readLines(std::shared_ptr<fileio::Reading> reading,
                                                  std::size_t maxBytes, std::size_t room);
std::function<std::optional<fileio::Identity>()> identityOf(std::string path);
std::function<fileio::Bytes()> readBytes(std::string path, std::size_t maxBytes);
std::function<std::shared_ptr<FileSaver>()> create(std::string path);
std::function<void()> save(std::shared_ptr<FileSaver> saver,
                           std::shared_ptr<const std::string> bytes);

std::function<std::vector<int>()> carryOutRecoveryCopies(
        std::shared_ptr<recoverycopies::Keeper> keeper, std::vector<recoverycopies::Order> orders);
std::function<recoverycopies::Found()> findLeftRecoveryCopies();
std::function<std::optional<recoverycopies::Left>()> takeRecoveryCopy(recoverycopies::Left copy);

} // namespace filecalls
