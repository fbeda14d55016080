// SPDX-License-Identifier: MIT
#include "FileCalls.h"

namespace filecalls {

std::function<std::shared_ptr<fileio::Reading>()> open(std::string path)
{
    return [path = std::move(path)] { return std::make_shared<fileio::Reading>(path); };
}

std::function<fileio::Reading::Lines()> readLines(std::shared_ptr<fileio::Reading> reading,
                                                  std::size_t maxBytes, std::size_t room)
{
    return [reading = std::move(reading), maxBytes, room] {
        return reading->readLines(maxBytes, room);
    };
}

std::function<std::optional<fileio::Identity>()> identityOf(std::string path)
{
    return [path = std::move(path)] { return fileio::identityOf(path); };
}

std::function<std::shared_ptr<FileSaver>()> create(std::string path)
{
    return [path = std::move(path)] { return std::make_shared<FileSaver>(path); };
}

std::function<void()> save(std::shared_ptr<FileSaver> saver,
                           std::shared_ptr<const std::string> bytes)
{
    return [saver = std::move(saver), bytes = std::move(bytes)] { saver->save(*bytes); };
}

} // namespace filecalls
