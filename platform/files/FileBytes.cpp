// SPDX-License-Identifier: MIT
#include "FileBytes.h"

#include "FileIo.h"
#include "FileNames.h"
#include "SysUtils.h"
#include "TextFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileBytes ReadFileBytes(const QString &fileName, std::size_t maxBytes)
{
    const QByteArray path = filenames::toBytes(fileName);
    const fileio::UniqueFd fd(fileio::call(fileio::Step::Open, [&] {
        return ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    if (!fd.valid())
        throw TextFile::systemError(errno, fileName);
    struct stat st
    { };
    if (::fstat(fd.get(), &st) != 0)
        throw TextFile::systemError(errno, fileName);
    if (S_ISDIR(st.st_mode))
        throw TextFile::systemError(EISDIR, fileName);
    if (!S_ISREG(st.st_mode))
        throw Exception(QStringLiteral("%1\n这不是普通文件，读过的内容不能再读一遍。")
                                .arg(filenames::displayPath(fileName)));
    FileBytes file;
    // One byte past the most wanted tells whether there was more.
    file.bytes.resize(maxBytes + 1);
    std::size_t done = 0;
    while (done < file.bytes.size()) {
        const ssize_t n = fileio::call(fileio::Step::Read, [&] {
            return ::read(fd.get(), file.bytes.data() + done, file.bytes.size() - done);
        });
        if (n < 0)
            throw TextFile::systemError(errno, fileName);
        if (n == 0)
            break;
        fileio::addBytes(std::size_t(n));
        done += std::size_t(n);
    }
    file.whole = done <= maxBytes;
    file.bytes.resize(std::min(done, maxBytes));
    return file;
}
