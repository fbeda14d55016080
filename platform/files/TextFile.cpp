// SPDX-License-Identifier: MIT
#include "TextFile.h"

#include "FileCalls.h"
#include "FileNames.h"
#include "FileSaver.h"
#include "SysUtils.h"

#include <cerrno>
#include <sys/stat.h>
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

    // Closes the file; a save that did not finish leaves the old file as it was.
    void discard()
    {
        reading.reset();
        saver.reset();
        if (bytes) {
            bytes->clear();
            // A buffer a call left behind still reads is not taken back.
            if (bytes.use_count() == 1 && bytes->capacity() > spareBuffer()->capacity())
                spareBuffer().swap(bytes);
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
    } catch (const std::system_error &e) {
        if (e.code().value() == ECANCELED && call.cancelRequested())
            return false;
        throw TextFile::systemError(e.code().value(), fileName, situation);
    }
}

EInOutError TextFile::systemError(int errnum, const QString &fileName,
                                  fileerrors::Situation situation)
{
    return fileerrors::errorFor(errnum, fileName, situation);
}

bool TextFile::Reset(const work::Await &await)
{
    d->discard();
    work::Call<std::shared_ptr<fileio::Reading>> opening(pathOf(d->fileName),
                                                         filecalls::open(pathOf(d->fileName)));
    if (!Finish(opening, await, d->fileName))
        return false;
    d->reading = opening.take();
    d->identity = d->reading->identity();
    return true;
}

bool TextFile::ReadLines(std::vector<std::string> &lines, std::size_t maxBytes, std::size_t room,
                         const QString &tooLong, const work::Await &await)
{
    work::Call<fileio::Reading::Lines> reading(pathOf(d->fileName),
                                               filecalls::readLines(d->reading, maxBytes, room));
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

bool TextFile::ReadLn(std::string &line, std::size_t maxBytes, const QString &tooLong)
{
    try {
        switch (d->reading->readLine(line, maxBytes)) {
        case LineReader::Result::Line:
            return true;
        case LineReader::Result::End:
            return false;
        case LineReader::Result::TooLong:
            break;
        }
    } catch (const std::system_error &e) {
        throw systemError(e.code().value(), d->fileName);
    }
    throw Exception(tooLong);
}

bool TextFile::Rewrite(const work::Await &await)
{
    d->discard();
    work::Call<std::shared_ptr<FileSaver>> creating(pathOf(d->fileName),
                                                    filecalls::create(pathOf(d->fileName)));
    if (!Finish(creating, await, d->fileName, fileerrors::Situation::Create))
        return false;
    d->saver = creating.take();
    d->bytes = std::exchange(spareBuffer(), std::make_shared<std::string>());
    return true;
}

void TextFile::WriteLn(std::string_view line)
{
    appendLineBytes(*d->bytes, line);
}

bool TextFile::CloseFile(const work::Await &await)
{
    if (d->saver) {
        work::Call<void> saving(pathOf(d->fileName), filecalls::save(d->saver, d->bytes));
        try {
            if (!Finish(saving, await, d->fileName)) {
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

bool TextFile::IdentityOf(const QString &fileName, std::optional<FileIdentity> &identity,
                          const work::Await &await)
{
    work::Call<std::optional<FileIdentity>> looking(pathOf(fileName),
                                                    filecalls::identityOf(pathOf(fileName)));
    if (!Finish(looking, await, fileName))
        return false;
    identity = looking.take();
    return true;
}
