// SPDX-License-Identifier: MIT
#include "DocumentNotices.h"

#include "Application.h"
#include "FileBytes.h"
#include "FileNames.h"
#include "FileWork.h"
#include "NoticeBar.h"
#include "RichEdit.h"
#include "SysUtils.h"
#include "line_reader.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

namespace {

// Decides when the bar offers to read an opened file again in another encoding, and carries that
// out. FileOpened records the detected encoding with the span and text of the added lines;
// documentChanged then carries the span through each edit, and updateOffer shows or withdraws the
// notice to match. A press reaches readAgainAsked, which asks once more if linesUnchanged finds
// edits, and readAgain then decodes the file and replaces the span. The notice about the size
// limit runs beside this, with its own flag that NewDocument resets.
QString encodingName(encoding::Kind kind)
{
    switch (kind) {
    case encoding::Kind::Utf8:
        return QStringLiteral("UTF-8");
    // Both byte orders share one name in the texts; decoding still uses the exact kind.
    case encoding::Kind::Utf16LE:
    case encoding::Kind::Utf16BE:
        return QStringLiteral("UTF-16");
    case encoding::Kind::Gbk:
        break;
    }
    return QStringLiteral("GBK");
}

// Feeds decoded text to LineReader in pieces. It holds a reference, so the string must outlive it;
// once all bytes are handed out, read() returns 0.
class StringSource : public ByteSource
{
public:
    explicit StringSource(const std::string &bytes) : m_bytes(bytes) { }

    std::size_t read(char *buffer, std::size_t size) override
    {
        const std::size_t n = std::min(size, m_bytes.size() - m_pos);
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    const std::string &m_bytes;
    std::size_t m_pos = 0;
};

} // namespace

QString encodingNoticeText(encoding::Kind kind)
{
    const QString name = encodingName(kind);
    return QStringLiteral("这个文件看起来是 %1 编码的，现在按 GBK 显示，所以是乱码。\n"
                          "可以按 %1 重新读取；以后保存时仍写成 GBK 编码"
                          "（GBK 容纳不下的字符写成 GB18030 编码）。")
            .arg(name);
}

QString readAgainText(encoding::Kind kind)
{
    return QStringLiteral("按 %1 重新读取").arg(encodingName(kind));
}

QString editedNoticeText(encoding::Kind kind)
{
    return QStringLiteral("打开这个文件后，它的这些行已经改动过。按 %1 重新读取，"
                          "会用文件的内容替换这些行，其中的改动将被替换掉"
                          "（重新读取后可以撤销）。")
            .arg(encodingName(kind));
}

QString replaceEditsText(encoding::Kind kind)
{
    return QStringLiteral("替换改动，按 %1 重新读取").arg(encodingName(kind));
}

QString limitNoticeText(int limit, int leftOut, bool pasted)
{
    const QString full =
            QStringLiteral("编辑区已满（最多容纳 %1 个字符）").arg(QLocale::c().toString(limit));
    if (pasted)
        return full + QStringLiteral("，粘贴的内容有 %1 个字符没有加入。").arg(leftOut);
    return full + QStringLiteral("，输入的内容没有加入。");
}

DocumentNotices::DocumentNotices(QWidget *owner, TNoticeBar *bar, TRichEdit *edit)
    : QObject(owner), m_owner(owner), m_bar(bar), m_edit(edit)
{
    QTextDocument *document = m_edit->document();
    connect(document, &QTextDocument::contentsChange, this, &DocumentNotices::documentChanged);
    // Closing the offer, or the warning that takes its place under the same kind, keeps it away
    // until the next FileOpened that makes an offer.
    connect(m_bar, &TNoticeBar::Closed, this, [this](const QString &kind) {
        if (kind == encodingKind())
            m_declined = true;
    });
    connect(m_edit, &TRichEdit::TextRefused, this, &DocumentNotices::textRefused);
}

void DocumentNotices::NewDocument()
{
    m_limitTold = false;
    forgetOffer();
    m_bar->Withdraw(limitKind());
}

void DocumentNotices::OpenStarting()
{
    forgetOffer();
}

void DocumentNotices::forgetOffer()
{
    m_offered = false;
    m_readAgainAt.reset();
    m_openedText.clear();
    m_bar->Withdraw(encodingKind());
}

void DocumentNotices::FileOpened(const QString &fileName, int firstLine,
                                 const std::vector<std::string> &lines)
{
    // The lines Open read, nothing more: a file cut short at the limit is
    // never read to its end for this.
    encoding::Check check;
    for (const std::string &line : lines)
        check.addLine(line);
    const encoding::Kind kind = check.result();
    // This leaves the state of an earlier offer untouched, so OpenStarting must have cleared it
    // before.
    if (kind == encoding::Kind::Gbk)
        return;
    m_fileName = fileName;
    m_kind = kind;
    m_offered = true;
    m_declined = false;
    m_readAgainAt.reset();
    // Open adds its lines at the end, each with its break.
    m_lines = {m_edit->document()->findBlockByNumber(firstLine).position(), m_edit->TextLength()};
    m_openedText = m_edit->Text().mid(m_lines.start, m_lines.end - m_lines.start);
    showOffer();
}

void DocumentNotices::showOffer()
{
    m_bar->ShowNotice(encodingKind(), encodingNoticeText(m_kind),
                      {{readAgainText(m_kind),
                        [this] { Application->Dispatch([this] { readAgainAsked(); }); }}});
}

// An edit ends the results the bar reports; text taken out leaves room
// under the limit. Open's lines are followed
// through every change: one before them moves them, one after leaves them,
// and one that reaches into them makes them cover it too; an undo or redo
// is such a change too.
void DocumentNotices::documentChanged(int position, int removed, int added)
{
    if (removed == 0 && added == 0)
        return;
    m_bar->EditMade();
    if (removed > added)
        m_bar->Withdraw(limitKind());
    // During a read again the span is left alone here, because readAgain sets it itself
    // afterwards.
    if (!m_offered || m_replacing)
        return;
    Span &lines = m_lines;
    // Take a span of {10, 20}. Three characters put in at 20 leave it alone, and at 4 they move it
    // to {13, 23}. At 10 they count as inside, giving {10, 23}, since an undo may be bringing back
    // the first of the lines. Removing five characters from 8 gives {8, 15}. An empty span also
    // takes in text inserted at its position, so undoing a full deletion restores it.
    const bool typedAtTheirStart = removed == 0 && position == lines.start;
    if (position > lines.end || (position == lines.end && lines.end > lines.start)) {
        // after them
    } else if (position + removed <= lines.start && !typedAtTheirStart) {
        lines.start += added - removed;
        lines.end += added - removed;
    } else {
        lines.start = std::min(lines.start, position);
        lines.end = std::max(lines.end, position + removed) + added - removed;
    }
    if (m_readAgainAt) {
        const QTextDocument *document = m_edit->document();
        const int undo = document->availableUndoSteps();
        // A step done after the read again was undone drops it from the
        // steps to redo. Qt's count of those leaves one out.
        const int top =
                document->isRedoAvailable() ? undo + document->availableRedoSteps() + 1 : undo;
        // The mark goes only when neither the present state nor a redo can reach it. With a mark
        // of 50, an undo to 40 with 9 reported to redo gives a top of 50, so it stays; a new edit
        // then leaves 41 and nothing to redo, so it is dropped.
        if (undo < *m_readAgainAt && top < *m_readAgainAt)
            m_readAgainAt.reset();
    }
    updateOffer();
}

void DocumentNotices::updateOffer()
{
    // At or above the mark the new reading is in the text; an undo takes the count below it, and
    // the offer can return.
    const bool readIn = m_readAgainAt && m_edit->document()->availableUndoSteps() >= *m_readAgainAt;
    if (!m_offered || m_declined || readIn || m_lines.end <= m_lines.start)
        m_bar->Withdraw(encodingKind());
    else if (!m_bar->Holds(encodingKind()))
        showOffer();
}

bool DocumentNotices::linesUnchanged()
{
    const QString now = m_edit->Text().mid(m_lines.start, m_lines.end - m_lines.start);
    const qsizetype size = m_openedText.size();
    if (now == m_openedText)
        return true;
    // Whole lines typed or brought back before or after them are not theirs.
    if (now.endsWith(m_openedText) && now.at(now.size() - size - 1) == u'\n') {
        m_lines.start = m_lines.end - int(size);
        return true;
    }
    // No break has to be checked here, because the opened text itself ends with one.
    if (now.startsWith(m_openedText)) {
        m_lines.end = m_lines.start + int(size);
        return true;
    }
    return false;
}

void DocumentNotices::textRefused(int leftOut, bool pasted)
{
    if (m_limitTold)
        return;
    m_limitTold = true;
    m_bar->ShowNotice(limitKind(), limitNoticeText(m_edit->TextLimit(), leftOut, pasted), {});
}

void DocumentNotices::readAgainAsked()
{
    if (!m_offered)
        return;
    if (linesUnchanged()) {
        readAgain();
        return;
    }
    m_bar->ShowNotice(
            encodingKind(), editedNoticeText(m_kind),
            {{replaceEditsText(m_kind), [this] { Application->Dispatch([this] { readAgain(); }); }},
             {QStringLiteral("取消"), [this] { showOffer(); }}});
}

void DocumentNotices::readAgain()
{
    if (!m_offered)
        return;
    const int limit = m_edit->TextLimit();
    // A text of more bytes than this cannot fit, whatever it decodes to.
    const std::size_t maxBytes = 4 * std::size_t(limit) + 4;
    FileBytes file;
    // A file that cannot be read again now is not offered again.
    m_declined = true;
    if (!ReadFileBytes(m_fileName, maxBytes, file,
                       FileWork(m_owner, FileWorkText::opening(), m_fileName)))
        return;
    const std::string text = encoding::toUtf8(file.bytes, m_kind);
    QString replacement;
    StringSource source(text);
    LineReader reader(source);
    std::string line;
    // A file that was not read whole within maxBytes skips the loop and gets the message below.
    bool fits = file.whole;
    while (fits) {
        const LineReader::Result result = reader.readLine(line, maxBytes);
        if (result == LineReader::Result::End)
            break;
        fits = result == LineReader::Result::Line;
        replacement += QString::fromUtf8(line) + u'\n';
    }
    const Span lines = m_lines;
    // The replaced lines free their room first: with a limit of 100, a text of 90, a span of 30
    // and a replacement of 45, the result would be 105 and is refused.
    if (!fits || m_edit->TextLength() - (lines.end - lines.start) + replacement.size() > limit) {
        ShowMessage(QStringLiteral("%1\n按 %2 读取后放不进编辑区（最多容纳 %3 个字符），"
                                   "文档没有改变。")
                            .arg(filenames::displayPath(m_fileName), encodingName(m_kind),
                                 QLocale::c().toString(limit)));
        return;
    }
    // Lifted only once the text is known to fit, so that a later undo can show the offer again.
    m_declined = false;
    QTextDocument *document = m_edit->document();
    {
        m_replacing = true;
        const auto replaced = qScopeGuard([this] { m_replacing = false; });
        // One edit block: one undo step, laid out once.
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        cursor.setPosition(lines.start);
        cursor.setPosition(lines.end, QTextCursor::KeepAnchor);
        cursor.insertText(replacement);
        cursor.endEditBlock();
    }
    // Counted after the edit block has closed, so the replacement is included and updateOffer sees
    // it as read in and withdraws the offer.
    m_readAgainAt = document->availableUndoSteps();
    m_lines = {lines.start, lines.start + int(replacement.size())};
    updateOffer();
}
