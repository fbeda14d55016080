// SPDX-License-Identifier: MIT
// The commands on a full document: the editing area at its limit of 65,536
// units of GBK text, mostly Chinese, in the real main window on a real X
// server. Each figure is the median time of one operation, counted from its
// start until the editing area has been repainted (the character count and
// Save change nothing on screen, so theirs end with the operation).
//
// Open runs its handler with the file dialog answered at once. Save and the
// count show message boxes around their work, so their steps after the boxes
// are run here as the handlers run them. The modeless Find and Replace
// dialogs' handlers are called as the dialogs call them.
//
// Find Next, Replace and typing are timed on the full document of short
// lines, and on four lines of 65,536 units, the longest the limit allows,
// that the editing area wraps: Chinese, a row of dashes (one word that the
// editing area must break anywhere), Uyghur in Arabic script, and Latin
// words mixed with Chinese. Beside each long line stands Qt's own layout of
// it alone, with no editor: the floor for a change to a line that Qt lays
// out as one paragraph. The Chinese line is also pasted whole into an empty
// editing area, and brought back by undo.
#include "Application.h"
#include "GbkText.h"
#include "TextFile.h"
#include "Unit1.h"
#include "Unit2.h"
#include "documents.h"
#include "hanzi_count.h"
#include "report.h"
#include "line_reader.h"
#include "show_penlark.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "bench_document: %s\n", what);
    std::exit(1);
}

class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

PaintCounter *paints = nullptr;

void settle()
{
    QTest::qWait(30);
}

// Milliseconds from the start of `op` until the editing area has been painted
// after it (or until `op` returns, when `repaint` is false).
double timed(const std::function<void()> &op, bool repaint)
{
    const int before = paints->count;
    const auto start = std::chrono::steady_clock::now();
    op();
    if (repaint) {
        QElapsedTimer guard;
        guard.start();
        while (paints->count == before && guard.elapsed() < 2000)
            QCoreApplication::processEvents();
        if (paints->count == before)
            die("the editing area was not repainted");
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
}

std::size_t countAsT2Click()
{
    std::string bytes;
    const int count = Form1->RichEdit->Lines->Count();
    for (int i = 0; i < count; ++i)
        appendLineBytes(bytes, toGbk(Form1->RichEdit->Lines->Strings(i)));
    return countHanzi(bytes);
}

void saveAsS1Click(const QString &path)
{
    TextFile file;
    file.AssignFile(path);
    file.Rewrite();
    Form1->SetCaption(path);
    const int count = Form1->RichEdit->Lines->Count();
    for (int i = 0; i < count; ++i)
        file.WriteLn(toGbk(Form1->RichEdit->Lines->Strings(i)));
    file.CloseFile();
}

void forgetUndo()
{
    Form1->RichEdit->document()->clearUndoRedoStacks();
}

void report(const std::string &what, const std::vector<double> &times, bool inFrame)
{
    const double ms = bench::median(times);
    const std::string figure = bench::format("%.2f ms", ms);
    if (inFrame)
        bench::row(what, figure, "< 16 ms", bench::verdict(ms < 16));
    else
        bench::row(what, figure, "(no frame)", "");
}

// An edit on a long line: within half a frame, the slowest of the runs too.
void reportEdit(const std::string &what, const std::vector<double> &times)
{
    const double ms = bench::median(times);
    const double slowest = *std::max_element(times.begin(), times.end());
    bench::row(what + bench::format(" (slowest %.1f)", slowest), bench::format("%.2f ms", ms),
               "< 8 ms", bench::verdict(slowest < 8));
}

struct EditTimes
{
    std::vector<double> find, replace, type;
};

// Find Next from the top to the end, Replace at the top, and a key typed at
// the end of the last line, on the document in the editing area, which holds
// the marked texts where the full document has them.
EditTimes timeEdits(TRichEdit *edit, int n)
{
    using bench::kFindText, bench::kReplaceFind, bench::kReplaceWith;
    EditTimes times;
    const int end = int(edit->Text().lastIndexOf(kFindText));
    Form1->FindDialog->SetFindText(kFindText);
    for (int i = 0; i < n; ++i) {
        edit->SetSelStart(0);
        edit->ensureCursorVisible();
        settle();
        times.find.push_back(timed([&] { Form1->FindDialogFind(Form1->FindDialog); }, true));
        if (edit->SelStart() != end || edit->SelLength() != kFindText.size())
            die("Find Next did not select the match at the end");
        settle();
    }

    Form1->ReplaceDialog->SetFindText(kReplaceFind);
    Form1->ReplaceDialog->SetReplaceText(kReplaceWith);
    for (int i = 0; i < n; ++i) {
        edit->SetSelStart(0);
        edit->SetSelLength(kReplaceFind.size());
        settle();
        times.replace.push_back(
                timed([&] { Form1->ReplaceDialogReplace(Form1->ReplaceDialog); }, true));
        if (edit->SelStart() != end - kReplaceFind.size()
            || !edit->Lines->Strings(0).startsWith(kReplaceWith))
            die("Replace did not replace the top match and select the next");
        edit->SetSelStart(0);
        edit->SetSelLength(kReplaceWith.size());
        edit->SetSelText(kReplaceFind);
        forgetUndo();
        settle();
    }

    edit->SetFocus();
    for (int i = 0; i < n; ++i) {
        // One unit of room at the end of the last line, for the key to fill.
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(end + int(kFindText.size()));
        cursor.deletePreviousChar();
        edit->setTextCursor(cursor);
        forgetUndo();
        settle();
        times.type.push_back(timed(
                [&] {
                    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(0x5B57), u"字"_s,
                                        Qt::NoModifier);
                },
                true));
        if (edit->TextLength() != edit->TextLimit())
            die("the key did not type its character");
    }
    return times;
}

// Qt's own layout of `line` with no editor around it: one QTextLayout in
// the editing area's font and text width, from a fresh text, as the editing
// area's is after every change to the line, broken anywhere (Qt's cheapest
// way to break). Qt shapes and breaks a paragraph whole, so this is the
// least that a change to a line can cost while the line is one paragraph
// laid out by Qt.
std::vector<double> timeQtLayout(TRichEdit *edit, const QString &line, int n)
{
    const QTextDocument *doc = edit->document();
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    const qreal width = edit->viewport()->width() - 2 * doc->documentMargin();
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
        QTextLayout layout(line, doc->defaultFont());
        layout.setTextOption(option);
        int lines = 0;
        times.push_back(timed(
                [&] {
                    layout.beginLayout();
                    qreal y = 0;
                    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                        l.setLineWidth(width);
                        l.setPosition(QPointF(0, y));
                        y += l.height();
                        ++lines;
                    }
                    layout.endLayout();
                },
                false));
        if (lines < 2)
            die("Qt's layout did not wrap the line");
    }
    return times;
}

struct WholeTimes
{
    std::vector<double> paste, undo;
};

// The keys that bring a whole line in at once, into an empty editing area:
// Ctrl+V with `line` on the clipboard, and Ctrl+Z after deleting it all.
WholeTimes timeWhole(TRichEdit *edit, const QString &line, int n)
{
    WholeTimes times;
    edit->SetFocus();
    QGuiApplication::clipboard()->setText(line);
    for (int i = 0; i < n; ++i) {
        edit->Clear();
        settle();
        times.paste.push_back(
                timed([&] { QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier); }, true));
        if (edit->Text() != line)
            die("Ctrl+V did not paste the line");
        edit->SelectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        settle();
        times.undo.push_back(
                timed([&] { QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier); }, true));
        if (edit->Text() != line)
            die("Ctrl+Z did not bring the line back");
    }
    return times;
}

} // namespace

// `bench_document --write-lines DIR` writes the long lines to DIR as UTF-8
// (longline.txt, dashes.txt, uyghur.txt, mixed.txt), for keystroke_latency.py
// to give every editor the same text.
int writeLines(const QString &dir)
{
    const int units = TRichEdit::DefaultTextLimit;
    for (const auto &[name, text] : { std::pair(u"longline.txt"_s, bench::makeLongLine(units)),
                                      std::pair(u"dashes.txt"_s, bench::makeDashLine(units)),
                                      std::pair(u"uyghur.txt"_s, bench::makeUyghurLine(units)),
                                      std::pair(u"mixed.txt"_s, bench::makeMixedLine(units)) }) {
        QFile file(dir + u'/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            die("cannot write the lines");
    }
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::string_view(argv[1]) == "--write-lines")
        return writeLines(QString::fromLocal8Bit(argv[2]));
    TApplication application(argc, argv);
    if (!bench::showPenlark("bench_document"))
        return 1;
    bench::activatePenlark("bench_document");
    TRichEdit *edit = Form1->RichEdit;
    PaintCounter counter;
    paints = &counter;
    edit->viewport()->installEventFilter(&counter);

    QTemporaryDir dir;
    const QString source = dir.filePath(u"full.txt"_s);
    const QString saved = dir.filePath(u"saved.txt"_s);
    bench::writeFullDocument(source);
    const int n = 15;

    bench::AnsweredOpenDialog answered(source);
    Form1->OpenDialog1 = &answered;
    std::vector<double> open;
    for (int i = 0; i < 9; ++i) {
        edit->Clear();
        forgetUndo();
        settle();
        open.push_back(timed([&] { Form1->O1Click(Form1->O1); }, true));
        settle();
    }
    if (edit->TextLength() != edit->TextLimit() || edit->Lines->Count() != bench::kLines)
        die("the document does not fill the editing area");

    std::vector<double> count;
    std::size_t hanzi = 0;
    for (int i = 0; i < n; ++i)
        count.push_back(timed([&] { hanzi = countAsT2Click(); }, false));
    if (hanzi < std::size_t(edit->TextLimit()) / 2)
        die("the document is not mostly Chinese");

    std::vector<double> save;
    for (int i = 0; i < n; ++i)
        save.push_back(timed([&] { saveAsS1Click(saved); }, false));
    QFile a(source), b(saved);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
        die("the saved file differs from the opened one");

    const EditTimes lines = timeEdits(edit, n);

    edit->setPlainText(bench::makeLongLine(edit->TextLimit()));
    forgetUndo();
    if (edit->TextLength() != edit->TextLimit() || edit->Lines->Count() != 1)
        die("the long line does not fill the editing area");
    settle();
    const EditTimes longLine = timeEdits(edit, n);
    const std::vector<double> longLineQt = timeQtLayout(edit, edit->Text(), n);

    edit->setPlainText(bench::makeDashLine(edit->TextLimit()));
    forgetUndo();
    if (edit->TextLength() != edit->TextLimit() || edit->Lines->Count() != 1)
        die("the row of dashes does not fill the editing area");
    settle();
    const EditTimes dashes = timeEdits(edit, n);
    const std::vector<double> dashesQt = timeQtLayout(edit, edit->Text(), n);
    const WholeTimes whole = timeWhole(edit, bench::makeLongLine(edit->TextLimit()), n);

    edit->setPlainText(bench::makeUyghurLine(edit->TextLimit()));
    forgetUndo();
    settle();
    const EditTimes uyghur = timeEdits(edit, n);
    const std::vector<double> uyghurQt = timeQtLayout(edit, edit->Text(), n);
    edit->setPlainText(bench::makeMixedLine(edit->TextLimit()));
    forgetUndo();
    settle();
    const EditTimes mixed = timeEdits(edit, n);
    const std::vector<double> mixedQt = timeQtLayout(edit, edit->Text(), n);

    report("Open a full document (O1Click but its dialog)", open, true);
    report("character count (lines -> GBK -> countHanzi)", count, true);
    report("Find Next from the top to the end", lines.find, true);
    report("Replace one, then find the next at the end", lines.replace, true);
    report("type one character at the end (key + repaint)", lines.type, true);
    for (const auto &[name, times, qt] :
         {std::tuple("Chinese", &longLine, &longLineQt), std::tuple("dashes", &dashes, &dashesQt),
          std::tuple("Uyghur", &uyghur, &uyghurQt),
          std::tuple("Latin+Chinese", &mixed, &mixedQt)}) {
        const std::string line = std::string("65,536-unit line, ") + name + ": ";
        reportEdit(line + "Find Next", times->find);
        reportEdit(line + "Replace", times->replace);
        reportEdit(line + "a key", times->type);
        bench::row(line + "Qt's layout of it alone", bench::format("%.2f ms", bench::median(*qt)),
                   "(floor)", "");
    }
    report("one 65,536-unit line: paste it whole (Ctrl+V)", whole.paste, true);
    report("one 65,536-unit line: undo deleting it (Ctrl+Z)", whole.undo, true);
    report("Save a full document (outside the frame)", save, false);
    return 0;
}
