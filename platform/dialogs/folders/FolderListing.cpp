// SPDX-License-Identifier: MIT
#include "FolderListing.h"

#include "Call.h"
#include "FolderCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace folders {
namespace {

// Entries handed over at a time: small enough that the first ones show at
// once, large enough that the lock is rarely taken.
constexpr std::size_t HandOver = 256;

} // namespace

Listing::Kind Listing::kind() const
{
    const std::lock_guard lock(m_mutex);
    return m_kind;
}

bool Listing::finished() const
{
    const std::lock_guard lock(m_mutex);
    return m_finished;
}

std::vector<Item> Listing::take(std::size_t most)
{
    const std::lock_guard lock(m_mutex);
    std::vector<Item> taken;
    // m_taken never passes m_items.size(), so this cannot wrap. Advancing an index spares shifting
    // the rest: with 600 waiting, takes of 256 give 256, 256 and 88, and only the last one clears
    // the vector.
    const std::size_t left = m_items.size() - m_taken;
    const std::size_t count = left < most ? left : most;
    taken.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        taken.push_back(std::move(m_items[m_taken + i]));
    m_taken += count;
    if (m_taken == m_items.size()) {
        m_items.clear();
        m_taken = 0;
    }
    return taken;
}

bool Listing::waitFor(std::size_t count, std::chrono::milliseconds patience) const
{
    std::unique_lock lock(m_mutex);
    // wait_for gives up the mutex while it sleeps, so the reading thread can add. A count of 0
    // returns at once; after a timeout the result is whatever the condition then gives.
    return m_changed.wait_for(lock, patience,
                              [&] { return m_finished || m_items.size() - m_taken >= count; });
}

bool Listing::ready() const
{
    const std::lock_guard lock(m_mutex);
    return m_finished || m_items.size() > m_taken;
}

void Listing::setKind(Kind kind)
{
    // No one is notified here, because waitFor's condition does not look at the kind.
    const std::lock_guard lock(m_mutex);
    m_kind = kind;
}

void Listing::add(std::vector<Item> &items)
{
    {
        const std::lock_guard lock(m_mutex);
        for (Item &item : items)
            m_items.push_back(std::move(item));
        items.clear();
        m_changed.notify_all();
    }
    // Called once the lock is released, so a GUI thread that asks at once does not have to wait
    // for this mutex.
    work::wake();
}

void Listing::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    work::wake();
}

namespace {

void read(Listing *listing, const std::string &path)
{
    struct stat st
    { };
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        listing->setKind(Listing::Kind::NotFolder);
        return;
    }
    // Set before opendir, so a folder that cannot be opened still counts as Folder.
    listing->setKind(Listing::Kind::Folder);
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return; // a folder that may not be read shows empty
    const int fd = ::dirfd(dir);
    std::vector<Item> batch;
    batch.reserve(HandOver);
    while (const dirent *entry = ::readdir(dir)) {
        // Checked once per entry, so a readdir or fstatat that hangs must return before a cancel
        // is seen.
        if (work::cancelled())
            break;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // First the link's target, then the link itself. An entry deleted since readdir fails both
        // and is left out.
        if (::fstatat(fd, entry->d_name, &st, 0) != 0
            && ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        batch.push_back({std::string(name), S_ISDIR(st.st_mode), std::int64_t(st.st_size),
                         std::int64_t(st.st_mtim.tv_sec)});
        if (batch.size() == HandOver)
            listing->add(batch);
    }
    ::closedir(dir);
    // Hands over the last partial batch, after a cancel too: 300 entries arrive as 256 and 44.
    listing->add(batch);
}

// Marks the listing finished however the reading ends, a throw too, so
// that no one waits for more.
class Finishing
{
public:
    explicit Finishing(Listing &listing) : m_listing(listing) { }
    ~Finishing() { m_listing.finish(); }
    Finishing(const Finishing &) = delete;
    Finishing &operator=(const Finishing &) = delete;

private:
    Listing &m_listing;
};

} // namespace

std::function<void()> list(std::shared_ptr<Listing> listing, std::string path)
{
    return [listing = std::move(listing), path = std::move(path)] {
        // Built before the reading, so its destructor calls finish after the last add: whoever
        // sees finished() true finds all that was read already in the listing.
        const Finishing finishing(*listing);
        read(listing.get(), path);
    };
}

std::function<void()> listTyped(std::shared_ptr<Listing> listing, std::string typed)
{
    return [listing = std::move(listing), typed = std::move(typed)] {
        const Finishing finishing(*listing);
        // resolveTyped runs after finishing is built, so a throw from it ends the listing as well.
        read(listing.get(), resolveTyped(typed));
    };
}

} // namespace folders
