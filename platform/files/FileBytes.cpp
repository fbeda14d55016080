// SPDX-License-Identifier: MIT
#include "FileBytes.h"

#include "FileCalls.h"
#include "FileNames.h"
#include "SysUtils.h"
#include "TextFile.h"

// Runs the read as a work::Call, lets TextFile::Finish wait for it and deal with its failure, and
// moves the result into `file` last, so that `file` is unchanged after a false return or an
// exception.
bool ReadFileBytes(const QString &fileName, std::size_t maxBytes, FileBytes &file,
                   const work::Await &await)
{
    const std::string path = filenames::toBytes(fileName).toStdString();
    work::Call<fileio::Bytes> reading(
            path, filecalls::withFacts(path, filecalls::readBytes(path, maxBytes)));
    if (!TextFile::Finish(reading, await, fileName))
        return false;
    fileio::Bytes read = reading.take();
    // Known only from the finished read, which reports what kind of file it met.
    if (!read.regular)
        throw Exception(QStringLiteral("%1\n这不是普通文件，读过的内容不能再读一遍。")
                                .arg(filenames::displayPath(fileName)));
    file.bytes = std::move(read.bytes);
    file.whole = read.whole;
    return true;
}
