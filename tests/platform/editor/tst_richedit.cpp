// SPDX-License-Identifier: MIT
#include "DragAndDrop.h"
#include "RichEdit.h"
#include "SysUtils.h"
#include "gbk.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRawFont>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Counted in UTF-16 units, as QString sizes are: a character outside the BMP takes two of them.
constexpr int Limit = TRichEdit::DefaultTextLimit;
// The message is compared whole, so another Exception thrown on the way cannot pass for the
// limit's.
const QString InsertionError = QStringLiteral("RichEdit line insertion error");

// Typing, InputMethod, the two pastes and Drop take as much as fits; AddLine takes the whole line
// with its breaks or throws.
enum class Way { Typing, InputMethod, PasteKey, PasteSlot, Drop, AddLine };

// `size` units in lines of 63 'a', the last unit never a line break.
QString filler(int size)
{
    // Breaks fall at 63, 127 and so on, short of the last unit: size 64 has none, size 65 has one
    // at 63 and ends in 'a'. Because the text ends inside a line, Add has to put a break before
    // what it adds.
    QString text(size, QLatin1Char('a'));
    for (int i = 63; i < size - 1; i += 64)
        text[i] = QLatin1Char('\n');
    return text;
}

// Types `text` a key at a time: a line feed is Enter, U+2028 is Shift+Enter
// (the key that would make one), and a character outside the BMP is one key.
void type(QWidget *widget, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (c == QChar::LineSeparator) {
            QTest::keyClick(widget, Qt::Key_Return, Qt::ShiftModifier);
        } else if (c.unicode() < 0x7F) {
            // A tab also comes this way, as the key for its character code.
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            // Both halves of a surrogate pair travel in one key event, and the index then skips
            // the second half. A high surrogate at the very end of the text goes alone.
            const qsizetype n = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, n),
                                Qt::NoModifier);
            i += n - 1;
        }
    }
}

// `replaceFrom` counts from the caret, so -2 with a length of 2 replaces the two units just before
// it. The event is delivered before the function returns.
void commit(QWidget *widget, const QString &text, int replaceFrom = 0, int replaceLength = 0)
{
    QInputMethodEvent event;
    event.setCommitString(text, replaceFrom, replaceLength);
    QApplication::sendEvent(widget, &event);
}

// Drags `text` in from outside and drops it at the caret.
void drop(TRichEdit *edit, const QString &text)
{
    QMimeData data;
    data.setText(text);
    // The drop point is taken from the caret's rectangle, which lies outside the viewport if the
    // caret is scrolled away.
    edit->ensureCursorVisible();
    dropOn(edit->viewport(), edit->cursorRect().center(), data);
}

// Puts `text` into the editing area at the caret, the way `way` says.
void insertBy(TRichEdit *edit, Way way, const QString &text)
{
    // Both pastes and their keys leave `text` on the clipboard; cleanup() empties it between rows.
    switch (way) {
    case Way::Typing:
        type(edit, text);
        break;
    case Way::InputMethod:
        commit(edit, text);
        break;
    case Way::PasteKey:
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        break;
    case Way::PasteSlot:
        QGuiApplication::clipboard()->setText(text);
        edit->paste();
        break;
    case Way::Drop:
        drop(edit, text);
        break;
    case Way::AddLine:
        // May throw, and nothing is caught here: the caller decides whether the error was due.
        edit->Lines->Add(text);
        break;
    }
}

// Reads the lines through Count and Strings, so both are checked against each other. The test slot
// of the same name hides this function inside the class, which is why it is called there as
// ::lines.
QStringList lines(const TRichEdit &edit)
{
    QStringList result;
    for (int i = 0; i < edit.Lines->Count(); ++i)
        result << edit.Lines->Strings(i);
    return result;
}

// How many pixels of `image` have the colour `color`.
int pixelsOf(const QImage &image, QColor color)
{
    // The match is exact, so pixels blended at the edge of a glyph are not counted.
    const QRgb rgb = color.rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == rgb ? 1 : 0;
    }
    return count;
}

// Every screen line of `edit` and the glyphs drawn in it: which, from which
// font, and where.
QStringList drawnLines(QPlainTextEdit *edit)
{
    QStringList lines;
    QAbstractTextDocumentLayout *layout = edit->document()->documentLayout();
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        // Called for its side effect: the plain text layout lays out a block on demand, and a
        // block not yet drawn may have no lines to read. The rectangle itself is not needed.
        layout->blockBoundingRect(block);
        const QTextLayout *text = block.layout();
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            QString drawn = u"%1+%2 at %3, %4 wide:"_s.arg(line.textStart())
                                    .arg(line.textLength())
                                    .arg(line.y())
                                    .arg(line.naturalTextWidth());
            // A line has a separate run for each face used in it, so naming the face shows where a
            // fallback stepped in, even if the glyph numbers happen to agree.
            for (const QGlyphRun &run : line.glyphRuns()) {
                drawn += u" ["_s + run.rawFont().familyName() + u']';
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype g = 0; g < glyphs.size(); ++g)
                    drawn += u" %1@%2,%3"_s.arg(glyphs[g])
                                     .arg(positions[g].x())
                                     .arg(positions[g].y());
            }
            lines << drawn;
        }
    }
    return lines;
}

} // namespace

// Lets a Way be stored in a QVariant, which a test data column requires. The macro specialises a
// Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Way)

class TestRichEdit : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row, so no row sees the text, undo
    // history or clipboard of the one before.
    void init();
    void cleanup();

    void lines_data();
    void lines();
    void add_data();
    void add();
    void limit_data();
    void limit();
    void inputMethodReplacementFreesRoom();
    void maxLengthSetsTheLimit();
    void pastedBreaks_data();
    void pastedBreaks();
    void shiftEnterMakesOrdinaryBreak();
    void copy_data();
    void copy();
    void shortcuts_data();
    void shortcuts();
    void selectionShownOnlyWithFocus();
    void noContextMenu();
    void findText_data();
    void findText();
    void selection();
    void selLengthScrollsIntoView();
    void clearEmptiesTheUndoHistory();
    void font_data();
    void font();
    void colorIsTheBackgroundOnly();
    void longLinesWrapAsShort_data();
    void longLinesWrapAsShort();
    void drawnAsQtDrawsIt_data();
    void drawnAsQtDrawsIt();
    void boxes_data();
    void boxes();
    void boxIsOneCharacter_data();
    void boxIsOneCharacter();
    void boxTooltips_data();
    void boxTooltips();
    void corpusLooksAsBefore_data();
    void corpusLooksAsBefore();
    void accessibleCharacterRects_data();
    void accessibleCharacterRects();

private:
    // Lives from init() to cleanup(). Tests that need a surrounding window or a second editor make
    // their own.
    std::unique_ptr<TRichEdit> m_edit;
};

void TestRichEdit::init()
{
    m_edit = std::make_unique<TRichEdit>();
    // The fixed size matters to the tests that compare wrapping or pixels: they give their second
    // editor the same one.
    m_edit->resize(400, 300);
    m_edit->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_edit.get()));
}

void TestRichEdit::cleanup()
{
    m_edit.reset();
    // Without this a paste that put nothing on the clipboard could still find the previous row's
    // text.
    QGuiApplication::clipboard()->clear();
}

void TestRichEdit::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    const QString wrapped(5000, QLatin1Char('w'));
    // An empty text has no lines, not one empty line.
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("abc") << u"abc"_s << QStringList {u"abc"_s};
    // A break ends its line and does not begin another, so "abc\n" is one line, "\n" is one empty
    // line and "a\n\n" is two.
    QTest::newRow("abc and its break") << u"abc\n"_s << QStringList {u"abc"_s};
    QTest::newRow("a lone break") << u"\n"_s << QStringList {QString()};
    QTest::newRow("empty line between two")
            << u"a\n\nb"_s << QStringList {u"a"_s, QString(), u"b"_s};
    QTest::newRow("two breaks at the end") << u"a\n\n"_s << QStringList {u"a"_s, QString()};
    QTest::newRow("no-break spaces")
            << u"a\u00A0b\n\u00A0"_s << QStringList {u"a\u00A0b"_s, u"\u00A0"_s};
    // Wrapping on screen adds no lines: 5000 units without a break count as one.
    QTest::newRow("5000 units wrapped on screen, then x")
            << wrapped + u"\nx"_s << QStringList {wrapped, u"x"_s};
    QTest::newRow("one line as long as the limit")
            << QString(Limit, QLatin1Char('w')) << QStringList {QString(Limit, QLatin1Char('w'))};
    // The pair is two units, so this text has a length of 2 + 1 + 2 = 5.
    QTest::newRow("Chinese and a pair") << u"中文\n😀"_s << QStringList {u"中文"_s, u"😀"_s};
}

void TestRichEdit::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);

    m_edit->setPlainText(text);

    // QPlainTextEdit's own toPlainText() turns no-break spaces into ordinary ones; Text() has to
    // keep them.
    QCOMPARE(m_edit->Text(), text);
    QCOMPARE(m_edit->TextLength(), text.size());
    QCOMPARE(m_edit->Lines->Count(), lines.size());
    QCOMPARE(::lines(*m_edit), lines);
}

void TestRichEdit::add_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("text");

    // This row and the next end alike: Add supplies the missing break before its line, but adds
    // none where the text already ends in one. Its own break follows the line in both cases.
    QTest::newRow("abc, Enter, then x") << u"abc\n"_s << QStringList {u"x"_s} << u"abc\nx\n"_s;
    QTest::newRow("abc, then x") << u"abc"_s << QStringList {u"x"_s} << u"abc\nx\n"_s;
    QTest::newRow("nothing, then x") << QString() << QStringList {u"x"_s} << u"x\n"_s;
    // An empty line added to an empty text leaves just its closing break.
    QTest::newRow("nothing, then an empty line") << QString() << QStringList {QString()} << u"\n"_s;
    QTest::newRow("Enter, then x") << u"\n"_s << QStringList {u"x"_s} << u"\nx\n"_s;
    // Step by step: "ab" becomes "ab\nx\n", then the empty line adds "\n", then z adds "z\n".
    QTest::newRow("ab, then x, an empty line and z")
            << u"ab"_s << QStringList {u"x"_s, QString(), u"z"_s} << u"ab\nx\n\nz\n"_s;
    QTest::newRow("nothing, then Chinese with a no-break space")
            << QString() << QStringList {u"中\u00A0文"_s} << u"中\u00A0文\n"_s;
}

void TestRichEdit::add()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, added);
    QFETCH(QString, text);

    type(m_edit.get(), typed);
    for (const QString &line : added)
        m_edit->Lines->Add(line);

    QCOMPARE(m_edit->Text(), text);
    // The last break is dropped before splitting, since split() would make an extra empty string
    // after it. For "\n" this leaves an empty string, which splits into one empty line, as wanted.
    QCOMPARE(::lines(*m_edit), text.chopped(1).split(QLatin1Char('\n')));
}

// `selected` is how many units at the end of `before` are selected first, and `inserted` is what
// should stand in their place afterwards.
void TestRichEdit::limit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selected");
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("inserted");

    const auto row = [](const char *name, const QString &before, int selected, Way way,
                        const QString &incoming, const QString &inserted) {
        // The values must be streamed in the order of the columns; the lambda keeps that order in
        // one place.
        QTest::newRow(name) << before << selected << way << incoming << inserted;
    };
    const QString full = filler(Limit);

    row("typing x at the limit", full, 0, Way::Typing, u"x"_s, QString());
    // One unit is free, so x goes in and y is refused.
    row("typing xy one under the limit", filler(Limit - 1), 0, Way::Typing, u"xy"_s, u"x"_s);
    row("typing 中文 one under the limit", filler(Limit - 1), 0, Way::Typing, u"中文"_s, u"中"_s);
    row("typing Enter at the limit", full, 0, Way::Typing, u"\n"_s, QString());
    // type() turns U+2028 into Shift+Enter, so this tries the key, not the character.
    row("typing Shift+Enter at the limit", full, 0, Way::Typing, u"\u2028"_s, QString());
    row("typing a tab at the limit", full, 0, Way::Typing, u"\t"_s, QString());
    // Unicode counts this as a private-use character and the joiner below as a format character,
    // neither of them printable, yet both take room and must stop at the limit.
    row("typing a private-use character at the limit", full, 0, Way::Typing, u"\uE000"_s,
        QString());
    row("typing a zero-width joiner at the limit", full, 0, Way::Typing, u"\u200D"_s, QString());
    // The pair needs two units and one is free. It is refused whole, for half a pair is no
    // character.
    row("typing 😀 one under the limit", filler(Limit - 1), 0, Way::Typing, u"😀"_s, QString());
    // The selected unit is given up first, which leaves room for x but not for y.
    row("typing xy over one selected unit at the limit", full, 1, Way::Typing, u"xy"_s, u"x"_s);

    row("input method 中文字 two under the limit", filler(Limit - 2), 0, Way::InputMethod,
        u"中文字"_s, u"中文"_s);
    // 中 takes one of the two free units, and the pair does not fit in the other.
    row("input method 中😀 two under the limit", filler(Limit - 2), 0, Way::InputMethod, u"中😀"_s,
        u"中"_s);
    row("input method 中文字 over two selected units at the limit", full, 2, Way::InputMethod,
        u"中文字"_s, u"中文"_s);
    row("input method 中 at the limit", full, 0, Way::InputMethod, u"中"_s, QString());

    row("Ctrl+V of abcdef three under the limit", filler(Limit - 3), 0, Way::PasteKey, u"abcdef"_s,
        u"abc"_s);
    row("Ctrl+V of abc at the limit", full, 0, Way::PasteKey, u"abc"_s, QString());
    row("Ctrl+V of abcdef over three selected units at the limit", full, 3, Way::PasteKey,
        u"abcdef"_s, u"abc"_s);
    // After x one unit is left, too little for the pair. The y would fit but is dropped too,
    // because the text is cut at the first character that does not fit.
    row("paste of x😀y two under the limit", filler(Limit - 2), 0, Way::PasteSlot, u"x😀y"_s, u"x"_s);
    row("paste of abcdef over three selected units at the limit", full, 3, Way::PasteSlot,
        u"abcdef"_s, u"abc"_s);
    // CR LF becomes one break before the room is counted: a and the break fill the two units, and
    // b is left out. Counted as two, the break would not have fitted.
    row("paste of a CR LF b two under the limit", filler(Limit - 2), 0, Way::PasteSlot, u"a\r\nb"_s,
        u"a\n"_s);
    // Selecting everything frees the whole limit.
    row("paste of 😀 into everything selected", full, Limit, Way::PasteSlot, u"😀"_s, u"😀"_s);

    row("drop of abc two under the limit", filler(Limit - 2), 0, Way::Drop, u"abc"_s, u"ab"_s);
    row("drop of 😀 one under the limit", filler(Limit - 1), 0, Way::Drop, u"😀"_s, QString());
    row("drop of abc at the limit", full, 0, Way::Drop, u"abc"_s, QString());

    row("Add of x at the limit", full, 0, Way::AddLine, u"x"_s, QString());
    // The break before, x and the break after need exactly the three free units.
    row("Add of x exactly fitting with the break before it", filler(Limit - 3), 0, Way::AddLine,
        u"x"_s, u"\nx\n"_s);
    // Two units are free where three are needed, and not even the leading break may be left
    // behind.
    row("Add of x one unit short with the break before it", filler(Limit - 2), 0, Way::AddLine,
        u"x"_s, QString());
    // The text already ends in a break and stands two under the limit, so x and its own break fit
    // exactly. In the next row xy with its break needs three.
    row("Add of x exactly fitting after a break", filler(Limit - 3) + u"\n"_s, 0, Way::AddLine,
        u"x"_s, u"x\n"_s);
    row("Add of xy one unit short after a break", filler(Limit - 3) + u"\n"_s, 0, Way::AddLine,
        u"xy"_s, QString());
}

void TestRichEdit::limit()
{
    QFETCH(QString, before);
    QFETCH(int, selected);
    QFETCH(Way, way);
    QFETCH(QString, incoming);
    QFETCH(QString, inserted);

    m_edit->setPlainText(before);
    // The start has to be set before the length, because setting the start drops any selection.
    m_edit->SetSelStart(int(before.size()) - selected);
    m_edit->SetSelLength(selected);
    QCOMPARE(m_edit->SelLength(), selected);

    // Made after the text is set up, so that it records the insertion alone.
    QSignalSpy refused(m_edit.get(), &TRichEdit::TextRefused);
    bool thrown = false;
    try {
        insertBy(m_edit.get(), way, incoming);
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), InsertionError);
        thrown = true;
    }
    // Only Add reports the limit by an error; every other way cuts the text
    // back and says how many characters it left out.
    QCOMPARE(thrown, way == Way::AddLine && inserted.isEmpty());
    // Counts characters, not units, and CR LF as one. For 中😀 cut back to 中 this gives 2 - 1 = 1
    // left out, where units would give 2.
    const auto characters = [](QString text) {
        text.replace(u"\r\n"_s, u"\n"_s);
        return int(text.toUcs4().size());
    };
    // Add has to be set apart: adding x gives "\nx\n", and 1 - 3 would make the count negative.
    const int leftOut = way == Way::AddLine ? 0 : characters(incoming) - characters(inserted);
    int told = 0;
    for (const QList<QVariant> &signal : std::as_const(refused)) {
        // Summed because one insertion may be several events: a text typed key by key can be
        // refused in more than one signal.
        told += signal.at(0).toInt();
        // A signal must report something left out; one with a count of zero is a failure.
        QVERIFY(signal.at(0).toInt() > 0);
        // The second argument tells text that came by clipboard or drag from text that was typed,
        // composed or added.
        QCOMPARE(signal.at(1).toBool(),
                 way == Way::PasteKey || way == Way::PasteSlot || way == Way::Drop);
    }
    QCOMPARE(told, leftOut);
    // A paste or drop arrives as one piece, so however much is cut off it is reported once.
    if (way == Way::PasteKey || way == Way::PasteSlot || way == Way::Drop)
        QCOMPARE(refused.count(), leftOut > 0 ? 1 : 0);

    const QString after = before.left(before.size() - selected) + inserted;
    // The length and the last eight units are compared first, so that a mismatch there shows up in
    // a short message and not in two texts of the limit's size.
    QCOMPARE(m_edit->TextLength(), after.size());
    QCOMPARE(m_edit->Text().right(8), after.right(8));
    QCOMPARE(m_edit->Text(), after);
}

void TestRichEdit::inputMethodReplacementFreesRoom()
{
    const QString before = filler(Limit);
    m_edit->setPlainText(before);
    // The caret goes behind the last unit, where the replacement below counts back from.
    m_edit->SetSelStart(Limit);

    // The text is full, but the two units being replaced make room for the two that come in.
    // Measured without them, there would be no room and the characters would be refused.
    commit(m_edit.get(), u"中文"_s, -2, 2);

    QCOMPARE(m_edit->Text().right(4), u"aa中文"_s);
    QCOMPARE(m_edit->Text(), before.chopped(2) + u"中文"_s);
}

void TestRichEdit::maxLengthSetsTheLimit()
{
    m_edit->SetMaxLength(10);
    // Twelve letters are typed, and k and l are refused.
    type(m_edit.get(), u"abcdefghijkl"_s);
    QCOMPARE(m_edit->Text(), u"abcdefghij"_s);

    // Zero stands for the default limit, not for a limit of no characters. The ten letters stay,
    // and the k typed next is accepted as the eleventh.
    m_edit->SetMaxLength(0);
    QCOMPARE(m_edit->TextLimit(), Limit);
    type(m_edit.get(), u"k"_s);
    QCOMPARE(m_edit->Text(), u"abcdefghijk"_s);
}

void TestRichEdit::pastedBreaks_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("text");

    // CR followed by LF is one break; a CR alone, U+2028 and U+2029 are one break each.
    QTest::newRow("paste of a CR LF b") << Way::PasteSlot << u"a\r\nb"_s << u"a\nb"_s;
    QTest::newRow("paste of a CR b") << Way::PasteSlot << u"a\rb"_s << u"a\nb"_s;
    QTest::newRow("paste of a LS b") << Way::PasteSlot << u"a\u2028b"_s << u"a\nb"_s;
    QTest::newRow("paste of a PS b") << Way::PasteSlot << u"a\u2029b"_s << u"a\nb"_s;
    QTest::newRow("paste of a CR LF CR LF b") << Way::PasteSlot << u"a\r\n\r\nb"_s << u"a\n\nb"_s;
    // In this order they do not pair up: the LF is one break and the CR another, which leaves an
    // empty line between.
    QTest::newRow("paste of a LF CR b") << Way::PasteSlot << u"a\n\rb"_s << u"a\n\nb"_s;
    QTest::newRow("paste of LS LS at the end")
            << Way::PasteSlot << u"a\u2028\u2028"_s << u"a\n\n"_s;
    QTest::newRow("Ctrl+V of a LS b CR") << Way::PasteKey << u"a\u2028b\r"_s << u"a\nb\n"_s;
    QTest::newRow("drop of a LS b") << Way::Drop << u"a\u2028b"_s << u"a\nb"_s;
    QTest::newRow("input method a LS b") << Way::InputMethod << u"a\u2028b"_s << u"a\nb"_s;
}

void TestRichEdit::pastedBreaks()
{
    QFETCH(Way, way);
    QFETCH(QString, incoming);
    QFETCH(QString, text);

    switch (way) {
    case Way::PasteSlot:
        QGuiApplication::clipboard()->setText(incoming);
        m_edit->paste();
        break;
    case Way::PasteKey:
        QGuiApplication::clipboard()->setText(incoming);
        QTest::keyClick(m_edit.get(), Qt::Key_V, Qt::ControlModifier);
        break;
    case Way::Drop:
        drop(m_edit.get(), incoming);
        break;
    case Way::InputMethod:
        commit(m_edit.get(), incoming);
        break;
    // Typing and AddLine take no part here, and a row that names them by mistake fails instead of
    // comparing an untouched text.
    default:
        QFAIL("not a way text is pasted");
    }

    QCOMPARE(m_edit->Text(), text);
    QCOMPARE(m_edit->TextLength(), text.size());
    // A break at the end ends the last line without starting another: "a\n\n" loses one break and
    // splits into "a" and an empty line.
    QCOMPARE(::lines(*m_edit),
             text.endsWith(QLatin1Char('\n')) ? text.chopped(1).split(QLatin1Char('\n'))
                                              : text.split(QLatin1Char('\n')));
}

void TestRichEdit::shiftEnterMakesOrdinaryBreak()
{
    // By default Shift+Enter in a QPlainTextEdit puts U+2028 inside the block. Here it has to give
    // a real break, seen both in the text and in the lines.
    type(m_edit.get(), u"a\u2028b"_s);

    QCOMPARE(m_edit->Text(), u"a\nb"_s);
    QCOMPARE(::lines(*m_edit), QStringList({u"a"_s, u"b"_s}));
}

void TestRichEdit::copy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("copied");

    QTest::newRow("x NBSP y") << u"x\u00A0y"_s << 0 << 3 << u"x\u00A0y"_s;
    // Positions count UTF-16 units with a break as one, so four units from 1 are b, the break, c
    // and d.
    QTest::newRow("b LF cd out of ab LF cd LF") << u"ab\ncd\n"_s << 1 << 4 << u"b\ncd"_s;
    QTest::newRow("ab LF out of ab LF cd") << u"ab\ncd"_s << 0 << 3 << u"ab\n"_s;
    // Start 1 and length 2 cover both halves of the pair.
    QTest::newRow("😀 out of a😀b") << u"a😀b"_s << 1 << 2 << u"😀"_s;
    QTest::newRow("NBSP LF NBSP") << u"\u00A0\n\u00A0"_s << 0 << 3 << u"\u00A0\n\u00A0"_s;
}

void TestRichEdit::copy()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, copied);

    m_edit->setPlainText(text);
    m_edit->SetSelStart(start);
    m_edit->SetSelLength(length);
    QCOMPARE(m_edit->SelText(), copied);

    QTest::keyClick(m_edit.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);

    // Emptied between the two copies, otherwise the second could fail to copy and still find the
    // first one's text. The selection has to outlast the key for copy() to have something to take.
    QGuiApplication::clipboard()->clear();
    m_edit->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QCOMPARE(m_edit->Text(), text);
}

void TestRichEdit::shortcuts_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("hello") << u"hello"_s;
    // A paste that fills the limit to the last unit must get through whole, and so must cutting
    // and undoing it.
    QTest::newRow("as much as the limit") << filler(Limit);
}

void TestRichEdit::shortcuts()
{
    QFETCH(QString, text);

    // The window's own commands on the same keys must not take them from the
    // editing area.
    QWidget window;
    // The layout makes the window the parent, and the window deletes the editor at the end of the
    // test.
    auto *edit = new TRichEdit;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    // Counts how often one of the window's own commands ran in place of the editor's; it must
    // still be zero after the last key.
    int stolen = 0;
    for (const QKeySequence::StandardKey keys :
         {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
          QKeySequence::Undo}) {
        auto *action = new QAction(&window);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, [&stolen] { ++stolen; });
        window.addAction(action);
    }
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->SetFocus();
    QVERIFY(edit->hasFocus());

    QGuiApplication::clipboard()->setText(text);
    edit->paste();
    QCOMPARE(edit->Text(), text);

    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(edit->SelLength(), text.size());

    // Emptied before Ctrl+C, and again before Ctrl+X, because the clipboard already holds the text
    // being looked for.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    QCOMPARE(edit->Text(), QString());

    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->Text(), text);

    // Undo runs backwards through the steps: the first takes out the paste and leaves nothing, the
    // second brings back what was cut. A paste or cut split into several steps would stop halfway.
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit->Text(), QString());
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(edit->Text(), text);

    QCOMPARE(stolen, 0);
}

void TestRichEdit::selectionShownOnlyWithFocus()
{
    QWidget window;
    auto *edit = new TRichEdit;
    auto *other = new QLineEdit;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    edit->setPlainText(u"selected text\nselected text"_s);
    edit->SelectAll();
    // Taken from the active group, because the window stays active while the focus moves between
    // its two widgets.
    const QColor highlight = edit->palette().color(QPalette::Active, QPalette::Highlight);

    other->setFocus();
    QVERIFY(!edit->hasFocus());
    // The text is still selected here; it must just not be painted as such.
    QCOMPARE(pixelsOf(edit->viewport()->grab().toImage(), highlight), 0);

    edit->SetFocus();
    QVERIFY(edit->hasFocus());
    QVERIFY(pixelsOf(edit->viewport()->grab().toImage(), highlight) > 0);

    // With hiding turned off the selection shows without the focus, and in the same highlight
    // colour.
    edit->SetHideSelection(false);
    other->setFocus();
    QVERIFY(pixelsOf(edit->viewport()->grab().toImage(), highlight) > 0);
}

void TestRichEdit::noContextMenu()
{
    m_edit->setPlainText(u"abc"_s);
    const QPoint at = m_edit->viewport()->rect().center();

    // A menu asked for with the mouse is sent to the viewport, and one asked for with the keyboard
    // to the editor itself, so the two are tried apart. A menu left open would be the active
    // popup.
    QContextMenuEvent byMouse(QContextMenuEvent::Mouse, at, m_edit->viewport()->mapToGlobal(at));
    QApplication::sendEvent(m_edit->viewport(), &byMouse);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);

    QContextMenuEvent byKey(QContextMenuEvent::Keyboard, at, m_edit->mapToGlobal(at));
    QApplication::sendEvent(m_edit.get(), &byKey);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
}

// `start` and `length` bound the range searched, and -1 means nothing was found in it.
void TestRichEdit::findText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("found");

    // 中 is one unit, the pair two and the break one, so ab begins at 1 + 2 + 1 = 4. The range may
    // run past the end of the text.
    QTest::newRow("ab after 中😀 LF") << u"中😀\nab"_s << u"ab"_s << 0 << 100 << 4;
    QTest::newRow("a LF b across a break") << u"xa\nb"_s << u"a\nb"_s << 0 << 4 << 1;
    QTest::newRow("abc in Abc") << u"Abc"_s << u"abc"_s << 0 << 3 << -1;
    // The match covers units 2 to 4 and just fits a range of five. In the next row the range has
    // four units and ends before the c.
    QTest::newRow("abc ending at the range end") << u"xxabc"_s << u"abc"_s << 0 << 5 << 2;
    QTest::newRow("abc reaching past the range end") << u"xxabc"_s << u"abc"_s << 0 << 4 << -1;
    // Starting at 1 passes over the match at 0 and finds the one at 3.
    QTest::newRow("ab from past the first") << u"ab ab"_s << u"ab"_s << 1 << 10 << 3;
    // A no-break space and a space are different characters to the search.
    QTest::newRow("a space b in a NBSP b") << u"a\u00A0b"_s << u"a b"_s << 0 << 3 << -1;
    QTest::newRow("a NBSP b in a NBSP b") << u"a\u00A0b"_s << u"a\u00A0b"_s << 0 << 3 << 0;
}

void TestRichEdit::findText()
{
    QFETCH(QString, text);
    QFETCH(QString, what);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, found);

    m_edit->setPlainText(text);
    QCOMPARE(m_edit->FindText(what, start, length), found);

    // What is found is selected in the same units.
    if (found >= 0) {
        m_edit->SetSelStart(found);
        m_edit->SetSelLength(int(what.size()));
        QCOMPARE(m_edit->SelText(), what);
    }
}

void TestRichEdit::selection()
{
    m_edit->setPlainText(u"中😀\nabcdef"_s);

    // 中 is at 0, the pair at 1 and 2 and the break at 3, so position 4 is the a.
    m_edit->SetSelStart(4);
    QCOMPARE(m_edit->SelStart(), 4);
    QCOMPARE(m_edit->SelLength(), 0);

    m_edit->SetSelLength(3);
    QCOMPARE(m_edit->SelStart(), 4);
    QCOMPARE(m_edit->SelText(), u"abc"_s);

    // Moving the start drops the selection instead of stretching it, so the length has to be set
    // again.
    m_edit->SetSelStart(1);
    QCOMPARE(m_edit->SelLength(), 0);
    m_edit->SetSelLength(3);
    // Three units from 1 are the two halves of the pair and the break.
    QCOMPARE(m_edit->SelText(), u"😀\n"_s);

    m_edit->SetSelText(u"X\u00A0Y\nZ"_s);
    QCOMPARE(m_edit->Text(), u"中X\u00A0Y\nZabcdef"_s);
    QCOMPARE(m_edit->SelLength(), 0);
    // Five units replace the three selected from 1, and the caret ends behind them, at 1 + 5 = 6.
    QCOMPARE(m_edit->SelStart(), 6);
    QCOMPARE(::lines(*m_edit), QStringList({u"中X\u00A0Y"_s, u"Zabcdef"_s}));
}

void TestRichEdit::selLengthScrollsIntoView()
{
    QStringList many;
    for (int i = 0; i < 500; ++i)
        many << QStringLiteral("line %1").arg(i);
    const QString text = many.join(QLatin1Char('\n'));
    m_edit->setPlainText(text);
    // The view has to start at the top, or the scrolling checked below would prove nothing.
    QCOMPARE(m_edit->verticalScrollBar()->value(), 0);

    const int start = int(text.indexOf(u"line 400"_s));
    m_edit->SetSelStart(start);
    m_edit->SetSelLength(8);

    QCOMPARE(m_edit->SelText(), u"line 400"_s);
    QVERIFY(m_edit->verticalScrollBar()->value() > 0);
    QVERIFY(m_edit->viewport()->rect().contains(m_edit->cursorRect()));
}

void TestRichEdit::clearEmptiesTheUndoHistory()
{
    Vcl::TFont font;
    font.Height = -20;
    m_edit->SetFont(font);
    // Typing and Add both leave something to undo, so Clear() has two kinds of step to forget.
    type(m_edit.get(), u"abc\n"_s);
    m_edit->Lines->Add(u"x"_s);

    m_edit->Clear();
    QCOMPARE(m_edit->Text(), QString());
    QCOMPARE(m_edit->Lines->Count(), 0);
    QVERIFY(!m_edit->document()->isUndoAvailable());
    // Undo on an empty history must do nothing; a step that survived would bring the old text
    // back.
    m_edit->undo();
    QCOMPARE(m_edit->Text(), QString());

    // What comes after is undone as before, in the same font.
    type(m_edit.get(), u"新"_s);
    // Height -20 is 20 pixels. Clearing must not lose that font.
    QCOMPARE(m_edit->document()->defaultFont().pixelSize(), 20);
    m_edit->undo();
    QCOMPARE(m_edit->Text(), QString());
}

void TestRichEdit::font_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("pixels");

    QTest::newRow("height -16") << -16 << 16;
    // Zero and positive heights come out as one pixel, since QFont accepts no pixel size below 1.
    QTest::newRow("height 0") << 0 << 1;
    QTest::newRow("height 5") << 5 << 1;
}

void TestRichEdit::font()
{
    QFETCH(int, height);
    QFETCH(int, pixels);

    Vcl::TFont font;
    font.Height = height;
    m_edit->SetFont(font);

    // The height is given back as it was set, even where the font used has one pixel.
    QCOMPARE(m_edit->Font().Height, height);
    QCOMPARE(m_edit->font().pixelSize(), pixels);

    for (int i = 0; i < 300; ++i)
        m_edit->Lines->Add(QStringLiteral("line %1 中文").arg(i));
    type(m_edit.get(), u"typed\n"_s);
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
    m_edit->horizontalScrollBar()->setValue(m_edit->horizontalScrollBar()->maximum());
    // Taking a picture makes the view paint at both scroll limits, so the smallest font goes
    // through layout and drawing too.
    QVERIFY(!m_edit->viewport()->grab().isNull());

    QCOMPARE(m_edit->Lines->Count(), 301);
    QCOMPARE(m_edit->Lines->Strings(300), u"typed"_s);
}

void TestRichEdit::colorIsTheBackgroundOnly()
{
    const QPalette before = m_edit->palette();
    m_edit->SetColor(Qt::yellow);

    Vcl::TFont font;
    font.Color = Qt::red;
    // Set after the colour, so that a font which reset the background would be noticed.
    m_edit->SetFont(font);

    const QPalette after = m_edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        QCOMPARE(after.color(group, QPalette::Base), QColor(Qt::yellow));
        QCOMPARE(after.color(group, QPalette::Text), QColor(Qt::red));
        // Base and Text belong to the editing area. Window and WindowText must stay as they were,
        // or the colour would reach past it.
        QCOMPARE(after.color(group, QPalette::Window), before.color(group, QPalette::Window));
        QCOMPARE(after.color(group, QPalette::WindowText),
                 before.color(group, QPalette::WindowText));
    }
    QCOMPARE(m_edit->Color(), QColor(Qt::yellow));
    const QImage image = m_edit->viewport()->grab().toImage();
    // The editor is empty and the point lies two pixels in from the lower right corner, so nothing
    // but background can be there.
    QCOMPARE(QColor(image.pixel(image.width() - 2, image.height() - 2)), QColor(Qt::yellow));
}

void TestRichEdit::longLinesWrapAsShort_data()
{
    QTest::addColumn<QString>("piece");
    QTest::newRow("dashes") << u"—"_s;
    QTest::newRow("box drawing") << u"━"_s;
    QTest::newRow("letters") << u"a"_s;
    // Holds a comma, which must not begin a line, so the breaks depend on more than the widths.
    QTest::newRow("Chinese") << u"中文，"_s;
}

// Every screen line of a line at the limit fits in one screen line when it
// stands alone: a long line is laid out by its own means, and must never
// run past the edge.
void TestRichEdit::longLinesWrapAsShort()
{
    QFETCH(QString, piece);
    QString line;
    while (line.size() < Limit - 1)
        line += piece;
    // A piece of several characters need not divide the length evenly, so the surplus is cut off.
    line.truncate(Limit - 1);
    m_edit->setPlainText(line);
    QCOMPARE(m_edit->TextLength(), Limit - 1);

    // Split where the long line's screen lines end, and lay out again.
    const QTextLayout *layout = m_edit->document()->firstBlock().layout();
    // Makes sure that the line really wraps many times; on a line of few pieces the test would
    // show little.
    QVERIFY(layout->lineCount() > 100);
    QStringList pieces;
    for (int i = 0; i < layout->lineCount(); ++i)
        pieces << line.mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    // Joined again the pieces must give the line back: no unit is lost between two screen lines,
    // and none is in both.
    QCOMPARE(pieces.join(QString()), line);

    TRichEdit split;
    // The same size gives the same width to wrap at, without which the pieces could not be
    // expected to fit.
    split.resize(m_edit->size());
    split.show();
    QVERIFY(QTest::qWaitForWindowExposed(&split));
    // The line is one short of the limit and over a hundred breaks are added, so this text is
    // longer than the limit. The count below relies on setPlainText() not cutting it.
    split.setPlainText(pieces.join(u'\n'));
    QCOMPARE(split.Lines->Count(), int(pieces.size()));
    for (int i = 0; i < pieces.size(); ++i) {
        const QTextBlock block = split.document()->findBlockByNumber(i);
        // Asks for the rectangle to have the block laid out, since most of the blocks are out of
        // view and may have no lines yet.
        split.document()->documentLayout()->blockBoundingRect(block);
        QVERIFY2(block.layout()->lineCount() == 1, qPrintable(u"piece %1 wraps"_s.arg(i)));
    }
}

void TestRichEdit::drawnAsQtDrawsIt_data()
{
    QTest::addColumn<QString>("text");
    // Empty for the editing area's own font, otherwise one chosen for it.
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<bool>("longLine");

    const QList<std::pair<const char *, QString>> texts {
            {"Uyghur", u"ئۇيغۇرچە مرحبا بالعالم"_s},
            {"Tibetan", u"བོད་ཀྱི་ཡི་གེ། སྐད་ཡིག་བསྒྲུབས།"_s},
            {"Mongolian", u"ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ᠌ ᠦᠰᠦᠭ"_s},
            {"Latin, kerned and joined", u"AVAWAY Tomorrow, office fi fl Wave LT"_s},
            {"Latin and Chinese", u"Penlark 文本编辑器 office 中文 AVAWAY"_s},
    };
    for (const auto &[name, text] : texts) {
        // Five texts, two fonts and two lengths make twenty rows.
        for (const QString &font : {QString(), u"DejaVu Sans"_s}) {
            for (bool longLine : {false, true}) {
                QTest::addRow("%s, %s, %s", name, font.isEmpty() ? "own font" : qPrintable(font),
                              longLine ? "long line" : "short line")
                        << text << font << longLine;
            }
        }
    }
}

// Every script is shaped as Qt shapes it by default, in short lines and long
// ones, which are laid out by the editing area's own layout: Arabic script
// joined, Tibetan stacked, Mongolian joined, Latin kerned and with its
// ligatures. The lines run left to right in both, as they do in the editing
// area whatever their first character.
void TestRichEdit::drawnAsQtDrawsIt()
{
    QFETCH(QString, text);
    QFETCH(QString, fontName);
    QFETCH(bool, longLine);

    // The font now set is the starting point, so a row without a font name tests the area as it
    // comes.
    Vcl::TFont font = m_edit->Font();
    if (!fontName.isEmpty()) {
        font.Name = fontName;
        font.Height = -16;
        m_edit->SetFont(font);
    }
    if (longLine) {
        // Repeats the text until it has more than 3000 units, which brings in the layout for long
        // lines.
        const QString piece = text + u' ';
        while (text.size() <= 3000)
            text += u' ' + piece;
    }
    QPlainTextEdit plain;
    // The same faces, the fallback faces too.
    plain.setFont(m_edit->font());
    QTextOption option = plain.document()->defaultTextOption();
    // By default Qt takes the direction from the text, and the Uyghur lines would then start at
    // the right in this editor alone.
    option.setTextDirection(Qt::LeftToRight);
    plain.document()->setDefaultTextOption(option);
    plain.resize(m_edit->size());
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // Lines wrap at the viewport's width, so a difference here would show up below as a false
    // difference in shaping.
    QCOMPARE(plain.viewport()->width(), m_edit->viewport()->width());

    // Typed, as the comparison of widths was made, and opened.
    commit(m_edit.get(), text);
    commit(&plain, text);
    QCOMPARE(drawnLines(m_edit.get()), drawnLines(&plain));
    // Two blocks with the same text, set at once instead of inserted, so the layout is reached by
    // the other route as well.
    m_edit->setPlainText(text + u'\n' + text);
    plain.setPlainText(text + u'\n' + text);
    QCOMPARE(drawnLines(m_edit.get()), drawnLines(&plain));
}

void TestRichEdit::boxes_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("digits");

    // For a single byte the low half of the code is the byte itself: U+F781 shows 81 and U+F7FF
    // shows FF.
    QTest::newRow("byte 81") << u"\uF781"_s << u"81"_s;
    QTest::newRow("byte FF") << u"\uF7FF"_s << u"FF"_s;
    QTest::newRow("byte 80's neighbour A1") << u"\uF7A1"_s << u"A1"_s;
    // User-defined characters show their two-byte GBK code, not their Unicode value.
    QTest::newRow("user-defined A2E3") << u"\uE76C"_s << u"A2E3"_s;
    QTest::newRow("user-defined AAA1") << u"\uE000"_s << u"AAA1"_s;
    // Here the digits are the code point itself. In the text it is a surrogate pair, so the box
    // covers two units.
    QTest::newRow("private use, plane 15") << u"\U000F0000"_s << u"F0000"_s;
}

// A character the text cannot show is a framed box of hexadecimal digits as
// wide as its digits need, in a line as high as any other; the face's own
// glyph for it is not drawn.
void TestRichEdit::boxes()
{
    QFETCH(QString, character);
    QFETCH(QString, digits);
    // Converted to whole code points first, because the label belongs to the character and not to
    // half a pair.
    QCOMPARE(Markers::label(QStringView(character).toUcs4().constFirst()), digits);

    // The editing area's face, which has a glyph of its own for most of these.
    Vcl::TFont font;
    font.Name = u"AR PL UKai CN"_s;
    font.Height = -14;
    m_edit->SetFont(font);
    const QString text = u"中"_s + character + u"文"_s;
    // The second line has no box in it and gives the height that the first is measured against.
    m_edit->setPlainText(text + u"\n中文\n"_s);
    QPlainTextEdit plain;
    plain.setFont(m_edit->font());
    plain.resize(m_edit->size());
    plain.setPlainText(text + u"\n中文\n"_s);
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));

    const QTextBlock first = m_edit->document()->firstBlock();
    const QTextBlock second = first.next();
    QAbstractTextDocumentLayout *layout = m_edit->document()->documentLayout();
    QCOMPARE(layout->blockBoundingRect(first).height(), layout->blockBoundingRect(second).height());
    const QTextLine line = first.layout()->lineAt(0);
    const qreal left = line.cursorToX(1);
    // The right edge lies behind all units of the character: position 2, or 3 for a pair.
    const qreal right = line.cursorToX(1 + int(character.size()));
    // Asks for at least three pixels a digit: 6 for "81", 15 for "F0000".
    QVERIFY2(right - left >= digits.size() * 3, qPrintable(u"%1 wide"_s.arg(right - left)));

    // The first line, not scrolled.
    const QPointF offset = layout->blockBoundingRect(first).topLeft();
    // The horizontal place comes from the line, the vertical one from the block and the line
    // within it. Rounding outwards keeps the box's edge columns in the picture.
    const QRect cell = QRectF(offset.x() + left, offset.y() + line.y(), right - left, line.height())
                               .toAlignedRect();
    const QImage drawn = m_edit->viewport()->grab(cell).toImage();
    const QImage qts = plain.viewport()->grab(cell).toImage();
    // The same cell in a plain editor with the same font shows what Qt draws for the character,
    // and the box has to differ from it.
    QVERIFY(drawn != qts);
    // The frame: a column of ink from top to bottom of the box on both sides.
    const auto inkRun = [&drawn](int x) {
        int longest = 0, run = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            // A pixel counts as ink if it is darker than middle grey, and a lighter one starts the
            // run again, so a column scores its longest unbroken stroke.
            run = qGray(drawn.pixel(x, y)) < 128 ? run + 1 : 0;
            longest = qMax(longest, run);
        }
        return longest;
    };
    int leftFrame = 0, rightFrame = 0;
    // The frame need not be in the outermost column, so the outer third on each side is searched
    // for its longest stroke.
    for (int x = 0; x < drawn.width() / 3; ++x) {
        leftFrame = qMax(leftFrame, inkRun(x));
        rightFrame = qMax(rightFrame, inkRun(drawn.width() - 1 - x));
    }
    QVERIFY2(leftFrame >= 6 && rightFrame >= 6,
             qPrintable(u"frame %1 and %2 high"_s.arg(leftFrame).arg(rightFrame)));
}

void TestRichEdit::boxIsOneCharacter_data()
{
    QTest::addColumn<QString>("character");
    QTest::newRow("byte 81") << u"\uF781"_s;
    QTest::newRow("user-defined A2E3") << u"\uE76C"_s;
}

// A box is one character: the caret steps over it, Backspace takes it whole,
// Find finds it, and the clipboard carries the character itself, so that a
// paste brings the same box (and Save the same bytes).
void TestRichEdit::boxIsOneCharacter()
{
    QFETCH(QString, character);
    m_edit->setPlainText(u"a"_s + character + u"b"_s);
    m_edit->setFocus();
    m_edit->SetSelStart(1);
    // One step with Shift held must select the character and nothing beside it.
    QTest::keyClick(m_edit.get(), Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(m_edit->SelText(), character);
    QTest::keyClick(m_edit.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), character);
    // Drops the selection and moves behind the b, so that the paste adds a second box instead of
    // replacing the first.
    QTest::keyClick(m_edit.get(), Qt::Key_End);
    QTest::keyClick(m_edit.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_edit->Text(), u"a"_s + character + u"b"_s + character);
    // The text is a, box, b, box. A range of two units from 2 leaves out the box at 1 and must
    // find the one at 3.
    QCOMPARE(m_edit->FindText(character, 2, 2), 3);
    QTest::keyClick(m_edit.get(), Qt::Key_Backspace);
    QCOMPARE(m_edit->Text(), u"a"_s + character + u"b"_s);
    // The caret stands right behind the first box, in front of the b.
    m_edit->SetSelStart(2);
    QTest::keyClick(m_edit.get(), Qt::Key_Backspace);
    QCOMPARE(m_edit->Text(), u"ab"_s);
    // One undo brings the box back, as one key took it away.
    m_edit->undo();
    QCOMPARE(m_edit->Text(), u"a"_s + character + u"b"_s);
    // Pasted back, it is drawn as a box again.
    const QTextLine line = m_edit->document()->firstBlock().layout()->lineAt(0);
    // A box is marked by a format on the block's layout, so an empty list would mean it is drawn
    // as plain text.
    QVERIFY(!m_edit->document()->firstBlock().layout()->formats().isEmpty());
    QVERIFY(line.cursorToX(2) - line.cursorToX(1) > 0);
}

void TestRichEdit::boxTooltips_data()
{
    // Pieces that the tooltip must contain, in any order; an empty list means that no tooltip may
    // appear.
    QTest::addColumn<QString>("character");
    QTest::addColumn<QStringList>("says");

    QTest::newRow("byte 81") << u"\uF781"_s << QStringList {u"字节 81"_s, u"按原样写回"_s};
    QTest::newRow("A2E3, the euro sign in GB18030")
            << u"\uE76C"_s << QStringList {u"GBK 代码 A2E3"_s, u"“€”（U+20AC）"_s};
    QTest::newRow("AAA1, no standard character")
            << u"\uE000"_s << QStringList {u"GBK 代码 AAA1"_s, u"没有标准的字"_s};
    // Holds only where no installed font has a glyph for this character.
    QTest::newRow("U+30000, no face has it")
            << u"\U00030000"_s << QStringList {u"U+30000：没有字体能显示"_s};
    QTest::newRow("中, no box") << u"中"_s << QStringList();
}

// Resting the pointer on a box tells what it stands for; on a character
// drawn as itself nothing is told.
void TestRichEdit::boxTooltips()
{
    QFETCH(QString, character);
    QFETCH(QStringList, says);
    m_edit->setPlainText(u"中"_s + character + u"文"_s);
    // Position 1 is the character between 中 and 文. The rectangle is in viewport coordinates, as
    // the event sent to the viewport needs.
    const QRect box = m_edit->characterRect(1);
    QVERIFY(!box.isEmpty());
    QHelpEvent help(QEvent::ToolTip, box.center(), m_edit->viewport()->mapToGlobal(box.center()));
    QApplication::sendEvent(m_edit->viewport(), &help);
    // Asks first whether a tooltip is visible, so that the text of a hidden one is not taken for
    // an answer.
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    for (const QString &part : says)
        QVERIFY2(shown.contains(part), qPrintable(shown));
    QCOMPARE(shown.isEmpty(), says.isEmpty());
    // The tooltip does not belong to the editor alone, and left open it could be read as the
    // answer in the next row.
    QToolTip::hideText();
}

void TestRichEdit::corpusLooksAsBefore_data()
{
    QTest::addColumn<QString>("line");
    for (const char *name : {"gbk_lf.txt", "gbk_crlf.txt", "breaks.txt"}) {
        QFile file(QStringLiteral(PENLARK_TEST_DATA "/") + QLatin1StringView(name));
        // The rows are made from the sample files, so a file that is missing fails here and does
        // not quietly give fewer rows.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const std::u16string text = gbk::decode({bytes.constData(), std::size_t(bytes.size())});
        // Takes both kinds of line break, so no CR stays at the end of a line.
        const QStringList lines =
                QString::fromStdU16String(text).split(QRegularExpression(u"\r?\n"_s));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Empty lines are left out but still counted, so the number in a row's name is the
            // line's number in the file.
            if (!lines.at(i).isEmpty())
                QTest::addRow("%s line %d", name, int(i + 1)) << lines.at(i);
        }
    }
}

// The faces that fall back for what the Kai face lacks change nothing of
// what it has: the sample files' lines look as they did with the Kai face
// alone, pixel for pixel.
void TestRichEdit::corpusLooksAsBefore()
{
    QFETCH(QString, line);
    Vcl::TFont font;
    font.Name = u"AR PL UKai CN"_s;
    font.Height = -14;
    m_edit->SetFont(font);
    QFont kai = font.toQFont();
    // With merging off the font answers for its own face alone; otherwise a fallback could count
    // as having the character.
    kai.setStyleStrategy(QFont::NoFontMerging);
    for (const uint c : line.toUcs4()) {
        // Control characters such as a tab need no glyph and do not rule a line out.
        if (c >= 0x20 && !QFontMetrics(kai).inFontUcs4(c))
            QSKIP("the line has a character the Kai face lacks");
    }
    QPlainTextEdit plain;
    // Built straight from the font description, without what the editing area adds to its own
    // font.
    plain.setFont(font.toQFont());
    QTextOption option = plain.document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    plain.document()->setDefaultTextOption(option);
    plain.resize(m_edit->size());
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    m_edit->setPlainText(line);
    plain.setPlainText(line);
    // A caret in one picture and not in the other would spoil a comparison made pixel by pixel.
    m_edit->clearFocus();
    QCOMPARE(m_edit->viewport()->grab().toImage(), plain.viewport()->grab().toImage());
}

void TestRichEdit::accessibleCharacterRects_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("scrollTo");

    // Five characters and a break make six units a line, so the lines start at 0, 6 and 12, and 2,
    // 8 and 14 are the third character of each. Position 11 is the second line's break.
    const QString three = u"第一行文字\n第二行文字\n第三行文字\n"_s;
    QTest::newRow("first line") << three << 2 << 0;
    QTest::newRow("second line") << three << 8 << 0;
    QTest::newRow("third line") << three << 14 << 0;
    QTest::newRow("third line's start") << three << 12 << 0;
    QTest::newRow("end of the second line") << three << 11 << 0;
    QString many;
    for (int i = 0; i < 100; ++i)
        many += u"第%1行\n"_s.arg(i);
    QTest::newRow("line 60, scrolled to line 50") << many << int(many.indexOf(u"第60行")) + 1 << 50;
    QString wrapped(200, u'字');
    // There is no break in this text, so the position's height comes from wrapping alone.
    QTest::newRow("a wrapped line's fourth screen line") << wrapped << 100 << 0;
}

// Assistive tools are told each character where it is drawn: on its own
// line, scrolled as the view is, at the caret's place when the caret is
// before it.
void TestRichEdit::accessibleCharacterRects()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(int, scrollTo);
    m_edit->setPlainText(text);
    m_edit->verticalScrollBar()->setValue(scrollTo);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(m_edit.get());
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QAccessibleTextInterface *textInterface = accessible->textInterface();
    QVERIFY(textInterface);
    // Counted in UTF-16 units, the same as the positions passed in.
    QCOMPARE(textInterface->characterCount(), int(text.size()));
    QCOMPARE(textInterface->text(position, position + 1), text.mid(position, 1));

    QTextCursor caret(m_edit->document());
    caret.setPosition(position);
    // Moving the caret may scroll the view, so both rectangles are read after it.
    m_edit->setTextCursor(caret);
    const QRect cursor = m_edit->cursorRect();
    const QRect rect = textInterface->characterRect(position);
    // The accessible interface answers in screen coordinates and the caret in those of the
    // viewport, so the caret is converted before comparing. One pixel is allowed for rounding.
    const QPoint drawn = m_edit->viewport()->mapToGlobal(cursor.topLeft());
    QVERIFY2(qAbs(rect.top() - drawn.y()) <= 1 && qAbs(rect.left() - drawn.x()) <= 1,
             qPrintable(u"told at %1,%2, drawn at %3,%4"_s.arg(rect.left())
                                .arg(rect.top())
                                .arg(drawn.x())
                                .arg(drawn.y())));
    QVERIFY(qAbs(rect.height() - cursor.height()) <= 1);
    // Holds for the break at the end of a line too, which has no glyph but must still have a
    // place.
    QVERIFY(rect.width() > 0);
    // The way back: the middle of the rectangle has to lead to the same position.
    QCOMPARE(textInterface->offsetAtPoint(rect.center()), position);
}

QTEST_MAIN(TestRichEdit)
#include "tst_richedit.moc"
