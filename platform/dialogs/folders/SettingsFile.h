// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// The file Qt's dialogs keep their settings in, read and written as bytes
// on a call's thread: no Qt. It is only ever opened when it is a regular
// file (a link to one is followed, as Qt follows it), without waiting: a
// FIFO or a device put in its place is never opened for writing, never
// read, and never blocks.
namespace folders {

// Why the settings file was not used: errno, or NotRegular.
constexpr int NotRegular = -1;

struct SettingsRead
{
    int error = 0; // 0, errno, or NotRegular
    std::string bytes;
};
SettingsRead readSettings(const std::string &path);

// `ini` with `line` ("key=value", as Qt writes it) as the key `key` of
// `section`, in place of the key's old lines, else at the end of the
// section, else in a section added at the end.
std::string withIniLine(std::string_view ini, std::string_view section, std::string_view key,
                        std::string_view line);

// Puts `line` into the settings file at `path` as withIniLine() does, on the
// file as it is now (missing, it is made): a new file beside it, synced and
// renamed over it, so that a cut-off write leaves the old one whole.
// Returns 0, errno, or NotRegular.
int writeSettingsLine(const std::string &path, const std::string &section, const std::string &key,
                      const std::string &line);

// The order of the writes made with one Turns: each waits until those made
// before it have ended, so that the last one asked for is the one left.
struct Turns
{
    std::mutex mutex;
    std::condition_variable next;
    std::uint64_t issued = 0;
    std::uint64_t serving = 0;
};

// The work of a call that reads the settings file.
std::function<SettingsRead()> readSettingsCall(std::string path);
// The work of a call that writes `line` as writeSettingsLine() does, in its
// turn: its place is taken when this is called.
std::function<int()> writeSettingsCall(std::shared_ptr<Turns> turns, std::string path,
                                       std::string section, std::string key, std::string line);

} // namespace folders
