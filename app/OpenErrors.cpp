// SPDX-License-Identifier: MIT
#include "OpenErrors.h"

#include "FileNames.h"
#include "RichEdit.h"
#include "SysUtils.h"

#include <QLocale>

namespace {

// Rewrites the exception that ended an Open when the cause was the editing area's limit.
// explainOpenError recognises that case by its message, adds up the bytes of the lines that got
// in, and appends the sentences cutShortText makes of the figures; other exceptions pass through
// unchanged.
QString number(std::uint64_t n)
{
    return QLocale::c().toString(qulonglong(n));
}

} // namespace

QString cutShortText(const QString &fileName, int limit, int linesAdded, std::uint64_t bytesRead,
                     std::optional<std::uint64_t> size)
{
    QString text = QStringLiteral("编辑区最多容纳 %1 个字符，文件 %2 放不下，")
                           .arg(number(std::uint64_t(limit)), filenames::displayPath(fileName));
    text += linesAdded == 0
            ? QStringLiteral("一行也没有读入")
            : QStringLiteral("只读入了前 %1 行").arg(number(std::uint64_t(linesAdded)));
    // Without a known size, or when the count already reaches it, no amount is given. The test
    // also keeps the subtraction from wrapping and the divisor above zero.
    if (size && *size > bytesRead) {
        const std::uint64_t left = *size - bytesRead;
        // Rounded down but at least 1: 250 of 1000 bytes left gives 25, and 5 of 1000 gives 1
        // instead of 0.
        const int percent = int(std::max<std::uint64_t>(1, left * 100 / *size));
        text += QStringLiteral("；后面约 %1 字节（约占文件的 %2%）没有读入。")
                        .arg(number(left))
                        .arg(percent);
    } else {
        text += QStringLiteral("，后面的内容没有读入。");
    }
    text += QStringLiteral("\n保存时如果要覆盖这个文件，程序会先询问，以免丢掉没有读入的部分。");
    return text;
}

std::exception_ptr explainOpenError(std::exception_ptr error, const QString &fileName,
                                    const std::vector<std::string> &lines, int linesAdded,
                                    std::optional<std::uint64_t> fileSize)
{
    try {
        std::rethrow_exception(error);
    } catch (const EInOutError &) {
        return error;
    } catch (const Exception &e) {
        if (e.Message() != TRichEditStrings::InsertionError())
            return error;
        // Each line read ended at a break of at least one byte.
        std::uint64_t bytesRead = 0;
        // Lines "ab" and "c" count as 3 + 2 = 5 bytes. The second bound keeps the index inside the
        // vector.
        for (int i = 0; i < linesAdded && i < int(lines.size()); ++i)
            bytesRead += lines[std::size_t(i)].size() + 1;
        return std::make_exception_ptr(
                Exception(e.Message() + u'\n'
                          + cutShortText(fileName, TRichEdit::DefaultTextLimit, linesAdded,
                                         bytesRead, fileSize)));
    } catch (...) {
        return error;
    }
}
