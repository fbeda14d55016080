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
constexpr std::string_view Magic = "Penlark recovery copy 1\n";
// A copy holds at most a full editing area: 65,536 characters of at most
// four bytes, and their line breaks. Anything longer is not one of ours.
constexpr std::size_t MaxBytes = 65536 * 6 + 4096;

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

std::string header(const Snapshot &snapshot, const Encoded &encoded)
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
    text += "xxh64 " + std::string(digits, written.ptr) + "\n\n";
    return text;
}

// Reads a copy's header and as much of its body as is whole; false where
// it is not a copy of ours at all.
bool parse(std::string_view bytes, Left &copy)
{
    if (!bytes.starts_with(Magic))
        return false;
    const std::size_t headerEnd = bytes.find("\n\n");
    if (headerEnd == std::string_view::npos)
        return false;
    std::string_view rest = bytes.substr(Magic.size(), headerEnd + 1 - Magic.size());
    std::size_t length = 0;
    std::uint64_t hash = 0;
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
            ok = number(value, length);
        else if (key == "xxh64")
            ok = number(value, hash, 16);
        if (!ok)
            return false;
        ++fields;
    }
    if (fields != 5)
        return false;
    std::string_view body = bytes.substr(headerEnd + 2);
    ContentHash check;
    check.add(body);
    copy.damaged = body.size() != length || check.value() != hash;
    if (copy.damaged) {
        // As far as it reads: whole lines only.
        body = body.substr(0, std::min(body.size(), length));
        const std::size_t last = body.rfind("\r\n");
        body = last == std::string_view::npos ? std::string_view() : body.substr(0, last + 2);
    }
    copy.body.assign(body);
    return true;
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
    return !off || !*off;
}

void Keeper::write(const Snapshot &snapshot)
{
    const Encoded encoded = encode(snapshot.text);
    const std::string bytes = header(snapshot, encoded) + encoded.body;
    const std::lock_guard lock(m_mutex);
    const UniqueFd folder = statefolder::open();
    if (!folder.valid())
        throwErrno(errno);
    const std::string name = m_name.empty() ? randomName(std::string(Prefix)) : m_name;
    UniqueFd written = statefolder::writeFile(folder.get(), name, bytes, true);
    if (!written.valid())
        throwErrno(errno);
    m_name = name;
    m_lock = std::move(written);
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
    m_lock.close();
}

void Keeper::keepAndBegin()
{
    const std::lock_guard lock(m_mutex);
    if (m_lock.valid())
        m_kept.push_back(std::move(m_lock));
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
    std::vector<std::string> names;
    {
        UniqueFd listing(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        DIR *dir = listing.valid() ? ::fdopendir(listing.release()) : nullptr;
        if (!dir)
            return found;
        while (const dirent *entry = ::readdir(dir)) {
            if (isRandomName(entry->d_name, Prefix))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    for (const std::string &name : names) {
        auto file = std::make_shared<UniqueFd>(::openat(
                folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file->valid())
            continue;
        // Its writer still runs (or another Penlark offers it now).
        if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat st
        { };
        if (::fstat(file->get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        std::string bytes;
        bool readable = std::size_t(st.st_size) <= MaxBytes;
        if (readable) {
            bytes.resize(std::size_t(st.st_size));
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n =
                        ::pread(file->get(), bytes.data() + done, bytes.size() - done, off_t(done));
                if (n <= 0) {
                    readable = n == 0;
                    break;
                }
                done += std::size_t(n);
            }
            bytes.resize(done);
        }
        Left copy;
        copy.name = name;
        copy.lock = file;
        if (readable && parse(bytes, copy)) {
            found.copies.push_back(std::move(copy));
            continue;
        }
        // Not a copy this program can read: kept under a name of its own,
        // never deleted unread.
        if (std::string aside = setAsideName(folder.get(), name); !aside.empty())
            found.setAside.push_back(std::move(aside));
    }
    std::sort(found.copies.begin(), found.copies.end(),
              [](const Left &a, const Left &b) { return a.written > b.written; });
    return found;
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
        && held.st_ino == named.st_ino && held.st_dev == named.st_dev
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
