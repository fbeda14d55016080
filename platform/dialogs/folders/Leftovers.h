// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

// What the file dialog's settings leave on disk while a run uses them, and
// the tidying of what a killed run left: its private folder and the
// temporary file of a settings write cut off. Each run's things carry its
// process id, and its private folder is locked (flock) for as long as the
// run lives, so that the next run tells a live run's from a killed one's.
// Only names this program makes are touched, only the user's own (checked
// with lstat and fstat, no link followed), never a running Penlark's.
// Bytes and system calls only: no Qt.
namespace folders {

// The private folder's names: "penlark-settings-<pid>-XXXXXX" (an earlier
// Penlark named it "penlark-settings-XXXXXX").
constexpr const char *RunFolderPrefix = "penlark-settings-";

// A private folder (0700) for this run in `parent`, locked until the
// process ends; its path, or empty with errno set.
std::string makeRunFolder(const std::string &parent);
// Removes this run's folder and the copies in it, at the program's end.
void removeRunFolder(const std::string &folder);

// The template for a settings write's temporary file beside `target`:
// "<target>.penlark-<pid>-XXXXXX", for mkostemp.
std::string temporaryTemplate(const std::string &target);

// Removes what killed runs of this program left: their private folders in
// `parent`, and beside the settings file `settings` their temporary files
// and the lock they held. A folder an earlier Penlark made, which records
// no process, goes only while no other run of this program lives.
void tidyLeftovers(const std::string &parent, const std::string &settings);
std::function<void()> tidyLeftoversCall(std::string parent, std::string settings);

} // namespace folders
