// SPDX-License-Identifier: MIT
#include "TextFile.h"

#include "FileNames.h"
#include "FileSaver.h"
#include "SysUtils.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Reads a file, waiting on a FIFO, a terminal or a device that has nothing to
// give for at most fileio::StallTimeout. A FIFO that nobody writes yet gets
// that long for a writer to come, and reads as empty if none does.
class FdSource : public ByteSource
{
public:
    FdSource(int fd, bool fifo, QString fileName)
        : m_fd(fd), m_awaitWriter(fifo), m_fileName(std::move(fileName))
    { }

    std::size_t read(char *buffer, std::size_t size) override
    {
        for (;;) {
            const ssize_t n =
                    fileio::call(fileio::Step::Read, [&] { return ::read(m_fd, buffer, size); });
            if (n == 0 && std::exchange(m_awaitWriter, false)) {
                fileio::waitReady(m_fd, POLLIN);
                continue;
            }
            m_awaitWriter = false;
            if (n >= 0) {
                fileio::addBytes(std::size_t(n));
                return std::size_t(n);
            }
            if (errno == EAGAIN && fileio::waitReady(m_fd, POLLIN) == 0)
                continue;
            throw TextFile::systemError(errno, m_fileName);
        }
    }

private:
    int m_fd;
    bool m_awaitWriter;
    QString m_fileName;
};

// The memory of the last save's bytes, kept for the next one: a full
// document's fresh pages cost more than writing them (a page fault each).
std::string &spareBuffer()
{
    static std::string spare;
    return spare;
}

// Whether the folder a file name is in exists, by the name's own bytes.
bool parentIsFolder(const QString &fileName)
{
    QByteArray folder = filenames::toBytes(fileName);
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash < 0)
        folder = ".";
    else
        folder.truncate(slash == 0 ? 1 : slash);
    struct stat st
    { };
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

struct TextFile::Impl
{
    QString fileName;
    fileio::UniqueFd reading;
    std::unique_ptr<FdSource> source;
    std::unique_ptr<LineReader> reader;
    std::unique_ptr<FileSaver> saver;
    std::string bytes;     // the lines written, saved whole by CloseFile()
    FileIdentity identity; // of the file being read

    [[noreturn]] void fail(int errnum) { throw TextFile::systemError(errnum, fileName); }

    // Closes the file; a save that did not finish leaves the old file as it was.
    void discard()
    {
        reader.reset();
        source.reset();
        reading.close();
        saver.reset();
        bytes.clear();
        if (bytes.capacity() > spareBuffer().capacity())
            spareBuffer().swap(bytes);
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
        return EInOutError(parentIsFolder(fileName) ? EInOutError::FileNotFound
                                                    : EInOutError::PathNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
        return EInOutError(EInOutError::PathNotFound);
    case EMFILE:
    case ENFILE:
        return EInOutError(EInOutError::TooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
        return EInOutError(EInOutError::AccessDenied);
    case ENOSPC:
    case EDQUOT:
        return EInOutError(EInOutError::DiskFull);
    default:
        // The system's own number, even where it equals one of the codes above.
        return EInOutError(errnum, QStringLiteral("I/O error %1").arg(errnum));
    }
}

void TextFile::Reset()
{
    d->discard();
    const QByteArray path = filenames::toBytes(d->fileName);
    // Not blocking in open(): the reads wait a bounded time on whatever gives
    // nothing, and a file under a lease is tried again while its holder lets go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        d->reading = fileio::UniqueFd(fileio::call(fileio::Step::Open, [&] {
            return ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }));
        if (d->reading.valid() || errno != EWOULDBLOCK
            || std::chrono::steady_clock::now() >= deadline || !fileio::pause(fileio::WaitSlice))
            break;
    }
    if (!d->reading.valid())
        d->fail(errno);
    struct stat st
    { };
    if (::fstat(d->reading.get(), &st) != 0)
        d->fail(errno);
    if (S_ISDIR(st.st_mode))
        d->fail(EISDIR);
    d->identity = {st.st_dev, st.st_ino};
    d->source = std::make_unique<FdSource>(d->reading.get(), S_ISFIFO(st.st_mode), d->fileName);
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
    try {
        d->saver = std::make_unique<FileSaver>(filenames::toBytes(d->fileName).toStdString());
        d->bytes.swap(spareBuffer());
    } catch (const std::system_error &e) {
        d->fail(e.code().value());
    }
}

void TextFile::WriteLn(std::string_view line)
{
    appendLineBytes(d->bytes, line);
}

void TextFile::CloseFile()
{
    if (d->saver) {
        try {
            d->saver->save(d->bytes);
        } catch (const FileSaver::Damaged &e) {
            d->discard();
            const int errnum = e.code().value();
            const QString kept = filenames::displayPath(filenames::fromBytes(QByteArray::fromStdString(e.kept())));
            QString message = systemError(errnum, d->fileName).Message() + u'\n';
            message += kept.isEmpty()
                    ? QStringLiteral("文件可能已损坏，原来的内容也没能另外保存。")
                    : QStringLiteral("文件可能已损坏，原来的内容另存在 %1").arg(kept);
            throw EInOutError(systemError(errnum, d->fileName).ErrorCode(), message);
        } catch (const std::system_error &e) {
            d->discard();
            d->fail(e.code().value());
        }
    }
    d->discard();
}

FileIdentity TextFile::Identity() const
{
    return d->identity;
}

std::optional<FileIdentity> TextFile::IdentityOf(const QString &fileName)
{
    struct stat st
    { };
    if (::stat(filenames::toBytes(fileName).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity {st.st_dev, st.st_ino};
}
