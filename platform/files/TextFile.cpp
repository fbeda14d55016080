// SPDX-License-Identifier: MIT
#include "TextFile.h"

#include "FileCalls.h"
#include "FileNames.h"
#include "FileSaver.h"
#include "SysUtils.h"

#include <cerrno>
#include <utility>

namespace {

// The memory of the last save's bytes, kept for the next one: a full
// document's fresh pages cost more than writing them (a page fault each).
std::shared_ptr<std::string> &spareBuffer()
{
    static std::shared_ptr<std::string> spare = std::make_shared<std::string>();
    return spare;
}

EInOutError damagedError(const FileSaver::Damaged &damaged, const QString &fileName)
{
    const int errnum = damaged.code().value();
    const QString kept =
            filenames::displayPath(filenames::fromBytes(QByteArray::fromStdString(damaged.kept())));
    const EInOutError error = TextFile::systemError(errnum, fileName);
    QString message = error.Message() + u'\n';
    message += kept.isEmpty() ? QStringLiteral("文件可能已损坏，原来的内容也没能另外保存。")
                              : QStringLiteral("文件可能已损坏，原来的内容另存在 %1").arg(kept);
    return EInOutError(error.ErrorCode(), message);
}

std::string pathOf(const QString &fileName)
{
    return filenames::toBytes(fileName).toStdString();
}

} // namespace

struct TextFile::Impl
{
    QString fileName;
    std::shared_ptr<fileio::Reading> reading;
    std::shared_ptr<FileSaver> saver;
    std::shared_ptr<std::string> bytes; // the lines written, saved whole by CloseFile()
    FileIdentity identity;              // of the file being read
    std::optional<std::uint64_t> size;  // of the file being read, when opened

    // Closes the file; a save that did not finish leaves the old file as it
    // was. The file goes on a call's thread, as closing a descriptor on a
    // network mount writes back and may block, and a save's half-made file
    // is removed; where no thread can be had, here.
    void discard()
    {
        if (reading || saver) {
            const work::Call<void> releasing(pathOf(fileName),
                                             filecalls::release(std::exchange(reading, nullptr),
                                                                std::exchange(saver, nullptr)));
        }
        if (bytes) {
            // Only the last owner may touch the buffer: a call left behind
            // that still reads it has been let go of by CloseFile().
            if (bytes.use_count() == 1) {
                bytes->clear();
                if (bytes->capacity() > spareBuffer()->capacity())
                    spareBuffer().swap(bytes);
            }
            bytes.reset();
        }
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

bool TextFile::Finish(work::Handle &call, const work::Await &await, const QString &fileName,
                      fileerrors::Situation situation)
{
    if (!await(call))
        return false;
    const std::exception_ptr error = call.error();
    if (!error)
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const FileSaver::Damaged &damaged) {
        throw damagedError(damaged, fileName);
    } catch (const fileio::PathError &e) {
        if (e.code().value() == ECANCELED && call.cancelRequested())
            return false;
        throw TextFile::systemError(e.code().value(), fileName, situation, e.folderExists());
    } catch (const std::system_error &e) {
        if (e.code().value() == ECANCELED && call.cancelRequested())
            return false;
        throw TextFile::systemError(e.code().value(), fileName, situation);
    }
}

EInOutError TextFile::systemError(int errnum, const QString &fileName,
                                  fileerrors::Situation situation, bool folderExists)
{
    return fileerrors::errorFor(errnum, fileName, situation, folderExists);
}

bool TextFile::Reset(const work::Await &await)
{
    d->discard();
    const std::string path = pathOf(d->fileName);
    work::Call<std::shared_ptr<fileio::Reading>> opening(
            path, filecalls::withFacts(path, filecalls::open(path)));
    if (!Finish(opening, await, d->fileName))
        return false;
    d->reading = opening.take();
    d->identity = d->reading->identity();
    d->size = d->reading->size();
    return true;
}

bool TextFile::ReadLines(std::vector<std::string> &lines, std::size_t maxBytes, std::size_t room,
                         const QString &tooLong, const work::Await &await)
{
    const std::string path = pathOf(d->fileName);
    work::Call<fileio::Reading::Lines> reading(
            path, filecalls::withFacts(path, filecalls::readLines(d->reading, maxBytes, room)));
    if (!Finish(reading, await, d->fileName))
        return false;
    fileio::Reading::Lines read = reading.take();
    lines = std::move(read.lines);
    // What the reading stopped for is told once the lines read are handed over.
    if (read.errnum == ECANCELED && reading.cancelRequested())
        return false;
    if (read.errnum != 0)
        throw systemError(read.errnum, d->fileName);
    if (read.tooLong)
        throw Exception(tooLong);
    return true;
}

bool TextFile::ReadLn(std::string &line, std::size_t maxBytes, const QString &tooLong,
                      const work::Await &await)
{
    const std::string path = pathOf(d->fileName);
    work::Call<filecalls::Line> reading(
            path, filecalls::withFacts(path, filecalls::readLine(d->reading, maxBytes)));
    if (!Finish(reading, await, d->fileName))
        return false;
    filecalls::Line read = reading.take();
    line = std::move(read.text);
    switch (read.result) {
    case LineReader::Result::Line:
        return true;
    case LineReader::Result::End:
        return false;
    case LineReader::Result::TooLong:
        break;
    }
    throw Exception(tooLong);
}

bool TextFile::Rewrite(const work::Await &await)
{
    d->discard();
    const std::string path = pathOf(d->fileName);
    work::Call<std::shared_ptr<FileSaver>> creating(
            path, filecalls::withFacts(path, filecalls::create(path)));
    if (!Finish(creating, await, d->fileName, fileerrors::Situation::Create))
        return false;
    d->saver = creating.take();
    d->bytes = std::exchange(spareBuffer(), std::make_shared<std::string>());
    return true;
}

QString TextFile::CopyWithoutJournal() const
{
    return d->saver
            ? filenames::fromBytes(QByteArray::fromStdString(d->saver->copyWithoutJournal()))
            : QString();
}

void TextFile::WriteLn(std::string_view line)
{
    appendLineBytes(*d->bytes, line);
}

bool TextFile::CloseFile(const work::Await &await)
{
    if (d->saver) {
        // The save's call holds the only FileSaver, so that it goes on the
        // call's thread before the call has ended, removing what a failed
        // save made there and then.
        const std::string path = pathOf(d->fileName);
        work::Call<void> saving(
                path,
                filecalls::withFacts(path,
                                     filecalls::save(std::exchange(d->saver, nullptr), d->bytes)));
        try {
            if (!Finish(saving, await, d->fileName)) {
                // Left behind, the call still reads the bytes.
                if (!saving.ended())
                    d->bytes.reset();
                d->discard();
                return false;
            }
        } catch (...) {
            d->discard();
            throw;
        }
    }
    d->discard();
    return true;
}

FileIdentity TextFile::Identity() const
{
    return d->identity;
}

std::optional<std::uint64_t> TextFile::Size() const
{
    return d->size;
}

bool TextFile::IdentityOf(const QString &fileName, std::optional<FileIdentity> &identity,
                          const work::Await &await)
{
    const std::string path = pathOf(fileName);
    work::Call<std::optional<FileIdentity>> looking(
            path, filecalls::withFacts(path, filecalls::identityOf(path)));
    if (!Finish(looking, await, fileName))
        return false;
    identity = looking.take();
    return true;
}
