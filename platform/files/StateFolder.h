// SPDX-License-Identifier: MIT
#pragma once

#include "FileIo.h"

#include <functional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>

// The user's state folder, $XDG_STATE_HOME/penlark/ (~/.local/state/penlark/
// where that is not set): what the program keeps between runs that is
// neither a setting nor the user's own file, such as the note of a save in
// progress. Only the user may enter it (0700) and read its files (0600).
namespace statefolder {

// Its path; empty where no home folder can be found.
std::string path();

// Opens the folder, made with the folders above it where missing. The
// folder itself is opened without following a symbolic link, and must be a
// folder the user owns: else -1 with ENOTDIR (a link, or not a folder) or
// EPERM (another user's). A group or others who may enter it
// lose that right.
fileio::UniqueFd open();

// Makes `bytes` the whole content of the file `name` in `folder`: written
// to a new file, synced, renamed over the name, and the folder synced, so
// that the name holds the old content or the new one at any instant. Not
// durable, it skips both syncs: a killed program still leaves it whole, a
// power cut may not. The file is locked (flock) before it has its name, and
// the descriptor returned holds the lock for as long as the caller keeps
// it. -1 with errno where it fails; a failed sync after the rename removes
// the name.
fileio::UniqueFd writeFile(int folder, const std::string &name, std::string_view bytes,
                           bool durable);

// Whether two stats are of one file.
bool sameFile(const struct stat &a, const struct stat &b);

// Opens `name` in `folder` and locks it (flock `how`: LOCK_SH or LOCK_EX,
// with LOCK_NB not to wait), then confirms that the name still leads to the
// file locked: a file renamed over the name between the open and the lock
// (its writer's new version, locked by that writer) is opened and locked in
// turn. Only a regular file the user owns, not through a link. The
// descriptor holds the lock; `st` gets the file's stat. -1 with errno where
// it fails: EWOULDBLOCK where another holds the lock, EPERM where it is not
// the user's own regular file, ELOOP for a link, ESTALE where the name kept
// leading elsewhere. Every reader of the state folder takes its files so.
fileio::UniqueFd lockNamed(int folder, const std::string &name, int how, struct stat *st = nullptr,
                           int flags = O_RDONLY);

// Runs in lockNamed between the open and the lock, with the name: a test
// renames another file over it there. Empty for none.
void setLockHookForTests(std::function<void(const std::string &name)> hook);

// Reads the whole of `name` in `folder`: a regular file the user owns, not
// through a link, of at most `maxBytes`. 0, or -1 with errno (EFBIG when
// longer).
int readFile(int folder, const std::string &name, std::string &bytes, std::size_t maxBytes);

// Removes `name` from `folder`: 0, or -1 with errno.
int removeFile(int folder, const std::string &name);

// Fsync of a folder opened with `opened` (O_PATH will do); a folder the
// user may not read is left to the system's own write-back.
int syncFolder(int opened, fileio::Step step);

// Removes what writeFile left in `folder` when it was cut off: temporary
// files whose writer holds no lock on them any more, and only where they
// are still such a file: named as writeFile names them, a regular file of
// the user's with no other name, as lockNamed finds it. A link, another
// user's file or a hard link to a file elsewhere under such a name stays.
void removeAbandoned(int folder);

} // namespace statefolder
