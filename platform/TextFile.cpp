// SPDX-License-Identifier: MIT
#include "TextFile.h"

#include "SysUtils.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t WriteChunk = 64 * 1024;

class FdSource : public ByteSource
{
public:
    FdSource(int fd, QString fileName) : m_fd(fd), m_fileName(std::move(fileName)) { }

    std::size_t read(char *buffer, std::size_t size) override
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, size);
            if (n >= 0)
                return std::size_t(n);
            if (errno != EINTR)
                throw TextFile::systemError(errno, m_fileName);
        }
    }

private:
    int m_fd;
    QString m_fileName;
};

} // namespace

struct TextFile::Impl
{
    QString fileName;
    int fd = -1;
    std::unique_ptr<FdSource> source;
    std::unique_ptr<LineReader> reader;
    std::string buffer;
    QByteArray tempPath;   // the new file while writing, empty when writing in place
    QByteArray targetPath; // what the new file replaces

    [[noreturn]] void fail(int errnum) { throw TextFile::systemError(errnum, fileName); }

    void flush()
    {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            done += std::size_t(n);
        }
        buffer.clear();
    }

    // Closes the file, and removes a new file that did not take the old one's place.
    void discard()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!tempPath.isEmpty())
            ::unlink(tempPath.constData());
        tempPath.clear();
        reader.reset();
        source.reset();
        buffer.clear();
    }
};

TextFile::TextFile() : d(std::make_unique<Impl>()) { }

TextFile::~TextFile()
{
    d->discard();
}

void TextFile::AssignFile(const QString &fileName)
{
    d->discard();
    d->fileName = fileName;
}

EInOutError TextFile::systemError(int errnum, const QString &fileName)
{
    switch (errnum) {
    case ENOENT:
        // A missing file in an existing folder, or a missing folder on the way.
        return EInOutError(QFileInfo(QFileInfo(fileName).absolutePath()).isDir() ? 2 : 3);
    case ENOTDIR:
    case ENAMETOOLONG:
        return EInOutError(3);
    case EMFILE:
    case ENFILE:
        return EInOutError(4);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
        return EInOutError(5);
    case ENOSPC:
    case EDQUOT:
        return EInOutError(101);
    default:
        // The system's own number, even where it equals one of the codes above.
        return EInOutError(errnum, QStringLiteral("I/O error %1").arg(errnum));
    }
}

void TextFile::Reset()
{
    d->discard();
    const QByteArray path = QFile::encodeName(d->fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        d->fail(errno);
    struct stat st
    { };
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        d->fail(EISDIR);
    }
    d->fd = fd;
    d->source = std::make_unique<FdSource>(fd, d->fileName);
    d->reader = std::make_unique<LineReader>(*d->source);
}

bool TextFile::ReadLn(std::string &line, std::size_t maxBytes, const QString &tooLong)
{
    switch (d->reader->readLine(line, maxBytes)) {
    case LineReader::Result::Line:
        return true;
    case LineReader::Result::End:
        return false;
    case LineReader::Result::TooLong:
        break;
    }
    throw Exception(tooLong);
}

void TextFile::Rewrite()
{
    d->discard();
    const QByteArray path = QFile::encodeName(d->fileName);

    struct stat st
    { };
    const bool exists = ::stat(path.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        d->fail(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a FIFO is written directly and never renamed over.
        d->fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (d->fd < 0)
            d->fail(errno);
        return;
    }

    // Through a symbolic link to the file it names.
    char resolved[PATH_MAX];
    d->targetPath = exists && ::realpath(path.constData(), resolved) ? QByteArray(resolved) : path;

    const QByteArray folder =
            QFile::encodeName(QFileInfo(QFile::decodeName(d->targetPath)).absolutePath());
    QByteArray temp = folder + "/.penlark-save-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) {
        d->fd = fd;
        d->tempPath = temp;
        if (exists) {
            ::fchmod(fd, st.st_mode & 07777);
            if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
                // Not ours to give away: the new file keeps our ownership.
            }
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
        return;
    }
    const int tempError = errno;
    if (exists) {
        // The folder takes no new file; the file itself may still be writable.
        d->fd = ::open(d->targetPath.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (d->fd < 0)
            d->fail(errno);
        return;
    }
    // Name the error for the file the user chose, not for our new one.
    const int fdTarget = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fdTarget < 0)
        d->fail(errno);
    ::close(fdTarget);
    ::unlink(path.constData());
    d->fail(tempError);
}

void TextFile::WriteLn(std::string_view line)
{
    appendLineBytes(d->buffer, line);
    if (d->buffer.size() >= WriteChunk)
        d->flush();
}

void TextFile::CloseFile()
{
    if (d->fd < 0)
        return;
    if (!d->source) {
        d->flush();
        if (!d->tempPath.isEmpty() && ::fsync(d->fd) != 0)
            d->fail(errno);
    }
    const int fd = d->fd;
    d->fd = -1;
    if (::close(fd) != 0 && !d->source)
        d->fail(errno);
    if (!d->tempPath.isEmpty()) {
        if (::rename(d->tempPath.constData(), d->targetPath.constData()) != 0)
            d->fail(errno);
        d->tempPath.clear();
    }
    d->reader.reset();
    d->source.reset();
}
