// SPDX-License-Identifier: MIT
#pragma once

#include "FileIo.h"

#include <string>
#include <string_view>

#include <sys/stat.h>

// Saves new bytes under a name so that a save that fails at any step leaves
// the old file byte for byte as it was, and one that succeeds leaves exactly
// the new bytes.
//
// Where nothing else that a user can see changes by it, the new text goes to
// a new file that then takes the old one's place: the old file is a regular
// file with one link, and its owner, group, mode, ACL and extended attributes
// all carry over to the new file. Otherwise (a hard link, another user's
// file, a folder that takes no new file, a file that cannot be renamed over)
// the text is written into the existing file, keeping the old bytes it
// covers so that a failed write can be undone. A FIFO or a device is written
// directly, and never waited on for ever.
//
// Not QSaveFile: it reports no errno, does not keep the owner, ACL or
// extended attributes, and would replace a FIFO or a hard link with a new file.
class FileSaver
{
public:
    // Finds the file through symbolic links, as opening it would (a dangling
    // link names the file to create), and opens it or prepares its creation,
    // so that what the user's permissions decide fails here, before anything
    // is written. Throws std::system_error.
    explicit FileSaver(const std::string &path);
    ~FileSaver();
    FileSaver(const FileSaver &) = delete;
    FileSaver &operator=(const FileSaver &) = delete;

    // Makes `bytes` the file's whole content. Throws std::system_error.
    void save(std::string_view bytes);

private:
    enum class Kind {
        Unnamed, // a new file with no name yet (O_TMPFILE), named when complete
        Created, // a new file made under its name, removed again if the save fails
        Regular, // an existing regular file
        Stream,  // a FIFO or a device
    };

    void locate(const std::string &path);
    void openNew();
    void openRegular();
    void openStream();

    void saveNew(std::string_view bytes);
    bool replace(std::string_view bytes);
    void writeInPlace(std::string_view bytes);
    int carryOver(int fd) const;
    int syncFolder() const;
    void unlinkName(const std::string &name) const;

    fileio::UniqueFd m_folder; // the folder that holds the file (O_PATH)
    std::string m_name;        // the file's name in m_folder
    struct stat m_old
    { };
    fileio::UniqueFd m_file;
    Kind m_kind = Kind::Created;
    bool m_readable = false; // m_file can be read, for the old bytes
    bool m_saved = false;
};
