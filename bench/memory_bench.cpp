// SPDX-License-Identifier: MIT
// A long day's work in the real main window: 200 times Open a full document,
// edit it and start a New one, then 10,000 commands of every kind the
// toolbar offers but the dialogs (typing, Find Next, Replace, cut, paste,
// undo, select all, font sizes, New and Open), the event loop running after
// each so that what they changed is painted. The resident memory before and
// after shows whether anything is kept that the document no longer needs.
// The day starts once the first full document has been shown: what that
// first one brings in (the glyphs it shows, of characters from all over GBK,
// read from the font files) stays, and is printed on its own line.
#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"
#include "documents.h"
#include "report.h"
#include "show_penlark.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "bench_memory: %s\n", what);
    std::exit(1);
}

void typeKey(const QString &text)
{
    const Qt::Key key = text == u"\n"_s ? Qt::Key_Return : Qt::Key(text.at(0).unicode());
    QTest::sendKeyEvent(QTest::Click, Form1->RichEdit, key, text, Qt::NoModifier);
}

void openFull()
{
    Form1->O1Click(Form1->O1);
    if (Form1->RichEdit->TextLength() != Form1->RichEdit->TextLimit())
        die("Open did not fill the editing area");
}

// Selects the marked text at the top and presses Replace, which selects the
// match at the end.
void replaceAtTop()
{
    TRichEdit *edit = Form1->RichEdit;
    edit->SetSelStart(0);
    edit->SetSelLength(int(bench::kReplaceFind.size()));
    Form1->ReplaceDialogReplace(Form1->ReplaceDialog);
}

// Replace at the top, then type over the match it selected at the end.
void edit()
{
    replaceAtTop();
    if (Form1->RichEdit->SelText() != bench::kReplaceFind)
        die("Replace did not select the match at the end");
    typeKey(u"改"_s);
}

// Open a full document, edit it, and start a New one, painting after each.
void cycle()
{
    openFull();
    QCoreApplication::processEvents();
    edit();
    QCoreApplication::processEvents();
    Form1->N2Click(Form1->N2);
    QCoreApplication::processEvents();
}

// One of ten commands in turn, working in the middle of the document so
// that the marks at its top and end stay for Find Next and Replace; the
// document is opened afresh every 500.
void command(int i)
{
    TRichEdit *edit = Form1->RichEdit;
    switch (i % 10) {
    case 0:
        edit->SetSelStart(edit->TextLength() / 2);
        edit->SetSelLength(8);
        break;
    case 1:
        Form1->T1Click(Form1->T1);
        break;
    case 2:
        typeKey(i % 20 == 2 ? u"\n"_s : u"字"_s);
        break;
    case 3:
        Form1->P1Click(Form1->P1);
        break;
    case 4:
        Form1->ToolButton10Click(Form1->ToolButton10);
        break;
    case 5:
        edit->SetSelStart(0);
        Form1->FindDialogFind(Form1->FindDialog);
        break;
    case 6:
        replaceAtTop();
        break;
    case 7:
        Form1->B1Click(Form1->B1);
        break;
    case 8:
        Form1->S2Click(Form1->S2);
        break;
    case 9:
        if (i % 500 == 499) {
            Form1->N2Click(Form1->N2);
            openFull();
        } else {
            Form1->A2Click(Form1->A2);
        }
        break;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    if (!bench::showPenlark("bench_memory"))
        return 1;
    bench::activatePenlark("bench_memory");
    Form1->RichEdit->SetFocus();

    QTemporaryDir dir;
    const QString source = dir.filePath(u"full.txt"_s);
    bench::writeFullDocument(source);
    bench::AnsweredOpenDialog answered(source);
    Form1->OpenDialog1 = &answered;
    // Replace puts back what it finds, so that the marks stay for every press.
    Form1->ReplaceDialog->SetFindText(bench::kReplaceFind);
    Form1->ReplaceDialog->SetReplaceText(bench::kReplaceFind);
    Form1->FindDialog->SetFindText(bench::kFindText);
    // A message box here means a command missed its mark; it is closed, so
    // that the run goes on, and reported.
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            box->close();
            ++boxes;
        }
    });
    closer.start(50);
    QTest::qWait(1000);

    // The first full document's glyphs are a cost paid once: the font files'
    // pages that hold them, and their metrics, stay for as long as the
    // program runs, whatever the document. The day is counted from there.
    const long rssStartUp = bench::residentKb();
    const auto start = std::chrono::steady_clock::now();
    cycle();
    const long rssBefore = bench::residentKb();
    const double heapBefore = bench::heapInUseMb();
    constexpr int kCycles = 200;
    for (int i = 1; i < kCycles; ++i)
        cycle();
    const long rssCycles = bench::residentKb();
    openFull();
    constexpr int kCommands = 10'000;
    for (int i = 0; i < kCommands; ++i) {
        command(i);
        QCoreApplication::processEvents();
    }
    const double seconds = bench::secondsSince(start);
    QTest::qWait(100);
    const long rssAfter = bench::residentKb();
    const double heapAfter = bench::heapInUseMb();
    if (boxes > 0)
        die("a command showed a message box");

    auto mb = [](long kb) { return bench::format("%.1f", kb / 1024.0); };
    const double growthMb = (rssAfter - rssBefore) / 1024.0;
    bench::row("a long day: 200 x (Open full, edit, New) + 10,000 cmds",
               bench::format("%.1f s", seconds) + " to run", "", "");
    bench::row("  resident memory start-up -> first full document",
               mb(rssStartUp) + " -> " + mb(rssBefore) + " MB", "", "");
    bench::row("  resident memory first -> 200 cycles -> end",
               mb(rssBefore) + " -> " + mb(rssCycles) + " -> " + mb(rssAfter) + " MB", "", "");
    bench::row("  heap in use after the first -> end",
               bench::format("%.2f", heapBefore) + bench::format(" -> %.2f MB", heapAfter), "", "");
    bench::row("  resident memory growth over the day", bench::format("%.1f MB", growthMb),
               "< 8 MB", bench::verdict(growthMb < 8));
    return 0;
}
