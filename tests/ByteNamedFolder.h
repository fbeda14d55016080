// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

// A temporary folder for entries named by raw bytes (GBK, or not text at
// all), made at test time. QTemporaryDir cannot remove such names (Qt reads
// them as U+FFFD), so this one removes its tree by the bytes.
class ByteNamedFolder
{
public:
    ByteNamedFolder()
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/penlark-names-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            qFatal("cannot make a temporary folder");
        m_path = pattern;
    }
    ~ByteNamedFolder()
    {
        ::nftw(
                m_path.constData(),
                [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); },
                16, FTW_DEPTH | FTW_PHYS);
    }
    ByteNamedFolder(const ByteNamedFolder &) = delete;
    ByteNamedFolder &operator=(const ByteNamedFolder &) = delete;

    // The folder's path, or an entry's under it, as bytes.
    QByteArray path(const QByteArray &entry = {}) const
    {
        return entry.isEmpty() ? m_path : m_path + '/' + entry;
    }

    void makeFolder(const QByteArray &entry) const
    {
        if (::mkdir(path(entry).constData(), 0755) != 0)
            qFatal("cannot make folder %s", path(entry).constData());
    }

    void write(const QByteArray &entry, const QByteArray &bytes) const
    {
        const int fd = ::open(path(entry).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size())
            qFatal("cannot write %s", path(entry).constData());
        ::close(fd);
    }

    QByteArray read(const QByteArray &entry) const
    {
        QFile file;
        const int fd = ::open(path(entry).constData(), O_RDONLY);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle))
            return "<unreadable>";
        return file.readAll();
    }

    // The names in the folder (or in `entry` under it), as bytes, sorted.
    QList<QByteArray> names(const QByteArray &entry = {}) const
    {
        QList<QByteArray> found;
        if (DIR *dir = ::opendir(path(entry).constData())) {
            while (const dirent *item = ::readdir(dir)) {
                const QByteArray name(item->d_name);
                if (name != "." && name != "..")
                    found.append(name);
            }
            ::closedir(dir);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    QByteArray m_path;
};
