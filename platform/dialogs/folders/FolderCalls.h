// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

// The file dialog's calls on the file system other than listing: looking up
// a typed name, making a folder, renaming an entry. Each is made here as the
// work of a work::Call, on paths as bytes, so that none runs Qt.
namespace folders {

// The file a name the user typed stands for. Typed names are UTF-8, the
// system's convention; where a component so written does not exist in its
// folder but its GBK spelling does, the GBK one is taken. A name that
// exists as typed, or one whose parts cannot be found either way, comes back
// as it was typed.
std::string resolveTyped(const std::string &typed);

// The strict GBK bytes of UTF-8 `text` when every character of it is ASCII
// or a two-byte GBK code (no user-defined area); empty otherwise.
std::string strictGbk(const std::string &text);

// What a typed path names.
struct Lookup
{
    std::string path;    // as resolved
    bool exists = false; // the name itself, a broken link too
    bool folder = false; // a folder, or a link to one
    int error = 0;       // why the name was not found: errno, or 0
};
std::function<Lookup()> lookUp(std::string typed);

// A new folder in `folder`: `base`, else "`base` (2)" and so on, the first
// name free.
struct Made
{
    int error = 0; // errno, or 0
    std::string name;
};
std::function<Made()> makeFolder(std::string folder, std::string base);

// Renames `from` to `to` in `folder`, never over an entry: one that
// appears between the check and the rename stays, and the rename fails.
struct Renamed
{
    enum Result {
        Done,
        Taken,    // an entry has that name, or one that reads as it in GBK
        NoRefuse, // the file system cannot rename without replacing
        Failed,   // error says why
    };
    Result result = Failed;
    int error = 0;
};
std::function<Renamed()> rename(std::string folder, std::string from, std::string to);

// The calls' steps a test can make fail, or act in the moment before.
enum class Step {
    Rename, // the rename itself, after the check that the name is free
};
// Runs on the call's thread before the step's system call: an errno to
// fail with, or 0 to let it run. Empty for none.
using Fault = std::function<int(Step)>;
void setFaultForTests(Fault fault);

} // namespace folders
