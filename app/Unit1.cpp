// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "Application.h"
#include "ContactBox.h"
#include "DialogSettings.h"
#include "DocumentNotices.h"
#include "FileNames.h"
#include "FileWork.h"
#include "GbkText.h"
#include "OpenErrors.h"
#include "Recovery.h"
#include "SysUtils.h"
#include "TextFile.h"
#include "Unit2.h"
#include "Windows.h"
#include "hanzi_count.h"
#include "line_reader.h"
#include "search_rules.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

TForm1 *Form1 = nullptr;

namespace {

// Bytes that are not GBK show as boxes of their hexadecimal value; the bar
// says how many the file had and that Save writes them back as they were,
// unless it already offers to read the file in another encoding, which
// explains them better.
void tellLoneBytes(TNoticeBar *bar, const TRichEdit *edit, int firstLine)
{
    const QString kind = u"bytes"_s;
    bar->Withdraw(kind);
    int count = 0;
    for (int i = firstLine; i < edit->Lines->Count(); ++i) {
        const QString line = edit->Lines->Strings(i);
        count += int(std::ranges::count_if(
                line, [](QChar c) { return c.unicode() >= 0xF780 && c.unicode() <= 0xF7FF; }));
    }
    if (count == 0 || bar->Current() == DocumentNotices::encodingKind())
        return;
    bar->ShowNotice(kind,
                    u"这个文件里有 %1 个字节不是 GBK 编码的文字，编辑区把每个字节显示成"
                    "方框里的十六进制数（如 81）。保存时这些字节按原样写回。"_s.arg(count),
                    {});
}

} // namespace

void TForm1::Loaded()
{
    TForm::Loaded();
    m_notices = new DocumentNotices(this, NoticeBar, RichEdit);
    m_recovery = new WindowRecoveryCopies(
            {RichEdit, NoticeBar,
             [this] {
                 // The caption names the file the text came from, if any.
                 const QString caption = Caption();
                 return caption == u"Penlark--无标题"_s || caption == u"Penlark"_s ? QString()
                                                                                   : caption;
             },
             [this](const std::vector<std::string> &lines) { restoreRecovered(lines); }},
            this);
    // What a killed run left of the file dialog's settings goes, off this thread.
    dialogsettings::tidyLeftovers();
}

void TForm1::OfferRecovery()
{
    m_recovery->OfferLeft();
}

void TForm1::restoreRecovered(const std::vector<std::string> &lines)
{
    QStringList text;
    for (const std::string &line : lines)
        text.append(fromGbk(line));
    // Exactly as it was into an empty document; after the text there, on a
    // line of its own.
    const QString separator = RichEdit->TextLength() > 0 ? u"\n"_s : QString();
    RichEdit->SetSelStart(RichEdit->TextLength());
    RichEdit->SetSelText(separator + text.join(u'\n'));
    SetCaption(u"Penlark--无标题"_s);
}

// A window that closes keeps its unsaved text's copy for the next start.
void TForm1::closeEvent(QCloseEvent *event)
{
    TForm::closeEvent(event);
    if (event->isAccepted())
        m_recovery->Flush();
}

void TForm1::setOperation(const QString &text)
{
    StatusBar->Panels(0)->SetText(text);
}

std::string TForm1::documentBytes() const
{
    std::string bytes;
    const int count = RichEdit->Lines->Count();
    for (int i = 0; i < count; ++i)
        appendLineBytes(bytes, toGbk(RichEdit->Lines->Strings(i)));
    return bytes;
}

// 文件(&F) › 新建(&N), and the toolbar's 新建.
// New empties the document; nothing asks about unsaved text.
void TForm1::N2Click(QObject *)
{
    setOperation(u"当前操作:新建文档"_s);
    m_recovery->LeftUnsaved();
    RichEdit->Clear();
    m_recovery->MarkClean();
    m_readInPart.clear();
    m_notices->NewDocument();
    SetCaption(u"Penlark--无标题"_s);
}

// 文件(&F) › 打开(&O), and the toolbar's 打开.
// Open adds the file's lines after the text already there.
void TForm1::O1Click(QObject *)
{
    setOperation(u"当前操作:打开文档"_s);
    if (!OpenDialog1->Execute())
        return;
    openFile(OpenDialog1->FileName());
}

// A file dropped on the editing area opens as Open opens it; of several,
// each in turn.
void TForm1::RichEditDropFile(QObject *, const QString &FileName)
{
    OpenNamedFile(FileName);
}

void TForm1::OpenNamedFile(const QString &FileName)
{
    setOperation(u"当前操作:打开文档"_s);
    openFile(FileName);
}

// The file work runs off the GUI thread (FileWork), one step at a time in
// the handler's order; a user who cancels it finds the document, the caption
// and the file as they were.
void TForm1::openFile(const QString &fileName)
{
    const FileWork progress(this, FileWorkText::opening(), fileName);
    m_notices->OpenStarting();
    TextFile file;
    file.AssignFile(fileName);
    if (!file.Reset(progress))
        return;
    const QString caption = Caption();
    // A name whose bytes are not UTF-8 is shown readably.
    SetCaption(filenames::displayPath(fileName));
    // Until the reading reaches the end, the document holds only part of the
    // file, and a save over it would lose the rest.
    const FileIdentity identity = file.Identity();
    const bool readInPartBefore = readInPart(identity);
    if (!readInPartBefore)
        m_readInPart.push_back(identity);
    // A line of more bytes than this cannot fit in the editing area whatever
    // it decodes to (a character takes at most four bytes), so reading stops
    // there rather than holding it all.
    const std::size_t maxBytes = 4 * std::size_t(RichEdit->TextLimit());
    // A longer line is refused as adding it would be.
    const QString tooLong = TRichEditStrings::InsertionError();
    // Reading stops once the lines read surely overflow the editing area, so
    // a file of any size costs no more memory than the editing area holds.
    const std::size_t room = std::size_t(RichEdit->TextLimit()) + 1;
    std::vector<std::string> lines;
    std::exception_ptr error;
    // A file opened into an empty document is what the document holds.
    const bool intoEmpty = RichEdit->TextLength() == 0;
    try {
        if (!file.ReadLines(lines, maxBytes, room, tooLong, progress)) {
            // Cancelled: nothing was added, so the file is as much read as before.
            SetCaption(caption);
            if (!readInPartBefore)
                forgetReadInPart(identity);
            return;
        }
    } catch (...) {
        // The lines read before a failure are added all the same.
        error = std::current_exception();
    }
    // The lines are laid out once, at the end, and undo as one step.
    const int firstLine = RichEdit->Lines->Count();
    try {
        RichEdit->Lines->BeginUpdate();
        const auto endUpdate = qScopeGuard([this] { RichEdit->Lines->EndUpdate(); });
        for (const std::string &line : lines)
            RichEdit->Lines->Add(fromGbk(line));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        std::rethrow_exception(
                explainOpenError(error, fileName, lines, RichEdit->Lines->Count() - firstLine,
                                 file.Size()));
    file.CloseFile();
    forgetReadInPart(identity);
    if (intoEmpty)
        m_recovery->MarkClean();
    m_notices->FileOpened(fileName, firstLine, lines);
    tellLoneBytes(NoticeBar, RichEdit, firstLine);
}

bool TForm1::readInPart(const FileIdentity &identity) const
{
    return std::ranges::find(m_readInPart, identity) != m_readInPart.end();
}

void TForm1::forgetReadInPart(const FileIdentity &identity)
{
    std::erase(m_readInPart, identity);
}

// 文件(&F) › 保存(&S) and 另存为(&A), and the toolbar's 保存.
// Save and Save as both ask for a name; the user types the extension.
void TForm1::S1Click(QObject *)
{
    setOperation(u"当前操作:保存文档"_s);
    ShowMessage(u"保存时请加上扩展名.txt谢谢合作"_s);
    if (!SaveDialog1->Execute())
        return;
    const QString fileName = SaveDialog1->FileName();
    const FileWork progress(this, FileWorkText::saving(), fileName);
    // Replacing a file that Open cut short would keep only what it read.
    std::optional<FileIdentity> replaced;
    if (!TextFile::IdentityOf(fileName, replaced, progress))
        return;
    if (replaced && readInPart(*replaced)
        && Application->MessageBox(u"该文件打开时只读入了一部分,\r"
                                   u"保存将覆盖原文件,未读入的内容会全部丢失\r"
                                   u"确定要保存吗?"_s,
                                   Application->Title(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
                != IDYES)
        return;
    TextFile file;
    file.AssignFile(fileName);
    if (!file.Rewrite(progress))
        return;
    // Without a save journal, a save cut off while writing in place leaves
    // the old text only in a copy beside the file: said before it is written.
    if (const QString kept = file.CopyWithoutJournal(); !kept.isEmpty())
        NoticeBar->ShowNotice(
                u"save-without-journal"_s,
                u"状态文件夹无法写入，这次保存没有保存记录，将直接改写原文件；"
                u"若保存中途被打断，原来的内容另存在 %1。"_s.arg(filenames::displayPath(kept)),
                {});
    const int count = RichEdit->Lines->Count();
    for (int i = 0; i < count; ++i)
        file.WriteLn(toGbk(RichEdit->Lines->Strings(i)));
    if (!file.CloseFile(progress))
        return;
    // The caption names the file only once it holds the document: a save
    // that fails at any step, or is cancelled, leaves it as it was.
    SetCaption(filenames::displayPath(fileName));
    // The file now holds the whole document.
    if (replaced)
        forgetReadInPart(*replaced);
    m_recovery->Saved();
}

// 文件(&F) › 退出(&X).
void TForm1::tuichgu1Click(QObject *)
{
    close();
}

// 编辑(&E) › 剪切(&T), and the toolbar's 剪切.
// Cut, copy and paste go to whatever has the keyboard focus, and name
// themselves afterwards.
void TForm1::T1Click(QObject *)
{
    SendMessage(GetFocus(), WM_CUT);
    setOperation(u"当前操作:剪切"_s);
}

// 编辑(&E) › 复制(&C), and the toolbar's 复制.
void TForm1::C1Click(QObject *)
{
    SendMessage(GetFocus(), WM_COPY);
    setOperation(u"当前操作:复制"_s);
}

// 编辑(&E) › 粘贴(&P), and the toolbar's 粘贴.
void TForm1::P1Click(QObject *)
{
    SendMessage(GetFocus(), WM_PASTE);
    setOperation(u"当前操作:粘贴"_s);
}

// The toolbar's 撤销.
void TForm1::ToolButton10Click(QObject *)
{
    setOperation(u"当前操作:撤销"_s);
    SendMessage(RichEdit, EM_UNDO);
}

// 编辑(&E) › 全选(&A).
void TForm1::A2Click(QObject *)
{
    setOperation(u"当前操作：全选"_s);
    RichEdit->SelectAll();
}

// 编辑(&E) › 查找(&F), and the toolbar's 查找.
void TForm1::L1Click(QObject *)
{
    setOperation(u"当前操作:查找"_s);
    FindDialog->Execute();
}

// 编辑(&E) › 替换(&G), and the toolbar's 替换.
void TForm1::G1Click(QObject *)
{
    setOperation(u"当前操作:打开替换对话框"_s);
    ReplaceDialog->Execute();
}

void TForm1::FindDialogFind(QObject *)
{
    findNext(FindDialog->FindText(), u"未发现要搜索的字符串,请重新搜索"_s);
}

void TForm1::ReplaceDialogFind(QObject *)
{
    findNext(ReplaceDialog->FindText(), u"未找到所要搜索的字符串,请重新搜索"_s);
}

// Replaces whatever is selected, then selects the next match of the find
// text; Replace All does the same, one replacement a press.
void TForm1::ReplaceDialogReplace(QObject *Sender)
{
    if (RichEdit->SelLength() == 0) {
        ReplaceDialogFind(Sender);
        return;
    }
    const QString findText = ReplaceDialog->FindText();
    const QString replaceText = ReplaceDialog->ReplaceText();
    const int selStart = RichEdit->SelStart();
    const int selLength = RichEdit->SelLength();
    RichEdit->SetSelText(replaceText);
    const search::Range range = search::replaceNextRange(
            selStart, selLength, int(replaceText.size()), RichEdit->TextLength());
    const int pos = RichEdit->FindText(findText, int(range.start), int(range.length));
    if (pos == -1) {
        ShowMessage(u"没有找到要替换的字符串，请重新查询"_s);
        RichEdit->SetSelLength(0);
        return;
    }
    select(pos, int(findText.size()));
}

// 格式(&O) › 文本字体(&F).
void TForm1::F1Click(QObject *)
{
    setOperation(u"当前操作:打开字体对话框"_s);
    if (FontDialog->Execute())
        RichEdit->SetFont(FontDialog->Font());
}

// 格式(&O) › 字数统计(&W), and the toolbar's 字数统计.
void TForm1::T2Click(QObject *)
{
    setOperation(u"当前操作:统计汉字字数"_s);
    ShowMessage(u"很抱歉,暂时只能统计汉字字数"_s);
    const std::size_t count = countHanzi(documentBytes());
    ShowMessage(u"共有"_s + QString::number(count) + u"个汉字"_s);
}

// 格式(&O) › 字体放大(&B), and the toolbar's 字体放大.
void TForm1::B1Click(QObject *)
{
    setOperation(u"当前操作:放大字体"_s);
    stepFontSize(+1);
}

// 格式(&O) › 字体缩小(&S), and the toolbar's 字体缩小.
void TForm1::S2Click(QObject *)
{
    setOperation(u"当前操作:缩小字体"_s);
    stepFontSize(-1);
}

// 格式(&O) › 背景颜色(&C), and the toolbar's 背景颜色.
void TForm1::C2Click(QObject *)
{
    setOperation(u"当前操作：改变背景颜色"_s);
    if (ColorDialog1->Execute())
        RichEdit->SetColor(ColorDialog1->Color());
}

// 帮助(&H) › 关于penlark(&G), and the toolbar's 关于Penlark.
void TForm1::penlarkG1Click(QObject *)
{
    setOperation(u"当前操作:关于Penlark"_s);
    Form2->Show();
}

// 帮助(&H) › 联系作者Vorel(&E), and the toolbar's 联系作者Vorel.
// Asks the desktop's mail program for a new message. Where there is none,
// the address is shown for the user's own mail, rather than nothing at all.
void TForm1::VorelE1Click(QObject *)
{
    setOperation(u"当前操作:联系作者"_s);
    if (!ShellExecute(u"mailto:"_s + QStringLiteral(PENLARK_AUTHOR_EMAIL)))
        ContactBox(QStringLiteral(PENLARK_AUTHOR_EMAIL), Application->BoxOwner()).exec();
}

void TForm1::Timer1Timer(QObject *)
{
    StatusBar->Panels(1)->SetText(u"系统时间：["_s + DateTimeToStr(QDateTime::currentDateTime())
                                  + u"]"_s);
}

// Every close request says goodbye and is allowed; nothing asks about unsaved text.
void TForm1::FormCloseQuery(QObject *, bool &CanClose)
{
    ShowMessage(u"  谢谢使用墨川软件\r国产软件需要您的关心"_s);
    CanClose = true;
}

void TForm1::findNext(const QString &findText, const QString &notFound)
{
    const search::Range range = search::findNextRange(RichEdit->SelStart(), RichEdit->SelLength(),
                                                      RichEdit->TextLength());
    const int pos = RichEdit->FindText(findText, int(range.start), int(range.length));
    if (pos == -1) {
        ShowMessage(notFound);
        // The caret stays at the selection's start, so the next search starts at the top.
        RichEdit->SetSelLength(0);
        return;
    }
    select(pos, int(findText.size()));
}

void TForm1::select(int start, int length)
{
    RichEdit->SetFocus();
    RichEdit->SetSelStart(start);
    RichEdit->SetSelLength(length);
}

void TForm1::stepFontSize(int step)
{
    Vcl::TFont font = RichEdit->Font();
    const int ppi = RichEdit->logicalDpiY();
    font.SetSize(font.Size(ppi) + step, ppi);
    RichEdit->SetFont(font);
}
