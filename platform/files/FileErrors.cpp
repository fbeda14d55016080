// SPDX-License-Identifier: MIT
#include "FileErrors.h"

#include "FileNames.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace fileerrors {

namespace {

// EInOutError's own code of the same meaning, if one has it.
std::optional<int> ownCode(int errnum, Situation situation, bool folderExists)
{
    // Several numbers share one code here, while explanation() words most of them apart: ENOSPC
    // and EDQUOT are both DiskFull, but their Chinese lines differ.
    switch (errnum) {
    case ENOENT:
        // A missing folder on the way; else a missing file, or a folder
        // that would not make one.
        if (!folderExists)
            return EInOutError::PathNotFound;
        // Reached only when the folder exists, so the order of the two tests matters: with the
        // folder missing, creating and opening both give PathNotFound.
        return situation == Situation::Create ? EInOutError::AccessDenied
                                              : EInOutError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return EInOutError::PathNotFound;
    case EMFILE:
    case ENFILE:
        return EInOutError::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
        return EInOutError::AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return EInOutError::DiskFull;
    default:
        // No code of its own: codeFor() and errorFor() then use the system's number.
        return std::nullopt;
    }
}

} // namespace

// Gives the same code that errorFor() puts into its error for the same arguments.
int codeFor(int errnum, Situation situation, bool folderExists)
{
    // The system's own number, even where it equals one of the codes above.
    return ownCode(errnum, situation, folderExists).value_or(errnum);
}

// Picks the sentence from the system's number, not from ownCode()'s result, so a number added to
// one switch is not thereby known to the other. ENOENT is split here by the same two tests as in
// ownCode(); change both together, or the English and the Chinese line will contradict each other.
QString explanation(int errnum, Situation situation, bool folderExists, const QString &fileName)
{
    const QString name = QStringLiteral("“%1”").arg(filenames::displayPath(fileName));
    switch (errnum) {
    case ENOENT:
        if (!folderExists)
            return QStringLiteral("文件 %1 所在的文件夹不存在。").arg(name);
        if (situation == Situation::Create)
            return QStringLiteral("这个文件夹不允许新建文件，%1 没有保存。").arg(name);
        return QStringLiteral("文件 %1 不存在。").arg(name);
    case ENOTDIR:
        return QStringLiteral("文件 %1 的路径里有一段不是文件夹。").arg(name);
    case ENAMETOOLONG:
        return QStringLiteral("文件名 %1 太长了。").arg(name);
    case ELOOP:
        return QStringLiteral("文件 %1 的路径里符号链接太多，或者绕成了圈。").arg(name);
    case EMFILE:
    case ENFILE:
        return QStringLiteral("同时打开的文件太多，没能打开 %1；请关闭一些程序后再试。").arg(name);
    case EACCES:
    case EPERM:
        // The number is the same for a refused read and a refused write; only `situation` tells
        // them apart.
        return situation == Situation::Create ? QStringLiteral("没有权限写入文件 %1。").arg(name)
                                              : QStringLiteral("没有权限读取文件 %1。").arg(name);
    case EISDIR:
        return QStringLiteral("%1 是一个文件夹，不是文件。").arg(name);
    case EROFS:
        return QStringLiteral("文件 %1 所在的磁盘是只读的，不能写入。").arg(name);
    case ETXTBSY:
        return QStringLiteral("文件 %1 是一个正在运行的程序，不能写入。").arg(name);
    case EBUSY:
        return QStringLiteral("文件 %1 正被系统占用。").arg(name);
    case ENOSPC:
        return QStringLiteral("磁盘已满，放不下文件 %1。").arg(name);
    case EDQUOT:
        return QStringLiteral("您在这个磁盘上的空间配额已用完，放不下文件 %1。").arg(name);
    case EIO:
        return QStringLiteral("读写文件 %1 时磁盘或设备出错（输入/输出错误）。").arg(name);
    case EFBIG:
        return QStringLiteral("文件 %1 超过了允许的最大大小。").arg(name);
    case ESTALE:
        return QStringLiteral("保存时文件 %1 被别的程序改动了，所以没有覆盖它，"
                              "它保持着那个程序写入的内容。")
                .arg(name);
    // Besides the system, fileio::waitReady() sets this number itself when a descriptor makes no
    // progress within StallTimeout.
    case ETIMEDOUT:
        return QStringLiteral("文件 %1 的另一端长时间没有响应。").arg(name);
    case ENXIO:
        return QStringLiteral("没有程序在读取 %1（命名管道或设备）。").arg(name);
    case EPIPE:
        return QStringLiteral("读取 %1 的程序已经退出了。").arg(name);
    // What a cancelled call's next step fails with, through fileio::injected().
    case ECANCELED:
        return QStringLiteral("对文件 %1 的操作已取消。").arg(name);
    // strerrorname_np, a glibc extension, gives the constant's name, such as EINVAL, and null for
    // a number it does not know, which becomes an empty string here.
    default:
        return QStringLiteral("处理文件 %1 时出错（系统错误 %2：%3）。")
                .arg(name)
                .arg(errnum)
                .arg(QString::fromLocal8Bit(::strerrorname_np(errnum)));
    }
}

EInOutError errorFor(int errnum, const QString &fileName, Situation situation, bool folderExists)
{
    // Looked up here and not through codeFor(), because the English text must know whether a code
    // was found. A system number that happens to equal one of EInOutError's codes would otherwise
    // be given that code's message. ELOOP, which has none, becomes "I/O error 40" on most Linux
    // machines.
    const std::optional<int> own = ownCode(errnum, situation, folderExists);
    const QString english =
            own ? EInOutError::messageFor(*own) : QStringLiteral("I/O error %1").arg(errnum);
    return EInOutError(own.value_or(errnum),
                       english + u'\n' + explanation(errnum, situation, folderExists, fileName));
}

} // namespace fileerrors
