// SPDX-License-Identifier: MIT
// WrapLayout lays long lines out faster than Qt's own plain-text layout; the
// lines it makes must be Qt's, line for line, through edits and resizes.
// Each case shows one text in two editors side by side, one with Qt's layout
// and one with WrapLayout, and compares every screen line.
#include "WrapLayout.h"

#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Builds pairs of editors, one on Qt's layout and one on WrapLayout, and holds their layouts
// against each other as lists of strings. A test makes an Editors, then alternates apply() or
// resize() with COMPARE_EDITORS, which lets pending events run before it reads anything.
// screenLines() writes down each block, its lines and the scroll ranges, and compare() reports the
// first string that differs. Painted gathers what the second editor repaints between two
// comparisons, so a right layout with a stale picture fails too. The _data functions supply the
// texts, widths and edit positions.
QString repeated(const QString &piece, int units)
{
    QString text;
    while (text.size() < units)
        text += piece;
    // The count is in UTF-16 units and the cut may fall inside a piece: the 28 units of "lorem
    // ipsum dolor sit amet, " go in 108 times to make 3024, then 24 are cut to leave 3000.
    return text.left(units);
}

// The screen lines of every line of `edit`, laid out as its view would.
QStringList screenLines(QPlainTextEdit *edit)
{
    QStringList lines;
    QAbstractTextDocumentLayout *layout = edit->document()->documentLayout();
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        // Must come before the line counts are read: Qt's plain-text layout lays a block out on
        // demand when asked for its rectangle, and until then the block's QTextLayout may hold no
        // lines.
        const QRectF bounds = layout->blockBoundingRect(block);
        lines << u"block %1: %2 lines, height %3"_s.arg(block.blockNumber())
                         .arg(block.lineCount())
                         .arg(bounds.height());
        const QTextLayout *text = block.layout();
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            lines << u"%1+%2 at %3"_s.arg(line.textStart()).arg(line.textLength()).arg(line.y());
        }
    }
    // The totals come last, once the loop has had every block laid out. They catch a layout whose
    // lines are right but whose line count or widest line never reached the document and the
    // scroll bars.
    lines << u"document: %1 lines, scroll to %2 down, %3 across"_s
                     .arg(edit->document()->lineCount())
                     .arg(edit->verticalScrollBar()->maximum())
                     .arg(edit->horizontalScrollBar()->maximum());
    return lines;
}

// The parts of a widget painted since the last take().
class Painted : public QObject
{
public:
    // Taking also empties the region, so what the next call returns was painted after this one.
    QRegion take() { return std::exchange(m_region, QRegion()); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_region += static_cast<QPaintEvent *>(event)->region();
        // False lets the paint event go on to the viewport; true would swallow it and leave the
        // editor unpainted.
        return false;
    }

private:
    QRegion m_region;
};

// A subclass because blockBoundingGeometry() and contentOffset() are protected in QPlainTextEdit.
class Editor : public QPlainTextEdit
{
public:
    // Where on the viewport `block` shows, clipped to it.
    QRect shownPart(const QTextBlock &block) const
    {
        const QRectF where = blockBoundingGeometry(block).translated(contentOffset());
        // toAlignedRect() rounds outwards, so a partly covered pixel row counts as part of the
        // block. A block scrolled out of view gives an empty rectangle, which compare() rejects.
        return where.toAlignedRect() & viewport()->rect();
    }
};

// Owns both editors for one test row. They get the same size and the same edits, so that the
// layout is the only thing set up differently.
class Editors
{
public:
    explicit Editors(int width)
    {
        auto *document = new QTextDocument(&ours);
        // The layout goes on before the document is handed over: setDocument() takes only a
        // document whose layout is a QPlainTextDocumentLayout or derives from it. The editor is
        // the document's parent and deletes it.
        document->setDocumentLayout(new WrapLayout(document));
        ours.setDocument(document);
        ours.viewport()->installEventFilter(&oursPainted);
        for (QPlainTextEdit *edit : both()) {
            edit->resize(width, 300);
            edit->show();
        }
        // A failed QVERIFY only returns from this constructor, so each test asks
        // currentTestFailed() right after making its Editors.
        QVERIFY(QTest::qWaitForWindowExposed(&ours));
    }

    std::array<QPlainTextEdit *, 2> both() { return { &qts, &ours }; }

    void resize(int width)
    {
        for (QPlainTextEdit *edit : both())
            edit->resize(width, 300);
    }

    // Runs `edit` on both documents.
    template<typename Edit>
    void apply(Edit edit)
    {
        // The callable runs once per document, so it must do the same both times and take
        // positions from the document it is given.
        edit(qts.document());
        edit(ours.document());
    }

    // Compares the screen lines, and checks that the part of the line at
    // `changed` that is on screen was repainted in ours.
    void compare(const char *when, int changed = -1)
    {
        // Resizes, repaints and queued calls are delivered here; without this the repaint check
        // would run before the paint events. queuedCallsWait() also relies on it to deliver its
        // call.
        QCoreApplication::processEvents();
        if (changed >= 0) {
            const QTextBlock block = ours.document()->findBlock(changed);
            const QRect shown = ours.shownPart(block);
            QVERIFY2(!shown.isEmpty(), when);
            // What is left after taking the painted region away from the shown part must be
            // nothing. Painting more than the block is accepted.
            QVERIFY2((QRegion(shown) - oursPainted.take()).isEmpty(), when);
        }
        // Drops the paints also when no position was given, so that the next check cannot be met
        // by an older repaint.
        oursPainted.take();
        const QStringList expected = screenLines(&qts);
        const QStringList actual = screenLines(&ours);
        if (actual != expected) {
            int i = 0;
            // If one list is just the start of the other, the loop stops at the shorter one's end,
            // and value(i) below gives an empty string for the missing line.
            while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
                ++i;
            QFAIL(qPrintable(u"%1: screen line %2 is \"%3\", Qt makes \"%4\""_s
                                     .arg(QString::fromLatin1(when))
                                     .arg(i)
                                     .arg(actual.value(i), expected.value(i))));
        }
    }

    QPlainTextEdit qts;
    Editor ours;
    Painted oursPainted;
};

void insert(QTextDocument *document, int position, const QString &text)
{
    QTextCursor cursor(document);
    cursor.setPosition(position);
    cursor.insertText(text);
}

// Positions are UTF-16 units over the whole document, where a line break counts as one, so a range
// that spans a break joins the two blocks.
void remove(QTextDocument *document, int position, int length)
{
    QTextCursor cursor(document);
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

} // namespace

// Compares the two editors, and ends the test at the first difference.
#define COMPARE_EDITORS(...)                                                                      \
    do {                                                                                          \
        editors.compare(__VA_ARGS__);                                                             \
        if (QTest::currentTestFailed())                                                           \
            return;                                                                               \
    } while (false)

// Qt Test runs a slot once for each row of its _data function; queuedCallsWait() has none and runs
// once.
class TestWrapLayout : public QObject
{
    Q_OBJECT

private slots:
    void sameLinesAsQt_data();
    void sameLinesAsQt();
    void otherWrapModes_data();
    void otherWrapModes();
    void preedit_data();
    void preedit();
    void queuedCallsWait();
};

void TestWrapLayout::sameLinesAsQt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    // Where to type and delete, counted from the start of the text.
    QTest::addColumn<int>("editAt");

    const QString words = repeated(u"lorem ipsum dolor sit amet, "_s, 3000);
    const QString chinese = repeated(u"中文的文字，每个字都可以换行。"_s, 3000);
    QTest::newRow("one long word") << repeated(u"a"_s, 20000) << 400 << 10000;
    QTest::newRow("one long word, narrow") << repeated(u"a"_s, 5000) << 60 << 2500;
    QTest::newRow("one long word, wide") << repeated(u"a"_s, 20000) << 1600 << 19990;
    // The words are cut at 3000 units and end in "lore", which runs straight into the x's.
    // Position 3000 is that seam.
    QTest::newRow("a long word among words")
            << words + repeated(u"x"_s, 4000) + words << 400 << 3000;
    QTest::newRow("a long word that fits")
            << words + repeated(u"i"_s, 300) + words << 1600 << 3100;
    QTest::newRow("narrow letters") << repeated(u"il.,"_s, 8000) << 700 << 4000;
    QTest::newRow("wide and narrow") << repeated(u"WWWWWWWWiiiiiiiiiiiiiiiiiiiiiiii"_s, 8000)
                                     << 500 << 4000;
    QTest::newRow("dashes in Chinese")
            << chinese + repeated(u"—"_s, 3000) + chinese << 500 << 3500;
    QTest::newRow("box drawing") << repeated(u"━"_s, 8000) << 330 << 4000;
    QTest::newRow("an ellipsis") << repeated(u"……"_s, 4000) << 330 << 100;
    QTest::newRow("a link")
            << u"见 "_s + repeated(u"https://example.com/a-b_c?d=e&f=g#"_s, 6000) << 450 << 3000;
    QTest::newRow("base64") << repeated(u"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo0MTIz+/=="_s, 6000)
                            << 450 << 2000;
    QTest::newRow("digits") << repeated(u"0123456789"_s, 6000) << 450 << 2000;
    QTest::newRow("no-break spaces") << repeated(u"ab\u00a0"_s, 6000) << 450 << 2000;
    // Odd on purpose: each pair is a letter at an even unit and its mark at the next, so typing at
    // 2001 parts an e from its accent.
    QTest::newRow("combining marks") << repeated(u"e\u0301"_s, 6000) << 450 << 2001;
    // Each character is a surrogate pair: 6000 units are 3000 characters, and the even position
    // 2000 falls between two of them.
    QTest::newRow("outside the BMP") << repeated(u"\U0001D400"_s, 6000) << 450 << 2000;
    QTest::newRow("full-width letters") << repeated(u"ＡＢＣＤ"_s, 6000) << 450 << 2000;
    QTest::newRow("Greek and Cyrillic") << repeated(u"αβγδЖЗИЙ"_s, 6000) << 450 << 2000;
    QTest::newRow("Chinese") << chinese << 450 << 1500;
    QTest::newRow("characters wider than the view") << chinese << 30 << 1500;
    QTest::newRow("words") << words << 450 << 1500;
    // The edit position lies in the middle block. The stretch deleted from 1 later takes the first
    // line break with it and joins the blocks.
    QTest::newRow("lines around a long one")
            << u"short\n"_s + repeated(u"a"_s, 5000) + u"\nshort"_s << 400 << 3000;
}

void TestWrapLayout::sameLinesAsQt()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(int, editAt);

    Editors editors(width);
    if (QTest::currentTestFailed())
        return;
    editors.apply([&](QTextDocument *document) { document->setPlainText(text); });
    COMPARE_EDITORS("opened");

    editors.apply([&](QTextDocument *document) { insert(document, editAt, u"z"_s); });
    COMPARE_EDITORS("a letter typed", editAt);
    editors.apply([&](QTextDocument *document) { insert(document, editAt, u" "_s); });
    COMPARE_EDITORS("a space typed", editAt);
    editors.apply([&](QTextDocument *document) { insert(document, editAt + 1, u"字"_s); });
    COMPARE_EDITORS("a Chinese character typed", editAt);
    // Each insertion went in at or just after editAt, so the text there reads space, 字, z;
    // removing three units restores the row's text.
    editors.apply([&](QTextDocument *document) { remove(document, editAt, 3); });
    COMPARE_EDITORS("the three deleted", editAt);
    editors.apply([&](QTextDocument *document) { remove(document, 0, 1); });
    COMPARE_EDITORS("the first deleted", 0);
    editors.apply([&](QTextDocument *document) {
        // characterCount() includes the final block separator, so one less is the end of the text.
        // That end may be off screen, so the comparison gets no position to check for repainting.
        insert(document, document->characterCount() - 1, u"end"_s);
    });
    COMPARE_EDITORS("typed at the end");
    // With 20000 letters and editAt 19990, the text is 20002 units by now and 12 remain: a long
    // line shrinks to a short one in one edit.
    editors.apply([&](QTextDocument *document) { remove(document, 1, editAt); });
    COMPARE_EDITORS("a stretch deleted");

    // Both sizes start from the row's width, in whole numbers: 400 becomes 266, then 600.
    editors.resize(width * 2 / 3);
    COMPARE_EDITORS("made narrower");
    editors.resize(width * 3 / 2);
    COMPARE_EDITORS("made wider");
    editors.apply([&](QTextDocument *document) { insert(document, 1, u"\n"_s); });
    COMPARE_EDITORS("split in two");
    // Unit 1 is now the block separator, so removing it merges the two blocks again.
    editors.apply([&](QTextDocument *document) { remove(document, 1, 1); });
    COMPARE_EDITORS("joined again");
}

void TestWrapLayout::otherWrapModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("no wrapping") << int(QTextOption::NoWrap);
    QTest::newRow("at word boundaries") << int(QTextOption::WordWrap);
    QTest::newRow("anywhere") << int(QTextOption::WrapAnywhere);
}

// Other ways of wrapping are Qt's to lay out, long lines and all.
void TestWrapLayout::otherWrapModes()
{
    QFETCH(int, mode);
    Editors editors(400);
    if (QTest::currentTestFailed())
        return;
    // Set before the text goes in, so that the first layout already uses this mode.
    for (QPlainTextEdit *edit : editors.both())
        edit->setWordWrapMode(QTextOption::WrapMode(mode));
    const QString text = u"words "_s + repeated(u"a"_s, 5000) + u" words"_s;
    editors.apply([&](QTextDocument *document) { document->setPlainText(text); });
    COMPARE_EDITORS("opened");
    editors.apply([&](QTextDocument *document) { insert(document, 2500, u"z"_s); });
    COMPARE_EDITORS("a letter typed", 2500);
    editors.resize(300);
    COMPARE_EDITORS("made narrower");
}

void TestWrapLayout::preedit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<int>("width");

    const QString chinese = repeated(u"中文的文字，每个字都可以换行。"_s, 3000);
    const QString words = repeated(u"lorem ipsum dolor sit amet, "_s, 3000);
    QTest::newRow("pinyin in Chinese") << chinese << u"zhong'wen"_s << 450;
    QTest::newRow("Chinese in Chinese") << chinese << u"中文"_s << 450;
    QTest::newRow("pinyin in words") << words << u"zhong'wen"_s << 450;
    QTest::newRow("pinyin in a long word")
            << words + repeated(u"x"_s, 4000) + words << u"zhongwenzhongwen"_s << 400;
}

// While an input method composes, its text is part of the line: the screen
// lines around it are Qt's wherever the caret is, and again once it commits.
void TestWrapLayout::preedit()
{
    QFETCH(QString, text);
    QFETCH(QString, preedit);
    QFETCH(int, width);

    Editors editors(width);
    if (QTest::currentTestFailed())
        return;
    editors.apply([&](QTextDocument *document) { document->setPlainText(text); });
    COMPARE_EDITORS("opened");

    // Every 97th place, so that the caret falls at every place in a screen
    // line somewhere in the text.
    for (int at = 0; at < text.size(); at += 97) {
        const QByteArray when = "composing at " + QByteArray::number(at);
        for (QPlainTextEdit *edit : editors.both()) {
            QTextCursor cursor = edit->textCursor();
            cursor.setPosition(at);
            // Moving the caret also scrolls it into view, which compare() needs: it fails if the
            // block at `at` is not on screen.
            edit->setTextCursor(cursor);
            QInputMethodEvent composing(preedit, {});
            QCoreApplication::sendEvent(edit, &composing);
        }
        COMPARE_EDITORS(when.constData(), at);
        for (QPlainTextEdit *edit : editors.both()) {
            // An event with neither preedit nor commit string ends the composition and leaves the
            // document's text as it was.
            QInputMethodEvent done;
            QCoreApplication::sendEvent(edit, &done);
        }
        COMPARE_EDITORS((when + ", then given up").constData());
    }

    for (QPlainTextEdit *edit : editors.both()) {
        // The caret is still at the loop's last stop, 2910 in a text of 3000 units.
        QInputMethodEvent composing(preedit, {});
        QCoreApplication::sendEvent(edit, &composing);
        QInputMethodEvent committed;
        committed.setCommitString(u"中文"_s);
        QCoreApplication::sendEvent(edit, &committed);
    }
    COMPARE_EDITORS("committed");
    QVERIFY(editors.ours.document()->toPlainText().contains(u"中文"_s));
}

// A line that comes to overflow the screen is laid out within the edit; the
// calls queued for the editor (a drop's files to open) wait for the event
// loop, and the scroll bar and lines are Qt's once it has run.
void TestWrapLayout::queuedCallsWait()
{
    Editors editors(1600);
    if (QTest::currentTestFailed())
        return;
    const QString line = repeated(u"中文的文字，每个字都可以换行。"_s, 1100);
    editors.apply([&](QTextDocument *document) { document->setPlainText(line); });
    COMPARE_EDITORS("opened");
    // Shows that the text fits at first, so that the insertion below is what makes it overflow.
    QVERIFY(editors.ours.verticalScrollBar()->maximum() == 0);

    bool called = false;
    QMetaObject::invokeMethod(
            &editors.ours, [&called] { called = true; }, Qt::QueuedConnection);
    // Only this editor is edited before the check: had its layout run the event loop to finish,
    // the queued call would have set `called` already.
    insert(editors.ours.document(), 700, line + line);
    QVERIFY(!called);
    insert(editors.qts.document(), 700, line + line);
    COMPARE_EDITORS("made to overflow", 700);
    QVERIFY(called);
    // Guards the test itself: without an overflow the checks above would prove nothing about one.
    QVERIFY(editors.ours.verticalScrollBar()->maximum() > 0);
}

QTEST_MAIN(TestWrapLayout)
#include "tst_wraplayout.moc"
