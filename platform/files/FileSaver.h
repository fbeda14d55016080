// SPDX-License-Identifier: MIT
#pragma once

#include "FileIo.h"
#include "SaveJournal.h"

#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

// Saves new bytes under a name so that a save that fails at any step leaves
// the old file byte for byte as it was, and one that succeeds leaves exactly
// the new bytes.
//
// The system decides every access, as for the user's own open(2) of the
// name: it follows the links and applies its protections in sticky folders
// (fs.protected_symlinks, _regular, _fifos), because an existing file is
// opened with O_CREAT and without O_NOFOLLOW. Everything after that is
// decided from the opened descriptor: its type, device, inode and links. A
// dangling link's target is made by that open, and removed again should the
// save fail.
//
// Where nothing else that a user can see changes by it, the new text goes to
// a new file that then takes the old one's place: the old file is a regular
// file named directly (not through a link), with one link, on the folder's
// mount and mounted nowhere else, in a folder that can remove names, and its
// owner, group, mode, ACL, extended attributes, inode flags and project all
// carry over to the new file. Otherwise the text is written into the
// existing file, after keeping the whole old text in the save journal, one
// file in the state folder holding the old bytes and a note of the save
// after them, synced and named before the file changes, so that a failed
// write can be undone and a save cut off at any instant (a kill, a crash, a
// power cut) never costs the old text; the next start finishes what it
// left (SaveJournal). Where the state folder takes no journal, the old
// text goes to a synced copy beside the file, which no note explains. A
// restore that fails too throws Damaged, naming the journal or the copy. A
// save by a new file notes its temporary name and the new file's inode in
// the state folder, unsynced, so that a kill leaves nothing unexplained
// beside the file, and a start removes only what that save made.
// Writing in place never follows a new file that
// found no room on a file system that copies on write (btrfs, bcachefs, ZFS,
// XFS, and any not known to overwrite in place): overwriting needs fresh
// blocks there as well. A FIFO or a device is written directly, and is never
// waited on for ever.
//
// Extended attributes the user cannot list (trusted.*, and security.* other
// than what the system sets itself) cannot be carried over to a new file; a
// file that has them keeps them only when written in place, which happens
// for another user's file but not for the user's own.
//
// Not QSaveFile: it reports no errno, does not keep the owner, ACL or
// extended attributes, and would replace a FIFO or a hard link with a new file.
class FileSaver
{
public:
    // Opens the file the name leads to, or prepares its creation, so that
    // what the user's permissions decide fails here, before anything is
    // written. Throws std::system_error.
    explicit FileSaver(const std::string &path);
    ~FileSaver();
    FileSaver(const FileSaver &) = delete;
    FileSaver &operator=(const FileSaver &) = delete;

    // Makes `bytes` the file's whole content. Throws std::system_error, or
    // Damaged where the old text could not be put back.
    void save(std::string_view bytes);

    // Where the file is to be written in place and the state folder takes
    // no journal (none can be made or opened): the path of the copy beside
    // the file that will hold its old text while it is written, the only
    // trace a cut-off save then leaves. Empty otherwise.
    const std::string &copyWithoutJournal() const { return m_besidePath; }

    // A write in place failed and so did putting the old bytes back: the
    // file may be damaged. `kept` names a file holding the whole old text,
    // or is empty where none could be made.
    class Damaged : public std::system_error
    {
    public:
        Damaged(int errnum, std::string kept)
            : std::system_error(errnum, std::generic_category()), m_kept(std::move(kept))
        { }
        const std::string &kept() const { return m_kept; }

    private:
        std::string m_kept;
    };

private:
    enum class Kind {
        Unnamed, // a new file with no name yet (O_TMPFILE), named when complete
        Created, // a new file made under its name, removed again if the save fails
        Regular, // an existing regular file
        Stream,  // a FIFO or a device
    };

    void openFolder(const std::string &path);
    void openNew();
    void createNamed();
    void openExisting(int access, const struct stat &probe);
    void openStream(const struct stat &probe);
    void nameCopyWithoutJournal();

    // The copy of the old text kept while the file is written in place.
    struct Kept
    {
        fileio::UniqueFd file;
        fileio::UniqueFd folder;
        std::string name;
        std::string path;
    };
    // A folder, its path, and a name in it.
    struct Place
    {
        fileio::UniqueFd folder;
        std::string path;
        std::string name;
    };

    void saveNew(std::string_view bytes);
    bool mayReplace() const;
    bool replace(std::string_view bytes, bool unnamed);
    void writeInPlace(std::string_view bytes);
    int carryOver(int fd) const;
    int syncFolder() const;
    int openFolderToSync(fileio::UniqueFd &folder) const;
    static int syncOpenedFolder(const fileio::UniqueFd &folder);
    void unlinkName(const std::string &name) const;
    std::string folderPath() const;
    Place placeOfFile() const;
    Kept keepOld(int fd, std::size_t oldSize, std::string_view bytes, savejournal::Writer &note);
    void removeKept(Kept &kept, savejournal::Writer &note) const;
    void removeMadeThroughLink() const;

    std::string m_path;        // as given
    fileio::UniqueFd m_folder; // the folder that holds the name (O_PATH)
    std::string m_name;        // the name in m_folder
    struct stat m_old
    { };
    fileio::UniqueFd m_file;
    Kind m_kind = Kind::Created;
    bool m_throughLink = false;     // the name is a symbolic link to the file
    bool m_madeThroughLink = false; // the file is a dangling link's, made empty by the open
    bool m_readable = false;        // m_file can be read, for the old bytes
    bool m_saved = false;
    std::string m_besideName; // the copy without a journal, named before the save
    std::string m_besidePath;
};
