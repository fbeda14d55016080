// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A folder's entries as a call's thread reads them, handed to the GUI
// thread in batches while the reading goes on, so that a folder of 100,000
// entries shows its first ones at once and a folder on a mount that hangs
// shows what it has answered so far. Bytes and numbers only: no Qt.
namespace folders {

struct Item
{
    std::string name;    // the bytes the system keeps
    bool folder = false; // a folder, or a link to one
    std::int64_t size = 0;
    std::int64_t modified = 0; // seconds since the epoch
};

// What the reading thread and the GUI thread share.
class Listing
{
public:
    enum class Kind {
        Unknown, // not yet looked at
        Folder,
        NotFolder, // missing, or not a folder: nothing is listed
    };

    Kind kind() const;
    // Whether the reading has ended: what it read waits to be taken.
    bool finished() const;
    // The entries read since the last take, at most `most` of them.
    std::vector<Item> take(std::size_t most);
    // Waits at most `patience` until `count` entries wait to be taken or
    // the reading has ended; whether either came.
    bool waitFor(std::size_t count, std::chrono::milliseconds patience) const;

    // Whether entries wait to be taken or the reading has ended. Each hand-
    // over and the end wake the GUI thread (work::wake), which then asks.
    bool ready() const;

    // The reading thread's side.
    void setKind(Kind kind);
    void add(std::vector<Item> &items);
    void finish();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_finished = false;
    Kind m_kind = Kind::Unknown;
    std::vector<Item> m_items;
    std::size_t m_taken = 0;
};

// The work of a call that lists `path` into `listing`: the folder and each
// entry's status (a link shows as what it points to, a broken one as
// itself), never a file's contents. It stops at the next entry once the
// call is cancelled.
std::function<void()> list(std::shared_ptr<Listing> listing, std::string path);
// The same for a path as the user typed it (FolderCalls.h's resolveTyped).
std::function<void()> listTyped(std::shared_ptr<Listing> listing, std::string typed);

} // namespace folders
