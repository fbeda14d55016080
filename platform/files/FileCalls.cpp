// SPDX-License-Identifier: MIT
#include "FileCalls.h"

namespace filecalls {

// Each function packs its arguments into a closure and returns it; the blocking work starts only
// when the closure is run, and its exceptions come out there. Shared objects are captured as
// shared pointers, so they live at least as long as the closure does.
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

std::function<Line()> readLine(std::shared_ptr<fileio::Reading> reading, std::size_t maxBytes)
{
    // Text and result come back together by value, so the closure writes into nothing that its
    // caller might have let go of.
    return [reading = std::move(reading), maxBytes] {
        Line line;
        line.result = reading->readLine(line.text, maxBytes);
        return line;
    };
}

std::function<std::optional<fileio::Identity>()> identityOf(std::string path)
{
    return [path = std::move(path)] { return fileio::identityOf(path); };
}

std::function<fileio::Bytes()> readBytes(std::string path, std::size_t maxBytes)
{
    return [path = std::move(path), maxBytes] { return fileio::readBytes(path, maxBytes); };
}

std::function<std::shared_ptr<FileSaver>()> create(std::string path)
{
    return [path = std::move(path)] { return std::make_shared<FileSaver>(path); };
}

std::function<void()> save(std::shared_ptr<FileSaver> saver,
                           std::shared_ptr<const std::string> bytes)
{
    // The bytes are shared, not owned: copying the std::function copies a pointer, not the whole
    // text.
    return [saver = std::move(saver), bytes = std::move(bytes)] { saver->save(*bytes); };
}

std::function<void()> release(std::shared_ptr<fileio::Reading> reading,
                              std::shared_ptr<FileSaver> saver)
{
    // Mutable, since the run itself drops the captured pointers. The objects are then destroyed on
    // the thread that runs the closure, but only if these were the last owners: a caller that
    // keeps its own pointer moves the blocking close to wherever it lets go.
    return [reading = std::move(reading), saver = std::move(saver)]() mutable {
        reading.reset();
        saver.reset();
    };
}

std::function<std::vector<int>()> carryOutRecoveryCopies(
        std::shared_ptr<recoverycopies::Keeper> keeper, std::vector<recoverycopies::Order> orders)
{
    return [keeper = std::move(keeper), orders = std::move(orders)] {
        return keeper->carryOut(orders);
    };
}

std::function<recoverycopies::Found()> findLeftRecoveryCopies()
{
    return [] { return recoverycopies::findLeft(); };
}

std::function<std::optional<recoverycopies::Left>()> takeRecoveryCopy(recoverycopies::Left copy)
{
    return [copy = std::move(copy)] { return recoverycopies::take(std::move(copy)); };
}

} // namespace filecalls
