// SPDX-License-Identifier: MIT
#pragma once

#include "Dialogs.h"
#include "GbkText.h"
#include "line_reader.h"

#include <QString>

#include <cstdint>
#include <fstream>

// The documents the benchmarks work on: text at the editing area's limit of
// 65,536 units, mostly Chinese, with a few marked places to find and replace.
namespace bench {

using namespace Qt::StringLiterals;

constexpr int kLines = 1024;
constexpr int kLineUnits = 63; // with its line break, 64 units: 1024 lines fill 65,536
// Find Next's text stands only at the very end; Replace's at the top and
// just before it. Neither's first character occurs anywhere else.
inline const QString kFindText = u"终点标记"_s;
inline const QString kReplaceFind = u"替换目标"_s;
inline const QString kReplaceWith = u"替代文字"_s;

// `units` units of Chinese with some punctuation and digits; `head` starts it
// and `tail` ends it.
inline QString makeText(int units, const QString &head, const QString &tail, std::uint32_t &state)
{
    auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    QString text = head;
    text.reserve(units);
    while (text.size() < units - tail.size()) {
        const std::uint32_t pick = next(100);
        if (pick < 4) {
            text += u'，';
        } else if (pick < 6) {
            text += u'。';
        } else if (pick < 9) {
            text += QChar(u'0' + next(10));
        } else {
            char16_t c;
            do
                c = char16_t(0x4E00 + next(0x9FA5 - 0x4E00 + 1));
            while (c == kFindText[0] || c == kReplaceFind[0]);
            text += QChar(c);
        }
    }
    return text + tail;
}

// A file of kLines lines that fills the editing area when opened.
inline void writeFullDocument(const QString &path)
{
    std::uint32_t state = 2024;
    std::string bytes;
    for (int i = 0; i < kLines; ++i) {
        const QString head = i == 0 ? kReplaceFind : QString();
        const QString tail = i == kLines - 1 ? kReplaceFind + kFindText : QString();
        appendLineBytes(bytes, toGbk(makeText(kLineUnits, head, tail, state)));
    }
    std::ofstream(path.toStdString(), std::ios::binary) << bytes;
}

// One line of `units` units, with no line break, marked as the full document is.
inline QString makeLongLine(int units)
{
    std::uint32_t state = 2024;
    return makeText(units, kReplaceFind, kReplaceFind + kFindText, state);
}

// One line of `units` units, a row of dashes (a separator line, "————")
// between the marked texts: one word that no line may break inside, so the
// editing area breaks it anywhere.
inline QString makeDashLine(int units)
{
    const QString head = kReplaceFind;
    const QString tail = kReplaceFind + kFindText;
    return head + QString(units - head.size() - tail.size(), u'—') + tail;
}

// One line of `units` units made of `piece` over and over, between the
// marked texts: Uyghur in Arabic script, which Qt shapes, or Latin words
// and Chinese mixed.
inline QString makeRepeatedLine(int units, const QString &piece)
{
    const QString head = kReplaceFind;
    const QString tail = kReplaceFind + kFindText;
    QString middle;
    while (middle.size() < units - head.size() - tail.size())
        middle += piece;
    middle.truncate(units - head.size() - tail.size());
    return head + middle + tail;
}

inline QString makeUyghurLine(int units)
{
    return makeRepeatedLine(units, QStringLiteral(u"ئۇيغۇرچە مرحبا بالعالم "));
}

inline QString makeMixedLine(int units)
{
    return makeRepeatedLine(units, QStringLiteral(u"Penlark 编辑 office 文本 AVAWAY fi fl，"));
}

// Open's file dialog, answered at once with the benchmark's file, so that
// O1Click runs whole but for the dialog.
class AnsweredOpenDialog : public TOpenDialog
{
public:
    explicit AnsweredOpenDialog(const QString &fileName) { m_fileName = fileName; }
    bool Execute() override { return true; }
};

} // namespace bench
