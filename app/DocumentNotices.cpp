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
#include <QTextDocument>

#include <cstring>

namespace {

QString encodingName(encoding::Kind kind)
{
    switch (kind) {
    case encoding::Kind::Utf8:
        return QStringLiteral("UTF-8");
    case encoding::Kind::Utf16LE:
    case encoding::Kind::Utf16BE:
        return QStringLiteral("UTF-16");
    case encoding::Kind::Gbk:
        break;
    }
    return QStringLiteral("GBK");
}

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
    connect(m_edit->document(), &QTextDocument::contentsChange, this,
            [this](int, int removed, int added) { documentChanged(removed, added); });
    connect(m_edit, &TRichEdit::TextRefused, this, &DocumentNotices::textRefused);
}

void DocumentNotices::NewDocument()
{
    m_limitTold = false;
    m_bar->Withdraw(encodingKind());
    m_bar->Withdraw(limitKind());
}

void DocumentNotices::OpenStarting()
{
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
    if (kind == encoding::Kind::Gbk)
        return;
    m_fileName = fileName;
    m_firstLine = firstLine;
    m_kind = kind;
    m_bar->ShowNotice(
            encodingKind(), encodingNoticeText(kind),
            {{readAgainText(kind), [this] { Application->Dispatch([this] { readAgain(); }); }}});
}

// Any change to the text ends the offer: the lines Open added may be other
// lines now. Text taken out leaves room under the limit.
void DocumentNotices::documentChanged(int removed, int added)
{
    if (removed == 0 && added == 0)
        return;
    m_bar->Withdraw(encodingKind());
    if (removed > added)
        m_bar->Withdraw(limitKind());
}

void DocumentNotices::textRefused(int leftOut, bool pasted)
{
    if (m_limitTold)
        return;
    m_limitTold = true;
    m_bar->ShowNotice(limitKind(), limitNoticeText(m_edit->TextLimit(), leftOut, pasted), {});
}

void DocumentNotices::readAgain()
{
    const int limit = m_edit->TextLimit();
    // A text of more bytes than this cannot fit, whatever it decodes to.
    const std::size_t maxBytes = 4 * std::size_t(limit) + 4;
    FileBytes file;
    if (!ReadFileBytes(m_fileName, maxBytes, file,
                       FileWork(m_owner, FileWorkText::opening(), m_fileName)))
        return;
    const std::string text = encoding::toUtf8(file.bytes, m_kind);
    std::vector<QString> lines;
    StringSource source(text);
    LineReader reader(source);
    std::string line;
    int units = 0;
    bool fits = file.whole;
    while (fits) {
        const LineReader::Result result = reader.readLine(line, maxBytes);
        if (result == LineReader::Result::End)
            break;
        fits = result == LineReader::Result::Line;
        lines.push_back(QString::fromUtf8(line));
        units += int(lines.back().size()) + 1;
    }
    // What stays before Open's lines, and the break Open put after it.
    const int before = m_edit->document()->findBlockByNumber(m_firstLine).position();
    if (!fits || before + units > limit) {
        ShowMessage(QStringLiteral("%1\n按 %2 读取后放不进编辑区（最多容纳 %3 个字符），"
                                   "文档没有改变。")
                            .arg(filenames::displayPath(m_fileName), encodingName(m_kind),
                                 QLocale::c().toString(limit)));
        return;
    }
    m_edit->Lines->BeginUpdate();
    const auto endUpdate = qScopeGuard([this] { m_edit->Lines->EndUpdate(); });
    m_edit->Lines->DeleteFrom(m_firstLine);
    for (const QString &l : lines)
        m_edit->Lines->Add(l);
}
