// SPDX-License-Identifier: MIT
#include "RecoveryCopies.h"

#include "ContentHash.h"
#include "StateFolder.h"
#include "gbk.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace fileio;

namespace recoverycopies {
namespace {

constexpr std::string_view Prefix = "recovery-";
constexpr std::string_view SessionPrefix = "session-";
constexpr std::string_view Magic = "Penlark recovery copy 1\n";
// A copy holds at most a full editing area: 65,536 characters of at most
// four bytes, and their line breaks. Anything longer is not one of ours.
constexpr std::size_t MaxBytes = 65536 * 6 + 4096;
// A header holds a file's name of at most PATH_MAX bytes in hexadecimal.
constexpr std::size_t MaxHeader = 16384;

struct Encoded
{
    std::string body;
    std::uint64_t characters = 0;
};

// The text as Save writes it, and its characters, line breaks not counted.
Encoded encode(const std::u16string &text)
{
    Encoded out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(u'\n', start), text.size());
        const std::u16string_view line(text.data() + start, end - start);
        out.body += gbk::encode(line);
        out.body += "\r\n";
        for (const char16_t unit : line)
            out.characters += (unit & 0xFC00) != 0xDC00; // a pair counts once
        if (end == text.size())
            break;
        start = end + 1;
    }
    return out;
}

std::string header(const Snapshot &snapshot, const Encoded &encoded, const std::string &session)
{
    ContentHash hash;
    hash.add(encoded.body);
    std::string text(Magic);
    text += "written " + std::to_string(snapshot.written) + "\n";
    text += "characters " + std::to_string(encoded.characters) + "\n";
    text += "source " + hex(snapshot.source) + "\n";
    text += "length " + std::to_string(encoded.body.size()) + "\n";
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, hash.value(), 16);
    text += "xxh64 " + std::string(digits, written.ptr) + "\n";
    text += "session " + session + "\n\n";
    return text;
}

// Reads a copy's header: false where it is not a copy of ours at all. The
// body begins at `bodyStart`.
bool parseHeader(std::string_view bytes, Left &copy, std::size_t &bodyStart)
{
    if (!bytes.starts_with(Magic))
        return false;
    const std::size_t headerEnd = bytes.find("\n\n");
    if (headerEnd == std::string_view::npos)
        return false;
    std::string_view rest = bytes.substr(Magic.size(), headerEnd + 1 - Magic.size());
    int fields = 0;
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline + 1);
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos)
            return false;
        const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        bool ok = false;
        if (key == "written")
            ok = number(value, copy.written);
        else if (key == "characters")
            ok = number(value, copy.characters);
        else if (key == "source") {
            const std::optional<std::string> source = unhex(value);
            ok = source.has_value();
            copy.source = source.value_or(std::string());
        } else if (key == "length")
            ok = number(value, copy.length);
        else if (key == "xxh64")
            ok = number(value, copy.hash, 16);
        else if (key == "session") {
            // Older copies have none; they were locked themselves.
            ok = value.empty() || isRandomName(value, SessionPrefix);
            copy.session = value;
            --fields;
        }
        if (!ok)
            return false;
        ++fields;
    }
    if (fields != 5)
        return false;
    bodyStart = headerEnd + 2;
    return true;
}

// The body as far as it is whole: whole lines only where it does not match
// its header.
void parseBody(std::string_view body, Left &copy)
{
    ContentHash check;
    check.add(body);
    copy.damaged = body.size() != copy.length || check.value() != copy.hash;
    if (copy.damaged) {
        body = body.substr(0, std::min(body.size(), copy.length));
        const std::size_t last = body.rfind("\r\n");
        body = last == std::string_view::npos ? std::string_view() : body.substr(0, last + 2);
    }
    copy.body.assign(body);
}

// Reads up to `limit` bytes of `fd` from its start; false where a read fails.
bool readUpTo(int fd, std::string &bytes, std::size_t limit)
{
    bytes.resize(limit);
    std::size_t done = 0;
    while (done < limit) {
        const ssize_t n = ::pread(fd, bytes.data() + done, limit - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return true;
}

// Whether the Penlark that wrote a copy in `session` still runs: it holds
// its session file's lock for as long as it does. A copy of no session was
// locked by its writer itself, which its own lock has told.
bool sessionRuns(int folder, const std::string &session)
{
    if (session.empty())
        return false;
    const UniqueFd file = statefolder::lockNamed(folder, session, LOCK_SH | LOCK_NB);
    return !file.valid() && (errno == EWOULDBLOCK || errno == ESTALE);
}

std::string setAsideName(int folder, const std::string &name)
{
    for (int i = 0; i < 100; ++i) {
        const std::string aside = randomName(name + ".damaged-");
        if (::renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            break;
    }
    return {};
}

} // namespace

bool enabled()
{
    const char *off = std::getenv("PENLARK_NO_RECOVERY");
    return !off || !*off || std::string_view(off) == "0";
}

const std::string &Keeper::session(int folder)
{
    if (m_session.valid())
        return m_sessionName;
    for (int i = 0; i < 100; ++i) {
        std::string name = randomName(std::string(SessionPrefix));
        struct stat st
        { };
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        // Named only once locked, so that no one finds it unlocked.
        UniqueFd file = statefolder::writeFile(folder, name, {}, false);
        if (!file.valid())
            throwErrno(errno);
        m_session = std::move(file);
        m_sessionName = std::move(name);
        return m_sessionName;
    }
    throwErrno(EEXIST);
}

std::vector<int> Keeper::carryOut(const std::vector<Order> &orders)
{
    std::vector<int> results;
    results.reserve(orders.size());
    for (const Order &order : orders) {
        try {
            switch (order.kind) {
            case Order::Write:
                write(*order.snapshot);
                break;
            case Order::Remove:
                remove();
                break;
            case Order::Keep:
                keepAndBegin();
                break;
            case Order::Discard:
                try {
                    discard(*order.left);
                } catch (const std::system_error &) { }
                break;
            }
            results.push_back(0);
        } catch (const std::system_error &e) {
            results.push_back(e.code().value());
        } catch (const std::bad_alloc &) {
            results.push_back(ENOMEM);
        }
    }
    return results;
}

void Keeper::write(const Snapshot &snapshot)
{
    const Encoded encoded = encode(snapshot.text);
    const std::lock_guard lock(m_mutex);
    const UniqueFd folder = statefolder::open();
    if (!folder.valid())
        throwErrno(errno);
    const std::string bytes = header(snapshot, encoded, session(folder.get())) + encoded.body;
    const std::string name = m_name.empty() ? randomName(std::string(Prefix)) : m_name;
    if (!statefolder::writeFile(folder.get(), name, bytes, true).valid())
        throwErrno(errno);
    m_name = name;
}

void Keeper::remove()
{
    const std::lock_guard lock(m_mutex);
    if (m_name.empty())
        return;
    const UniqueFd folder = statefolder::open();
    if (!folder.valid())
        throwErrno(errno);
    if (statefolder::removeFile(folder.get(), m_name) != 0 && errno != ENOENT)
        throwErrno(errno);
    m_name.clear();
}

void Keeper::keepAndBegin()
{
    const std::lock_guard lock(m_mutex);
    m_name.clear();
}

bool Keeper::written() const
{
    const std::lock_guard lock(m_mutex);
    return !m_name.empty();
}

Found findLeft()
{
    Found found;
    found.folder = statefolder::path();
    UniqueFd folder = statefolder::open();
    if (!folder.valid())
        return found;
    std::vector<std::string> names, sessions;
    {
        UniqueFd listing(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR *dir = listing.valid() ? ::fdopendir(listing.release()) : nullptr;
        if (!dir)
            return found;
        while (const dirent *entry = ::readdir(dir)) {
            if (isRandomName(entry->d_name, Prefix))
                names.emplace_back(entry->d_name);
            else if (isRandomName(entry->d_name, SessionPrefix))
                sessions.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    std::string bytes;
    for (const std::string &name : names) {
        // Locked by another Penlark that offers it now, or by its writer
        // where it is older than sessions: not ours to offer.
        struct stat st
        { };
        const UniqueFd file = statefolder::lockNamed(folder.get(), name, LOCK_EX | LOCK_NB, &st);
        if (!file.valid())
            continue;
        Left copy;
        copy.name = name;
        std::size_t bodyStart = 0;
        if (readUpTo(file.get(), bytes, std::min<std::size_t>(MaxHeader, st.st_size))
            && std::size_t(st.st_size) <= MaxBytes + MaxHeader
            && parseHeader(bytes, copy, bodyStart)) {
            if (!sessionRuns(folder.get(), copy.session))
                found.copies.push_back(std::move(copy));
            continue;
        }
        // Not a copy this program can read: kept under a name of its own,
        // never deleted unread.
        if (std::string aside = setAsideName(folder.get(), name); !aside.empty())
            found.setAside.push_back(std::move(aside));
    }
    // Sessions whose Penlark has ended: their copies are found without them.
    for (const std::string &name : sessions) {
        struct stat st
        { };
        if (statefolder::lockNamed(folder.get(), name, LOCK_EX | LOCK_NB, &st).valid()
            && st.st_nlink == 1)
            statefolder::removeFile(folder.get(), name);
    }
    std::sort(found.copies.begin(), found.copies.end(),
              [](const Left &a, const Left &b) { return a.written > b.written; });
    return found;
}

std::optional<Left> take(Left copy)
{
    const UniqueFd folder = statefolder::open();
    if (!folder.valid())
        return std::nullopt;
    struct stat st
    { };
    auto file = std::make_shared<UniqueFd>(
            statefolder::lockNamed(folder.get(), copy.name, LOCK_EX | LOCK_NB, &st));
    if (!file->valid())
        return std::nullopt;
    // Read again under the lock: the name may lead to another copy by now.
    std::string bytes;
    std::size_t bodyStart = 0;
    if (std::size_t(st.st_size) > MaxBytes + MaxHeader
        || !readUpTo(file->get(), bytes, std::size_t(st.st_size))
        || !parseHeader(bytes, copy, bodyStart) || sessionRuns(folder.get(), copy.session))
        return std::nullopt;
    parseBody(std::string_view(bytes).substr(bodyStart), copy);
    copy.lock = std::move(file);
    return copy;
}

void discard(const Left &copy)
{
    const UniqueFd folder = statefolder::open();
    if (!folder.valid())
        throwErrno(errno);
    // Only the file this Penlark holds the lock on: another's copy that took
    // the name since is left be.
    struct stat held
    {
    }, named {};
    if (copy.lock && copy.lock->valid() && ::fstat(copy.lock->get(), &held) == 0
        && ::fstatat(folder.get(), copy.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && statefolder::sameFile(held, named)
        && statefolder::removeFile(folder.get(), copy.name) != 0 && errno != ENOENT)
        throwErrno(errno);
}

std::vector<std::string> lines(const std::string &body)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(body.substr(start));
            break;
        }
        out.push_back(body.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

} // namespace recoverycopies
