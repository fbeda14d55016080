// SPDX-License-Identifier: MIT
#include "FolderCalls.h"

#include "gbk.h"
#include "utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folders {
namespace {

std::mutex &faultMutex()
{
    static std::mutex mutex;
    return mutex;
}

Fault &installedFault()
{
    static Fault fault;
    return fault;
}

// The step's fault, if any: sets errno and returns true.
bool injected(Step step)
{
    Fault fault;
    {
        // The lock covers only the copy. The fault runs after it is released, so one that blocks,
        // or itself calls setFaultForTests, does not deadlock on this non-recursive mutex.
        const std::lock_guard lock(faultMutex());
        fault = installedFault();
    }
    const int error = fault ? fault(step) : 0;
    if (error == 0)
        return false;
    errno = error;
    return true;
}

bool exists(const std::string &path)
{
    struct stat st
    { };
    // lstat looks at the name itself, so a broken link counts as existing. Any failure, a denied
    // folder included, reads as absent.
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string strictGbk(const std::string &text)
{
    const std::optional<std::u16string> units = utf8::toUtf16(text);
    if (!units)
        return {};
    std::string bytes;
    for (const char16_t unit : *units) {
        if (unit < 0x80) {
            bytes.push_back(char(unit));
            continue;
        }
        // Only a two-byte code outside the user-defined areas that decodes
        // back to the same character: no four-byte forms, no euro byte.
        if (unit >= 0xE000 && unit <= 0xF8FF)
            return {};
        const std::string code = gbk::encode(std::u16string_view(&unit, 1));
        // A code of any length but two gives lead 0, which the range test below rejects together
        // with bad lead bytes.
        const auto lead = static_cast<unsigned char>(code.size() == 2 ? code[0] : 0);
        const auto trail = static_cast<unsigned char>(code.size() == 2 ? code[1] : 0);
        if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F
            || gbk::decode(code) != std::u16string(1, unit))
            return {};
        bytes += code;
    }
    return bytes;
}

std::string resolveTyped(const std::string &typed)
{
    if (typed.empty() || exists(typed))
        return typed;
    std::string resolved;
    bool changed = false;
    std::size_t start = 0;
    // Goes component by component. resolved holds the spellings already chosen, so a child is
    // looked up inside its parent's GBK name. For "/a/b" the first part is empty and adds nothing;
    // the later turns add "/a", then "/b".
    for (;;) {
        const std::size_t slash = typed.find('/', start);
        const std::string part =
                typed.substr(start, slash == std::string::npos ? slash : slash - start);
        if (start > 0)
            resolved.push_back('/');
        std::string gbkName;
        if (!part.empty() && part != "." && part != ".." && !exists(resolved + part))
            gbkName = strictGbk(part);
        // An ASCII part has the same bytes in GBK, so comparing first saves a second lookup.
        if (!gbkName.empty() && gbkName != part && exists(resolved + gbkName)) {
            resolved += gbkName;
            changed = true;
        } else {
            resolved += part;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return changed ? resolved : typed;
}

std::function<Lookup()> lookUp(std::string typed)
{
    return [typed = std::move(typed)] {
        struct stat st
        { };
        Lookup found;
        found.path = resolveTyped(typed);
        found.exists = ::lstat(found.path.c_str(), &st) == 0;
        found.error = found.exists ? 0 : errno;
        // stat follows links where the lstat above did not: a broken link gives exists true,
        // folder false and error 0.
        found.folder = found.exists && ::stat(found.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return found;
    };
}

std::function<Made()> makeFolder(std::string folder, std::string base)
{
    return [folder = std::move(folder), base = std::move(base)] {
        Made made {0, base};
        // mkdir itself is the test for a free name, so nothing can slip in between a check and the
        // making. With "New" and "New (2)" present, the third try makes "New (3)". An error other
        // than EEXIST ends the loop with the name last tried.
        for (int i = 2;; ++i) {
            if (::mkdir((folder + '/' + made.name).c_str(), 0777) == 0)
                return made;
            if (errno != EEXIST) {
                made.error = errno;
                return made;
            }
            made.name = base + " (" + std::to_string(i) + ')';
        }
    };
}

namespace {

Renamed renamed(const std::string &folder, const std::string &from, const std::string &to)
{
    const std::string target = folder + '/' + to;
    // A name that reads as the new one (its GBK twin) would show twice.
    if (exists(resolveTyped(target)))
        return {Renamed::Taken, EEXIST};
    int result = -1;
    // An injected fault leaves result at -1 with errno set, so it takes the same path below as a
    // failed system call.
    if (!injected(Step::Rename))
        result = ::renameat2(AT_FDCWD, (folder + '/' + from).c_str(), AT_FDCWD, target.c_str(),
                             RENAME_NOREPLACE);
    if (result == 0)
        return {Renamed::Done, 0};
    const int error = errno;
    if (error == EEXIST)
        return {Renamed::Taken, error};
    // renameat2 gives EINVAL where the file system does not support the flag, and ENOSYS where the
    // kernel lacks the call.
    if (error == EINVAL || error == ENOSYS)
        return {Renamed::NoRefuse, error};
    return {Renamed::Failed, error};
}

} // namespace

std::function<Renamed()> rename(std::string folder, std::string from, std::string to)
{
    return [folder = std::move(folder), from = std::move(from), to = std::move(to)] {
        return renamed(folder, from, to);
    };
}

void setFaultForTests(Fault fault)
{
    // A call that has already copied the old fault in injected may still run it after this
    // returns.
    const std::lock_guard lock(faultMutex());
    installedFault() = std::move(fault);
}

} // namespace folders
