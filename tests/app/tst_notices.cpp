// SPDX-License-Identifier: MIT
// The notice bar above the editing area as Open and the text limit use it:
// a file that looks like UTF-8 or UTF-16, read again so in place of the lines
// Open added; and the first time the limit refuses a key or a paste.
#include "AppTestMain.h"
#include "DocumentNotices.h"
#include "FileContents.h"
#include "GbkText.h"
#include "ModalDriver.h"
#include "NoticeLines.h"
#include "NoticeText.h"
#include "RichEdit.h"
#include "line_reader.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// fromStdString() goes by the string's length, not by a closing zero, so a zero byte inside the
// text would be kept.
QByteArray gbkBytes(const QString &text)
{
    return QByteArray::fromStdString(toGbk(text));
}

// Writes the byte order mark and then each 16-bit unit as two bytes: "a" is 61 00 in little-endian
// order and 00 61 in big-endian. A character outside the basic plane is two QChars and so comes
// out as its two surrogates. The bytes are added one at a time, which keeps the zeros.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

// Three lines with CR LF ends, the last one closed too. The expected texts in the tests below
// spell out the same lines with plain LF, so a change here has to be made there as well.
const QString notes = u"读书笔记\r\n第一章：今天读了《红楼梦》。\r\nabc\r\n"_s;

// Feeds bytes from memory to the LineReader, so that encodingBar() can work out what Open should
// show without going through the window. It holds its own QByteArray, so the caller's may go away.
class MemorySource : public ByteSource
{
public:
    explicit MemorySource(const QByteArray &bytes) : m_bytes(bytes) { }
    std::size_t read(char *buffer, std::size_t size) override
    {
        // Gives out no more than is left: with 10 bytes and m_pos at 8, a request for 4 returns 2,
        // and the next one returns 0, which is the end. m_pos never passes the size, so the
        // unsigned subtraction cannot wrap round.
        const std::size_t n = std::min(size, std::size_t(m_bytes.size()) - m_pos);
        std::memcpy(buffer, m_bytes.constData() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    QByteArray m_bytes;
    std::size_t m_pos = 0;
};

QString barText()
{
    return Form1->NoticeBar->findChild<QLabel *>(u"noticeText"_s)->text();
}

// Where the bar's lines break that a reader would not accept, at the window's
// width now.
QString badBarBreaks(const QStringList &paths = {})
{
    // An empty result means that the lines are fine; otherwise it says what is wrong, and the
    // tests print it as their message. The width is checked first, since a line that is too wide
    // is cut off wherever it breaks. The answer holds for the present layout, so a caller that
    // resizes the window has to wait for the bar first.
    const auto *label = Form1->NoticeBar->findChild<TNoticeText *>(u"noticeText"_s);
    if (label->LinesWidth() > label->contentsRect().width())
        return u"wider than the bar"_s;
    return badBreaks(label->text(), label->Lines(), paths);
}

// Null when the bar has no such button, which encodingBar() uses to show that there is no second
// action. The actions are named noticeAction0, noticeAction1 in the order given to the bar, so the
// same name can be a different button once the notice changes.
QPushButton *barButton(const QString &name)
{
    return Form1->NoticeBar->findChild<QPushButton *>(name);
}

} // namespace

// Most tests write a file into m_dir, open it through the window's own Open command and then work
// with the bar. File names are used again from test to test, so each test writes its contents
// before it opens the file.
class tst_Notices : public WindowTest
{
    Q_OBJECT

private slots:
    void encodingBar_data();
    void encodingBar();
    void readAgain_data();
    void readAgain();
    void encodingBarGoes_data();
    void encodingBarGoes();
    void offerKeptWhileTyping_data();
    void offerKeptWhileTyping();
    void editedLinesAskFirst();
    void undoRedoOfTheReadAgain();
    void recoveryOfferComesBack();
    void barTextsBreakAsSentences_data();
    void barTextsBreakAsSentences();
    void pasteAtTheLimit();
    void keyAtTheLimit();

private:
    QList<ModalDriver::Box> openFile(const QString &path);
    void prepare() override;

    QTemporaryDir m_dir;
    ModalDriver m_driver;
};

void tst_Notices::prepare()
{
    // The tests write their files into this directory, so without it they would fail later with
    // misleading messages. A bar that is already showing would be taken for one that the test
    // brought up.
    QVERIFY(m_dir.isValid());
    QVERIFY(!Form1->NoticeBar->isVisible());
}

QList<ModalDriver::Box> tst_Notices::openFile(const QString &path)
{
    // The answer is queued before the command starts, because the command does not return until
    // its dialog is closed. The boxes returned tell how it went: none for a file that was read,
    // one for a file that is missing.
    m_driver.answer(ModalDriver::choose(path));
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->O1->trigger(); });
    // Only a warning, since a failing check cannot leave a function that returns a value; the
    // caller's comparison of the text or the bar then fails.
    if (m_driver.timedOut())
        qWarning("the Open dialog was not answered");
    return boxes;
}

void tst_Notices::encodingBar_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding"); // empty: no bar

    QTest::newRow("GBK prose: none") << gbkBytes(notes) << QString();
    // 谢 is the bytes D0 BB in GBK, and these also form one valid two-byte character in UTF-8.
    // Being valid UTF-8 is therefore not enough for an offer, and such short GBK files must stay
    // without one.
    QTest::newRow("GBK 谢谢, valid UTF-8 too: none") << gbkBytes(u"谢谢\r\n"_s) << QString();
    QTest::newRow("GBK 学习 眉毛, valid UTF-8 too: none")
            << gbkBytes(u"学习\r\n眉毛\r\n"_s) << QString();
    QTest::newRow("ASCII: none") << QByteArray("plain text\r\n") << QString();
    QTest::newRow("empty: none") << QByteArray() << QString();
    // The first half is good UTF-8, but the file as a whole is not, so the bar must not offer to
    // read it again.
    QTest::newRow("UTF-8 then GBK: none") << notes.toUtf8() + gbkBytes(notes) << QString();
    QTest::newRow("UTF-8: UTF-8") << notes.toUtf8() << u"UTF-8"_s;
    QTest::newRow("UTF-8 with its mark: UTF-8")
            << QByteArray("\xEF\xBB\xBF") + notes.toUtf8() << u"UTF-8"_s;
    QTest::newRow("UTF-16 LE with its mark: UTF-16") << utf16(notes, true) << u"UTF-16"_s;
    QTest::newRow("UTF-16 BE with its mark: UTF-16") << utf16(notes, false) << u"UTF-16"_s;
}

// Open does what it always does; the bar comes only for the files that look
// like another encoding, and says so in Chinese.
void tst_Notices::encodingBar()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);

    const QString path = m_dir.filePath(u"file.txt"_s);
    writeAll(path, bytes);
    // The document ends without a line break, so this also checks that the opened lines start on a
    // line of their own.
    Form1->RichEdit->setPlainText(u"前文"_s);
    QCOMPARE(openFile(path).size(), 0);
    // Read as GBK by the reading rules, as ever.
    QString asGbk;
    MemorySource source(bytes);
    LineReader reader(source);
    std::string line;
    // The expected text is built with the program's own LineReader and fromGbk(). The length limit
    // is one more than the whole file, so no line can be cut by it. Each line gets a break in
    // front and the text one at the end: one line "abc" after 前文 gives "前文\nabc\n", and an empty
    // file adds nothing.
    while (reader.readLine(line, std::size_t(bytes.size()) + 1) == LineReader::Result::Line)
        asGbk += u'\n' + fromGbk(line);
    QCOMPARE(Form1->RichEdit->Text(), u"前文"_s + asGbk + (asGbk.isEmpty() ? u""_s : u"\n"_s));

    if (encoding.isEmpty()) {
        // No offer; bytes that are not GBK (a UTF-8 part's odd byte) are
        // said by a notice of their own.
        QVERIFY(!Form1->NoticeBar->Holds(DocumentNotices::encodingKind()));
        // A byte that belongs to no GBK character stands in the text as a code from U+F780 to
        // U+F7FF. Looking for these in the expected text tells which rows must show the "bytes"
        // notice, so the rows need no column for it.
        const bool loneBytes = std::ranges::any_of(
                asGbk, [](QChar c) { return c.unicode() >= 0xF780 && c.unicode() <= 0xF7FF; });
        QCOMPARE(Form1->NoticeBar->isVisible(), loneBytes);
        QCOMPARE(Form1->NoticeBar->Current(), loneBytes ? u"bytes"_s : QString());
        return;
    }
    QVERIFY(Form1->NoticeBar->isVisible());
    QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::encodingKind());
    // Only the points the user needs are looked for, not the whole sentence: the encoding, why the
    // text is garbled, and what saving will do. The wording around them can change without
    // touching this test.
    QVERIFY(barText().contains(encoding));
    QVERIFY(barText().contains(u"乱码"_s));
    QVERIFY(barText().contains(u"保存时仍写成 GBK"_s));
    QVERIFY(barText().contains(u"GB18030"_s));
    QPushButton *readAgain = barButton(u"noticeAction0"_s);
    QVERIFY(readAgain && readAgain->isVisible());
    QVERIFY(readAgain->text().contains(encoding));
    QVERIFY(barButton(u"noticeClose"_s)->isVisible());
    QVERIFY(!barButton(u"noticeAction1"_s));
}

void tst_Notices::readAgain_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("UTF-8 after a line with no break") << u"前文"_s << notes.toUtf8();
    // The rows differ in two ways that matter to the expected text: whether the document already
    // ends in a break, and whether the file's last line does.
    QTest::newRow("UTF-8 with its mark after a break")
            << u"前文\n第二行\n"_s << QByteArray("\xEF\xBB\xBF") + notes.toUtf8();
    QTest::newRow("UTF-16 LE into an empty document") << QString() << utf16(notes, true);
    QTest::newRow("UTF-16 BE, LF only and no last break")
            << u"前文\n"_s << utf16(u"读书\n笔记"_s, false);
}

// The button reads the file again in its encoding in place of exactly the
// lines Open added; one undo brings them back.
void tst_Notices::readAgain()
{
    QFETCH(QString, before);
    QFETCH(QByteArray, bytes);

    const QString path = m_dir.filePath(u"file.txt"_s);
    writeAll(path, bytes);
    Form1->RichEdit->setPlainText(before);
    QCOMPARE(openFile(path).size(), 0);
    const QString opened = Form1->RichEdit->Text();
    QVERIFY(Form1->NoticeBar->isVisible());

    // The click goes through the driver so that a box, if one came up, would be counted instead of
    // stopping the test.
    const QList<ModalDriver::Box> boxes =
            m_driver.run([] { QTest::mouseClick(barButton(u"noticeAction0"_s), Qt::LeftButton); });
    QCOMPARE(boxes.size(), 0);
    QVERIFY(!Form1->NoticeBar->isVisible());

    // The expected text is decoded here with Qt alone, so an error in the program's own decoding
    // cannot hide in both sides. The mark is left out: two bytes for UTF-16, where the rest is
    // halved into 16-bit units, and three for UTF-8.
    QString text = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")
            ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                 (bytes.size() - 2) / 2)
            : QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (bytes.startsWith("\xFE\xFF")) {
        // The units were read in little-endian order, so those of a big-endian file have their
        // bytes the wrong way round: "a", stored as 00 61, was read as 6100 and becomes 0061 here.
        for (QChar &c : text)
            c = QChar(char16_t((c.unicode() >> 8) | (c.unicode() << 8)));
    }
    // The editing area keeps plain LF breaks, and Open closes the last line even when the file
    // does not, so the expected text gets both changes.
    text.remove(u'\r');
    if (!text.endsWith(u'\n'))
        text += u'\n';
    // A break is put between the old text and the file only where one is needed: "前文" becomes
    // "前文\n", while "前文\n" and an empty document stay as they are.
    const QString lead = before.isEmpty() || before.endsWith(u'\n') ? before : before + u'\n';
    QCOMPARE(Form1->RichEdit->Text(), lead + text);
    QCOMPARE(Form1->Caption(), path);

    Form1->ToolButton10->click();
    QCOMPARE(Form1->RichEdit->Text(), opened);
    QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::encodingKind());
}

void tst_Notices::encodingBarGoes_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("goes");

    QTest::newRow("a key") << u"key"_s << false;
    QTest::newRow("the font made larger") << u"font"_s << false;
    QTest::newRow("all selected") << u"select"_s << false;
    QTest::newRow("New") << u"new"_s << true;
    QTest::newRow("another Open, of a GBK file") << u"open"_s << true;
    // The offer goes although nothing is read: it belongs to the previous Open, and a new one ends
    // it even if the file cannot be opened.
    QTest::newRow("another Open, of a missing file") << u"missing"_s << true;
    QTest::newRow("all its lines deleted") << u"delete"_s << true;
    QTest::newRow("the Open undone") << u"undo"_s << true;
}

void tst_Notices::encodingBarGoes()
{
    QFETCH(QString, change);
    QFETCH(bool, goes);

    const QString path = m_dir.filePath(u"utf8.txt"_s);
    writeAll(path, notes.toUtf8());
    writeAll(m_dir.filePath(u"gbk.txt"_s), gbkBytes(notes));
    QCOMPARE(openFile(path).size(), 0);
    QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::encodingKind());

    // A new row needs a branch of its own here. A change that no branch knows does nothing, and
    // the row would still pass when `goes` is false.
    if (change == u"key") {
        Form1->RichEdit->SetFocus();
        QTest::keyClick(Form1->RichEdit, Qt::Key_X);
    } else if (change == u"new") {
        Form1->N2->trigger();
    } else if (change == u"open") {
        QCOMPARE(openFile(m_dir.filePath(u"gbk.txt"_s)).size(), 0);
    } else if (change == u"missing") {
        // Nothing in this class writes missing.txt, so Open answers with its one error box.
        QCOMPARE(openFile(m_dir.filePath(u"missing.txt"_s)).size(), 1);
    } else if (change == u"font") {
        Form1->B1->trigger();
    } else if (change == u"select") {
        Form1->A2->trigger();
    } else if (change == u"delete") {
        Form1->A2->trigger();
        QTest::keyClick(Form1->RichEdit, Qt::Key_Delete);
    } else if (change == u"undo") {
        Form1->ToolButton10->click();
    }
    QCOMPARE(Form1->NoticeBar->isVisible(), !goes);
    // Looking at Current() as well shows that the offer is really gone, with no other notice
    // waiting in its place.
    QCOMPARE(Form1->NoticeBar->Current().isEmpty(), goes);
}

void tst_Notices::offerKeptWhileTyping_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("expected"); // after the read again; empty: asks first

    const QString read = u"读书笔记\n第一章：今天读了《红楼梦》。\nabc\n"_s;
    QTest::newRow("before the file's lines") << u"before"_s << u"xy前文\n"_s + read;
    QTest::newRow("on the line after them") << u"after"_s << u"前文\n"_s + read + u"xy"_s;
    QTest::newRow("a line broken before them") << u"break"_s << u"前\n文\n"_s + read;
    QTest::newRow("in one of them, then undone") << u"undone"_s << u"前文\n"_s + read;
    QTest::newRow("deleted from before them into them, then undone")
            << u"across"_s << u"前文\n"_s + read;
    QTest::newRow("in one of them: asks first") << u"inside"_s << QString();
}

// Typing anywhere keeps the offer; typing outside Open's lines keeps what
// was typed when they are read again.
void tst_Notices::offerKeptWhileTyping()
{
    QFETCH(QString, where);
    QFETCH(QString, expected);

    const QString path = m_dir.filePath(u"utf8.txt"_s);
    writeAll(path, notes.toUtf8());
    Form1->RichEdit->setPlainText(u"前文\n"_s);
    QCOMPARE(openFile(path).size(), 0);
    const QString opened = Form1->RichEdit->Text();
    // The document begins with 前, 文 and a break at positions 0 to 2. The search from 3 therefore
    // finds the end of the first line that Open added, and one further on is the start of the
    // second.
    const int secondLine = int(opened.indexOf(u'\n', 3)) + 1;
    TRichEdit *edit = Form1->RichEdit;
    edit->SetFocus();
    if (where == u"before"_s) {
        edit->SetSelStart(0);
        QTest::keyClicks(edit, u"xy"_s);
    } else if (where == u"after"_s) {
        edit->SetSelStart(edit->TextLength());
        QTest::keyClicks(edit, u"xy"_s);
    } else if (where == u"break"_s) {
        edit->SetSelStart(1);
        QTest::keyClick(edit, Qt::Key_Return);
    } else if (where == u"undone"_s || where == u"inside"_s) {
        // Two characters into the second of Open's lines, so the typing is surely inside them. The
        // "undone" row takes it back at once, and the "inside" row leaves it.
        edit->SetSelStart(secondLine + 2);
        QTest::keyClicks(edit, u"xy"_s);
        if (where == u"undone"_s)
            Form1->ToolButton10->click();
    } else if (where == u"across"_s) {
        // Four characters from position 1 are 文, the break and the first two characters of Open's
        // first line, so the deletion runs across the border between the user's text and the
        // file's.
        edit->SetSelStart(1);
        edit->SetSelLength(4);
        QTest::keyClick(edit, Qt::Key_Delete);
        QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::encodingKind());
        Form1->ToolButton10->click();
        QCOMPARE(edit->Text(), opened);
    }
    // Up to here every row has the plain offer, even where Open's lines were edited. Whether they
    // were is looked at only when the button is pressed.
    QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::encodingKind());
    QCOMPARE(barText(), encodingNoticeText(encoding::Kind::Utf8));
    const QString typed = edit->Text();

    QTest::mouseClick(barButton(u"noticeAction0"_s), Qt::LeftButton);
    if (expected.isEmpty()) {
        // The bar stays with the same kind of notice but a different text, and the document is not
        // touched until the user agrees.
        QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::encodingKind());
        QCOMPARE(barText(), editedNoticeText(encoding::Kind::Utf8));
        QCOMPARE(edit->Text(), typed);
    } else {
        QCOMPARE(Form1->NoticeBar->Current(), QString());
        QCOMPARE(edit->Text(), expected);
    }
}

// Lines edited since Open: the first press says the edits will be replaced,
// 取消 brings the offer back, and a second press on the same button replaces
// them.
void tst_Notices::editedLinesAskFirst()
{
    const QString path = m_dir.filePath(u"utf8.txt"_s);
    writeAll(path, notes.toUtf8());
    Form1->RichEdit->setPlainText(u"前文"_s);
    QCOMPARE(openFile(path).size(), 0);
    TRichEdit *edit = Form1->RichEdit;
    edit->SetFocus();
    // The text ends in "abc" and a break, so two back from the end lies between "b" and "c",
    // inside the last of Open's lines.
    edit->SetSelStart(edit->TextLength() - 2);
    QTest::keyClicks(edit, u"xy"_s);
    const QString typed = edit->Text();

    QTest::mouseClick(barButton(u"noticeAction0"_s), Qt::LeftButton);
    QCOMPARE(barText(), editedNoticeText(encoding::Kind::Utf8));
    QVERIFY(barText().contains(u"改动将被替换"_s));
    QCOMPARE(barButton(u"noticeAction0"_s)->text(), replaceEditsText(encoding::Kind::Utf8));
    QCOMPARE(barButton(u"noticeAction1"_s)->text(), u"取消"_s);
    QTest::mouseClick(barButton(u"noticeAction1"_s), Qt::LeftButton);
    QCOMPARE(barText(), encodingNoticeText(encoding::Kind::Utf8));
    QCOMPARE(edit->Text(), typed);

    // Two presses are needed again, because 取消 brought back the first question. The second press
    // lands on another button, since the bar has given the name noticeAction0 to the one that
    // replaces the edits.
    QTest::mouseClick(barButton(u"noticeAction0"_s), Qt::LeftButton);
    QTest::mouseClick(barButton(u"noticeAction0"_s), Qt::LeftButton);
    QCOMPARE(edit->Text(), u"前文\n读书笔记\n第一章：今天读了《红楼梦》。\nabc\n"_s);
    QCOMPARE(Form1->NoticeBar->Current(), QString());
    Form1->ToolButton10->click();
    // The undo brings back the lines with the edits in them, not the lines as Open first added
    // them.
    QCOMPARE(edit->Text(), typed);
    QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::encodingKind());
}

// The read again is one undo step: Undo brings the lines Open added back
// with the offer, Redo takes both away, and the offer still works after.
void tst_Notices::undoRedoOfTheReadAgain()
{
    const QString path = m_dir.filePath(u"utf8.txt"_s);
    writeAll(path, notes.toUtf8());
    Form1->RichEdit->setPlainText(u"前文"_s);
    QCOMPARE(openFile(path).size(), 0);
    TRichEdit *edit = Form1->RichEdit;
    const QString opened = edit->Text();
    edit->SetFocus();
    edit->SetSelStart(0);
    // Typing in front of the file's lines puts a second step on the undo stack below the read
    // again, so the double undo and redo further down can check that the offer follows the text
    // across both.
    QTest::keyClicks(edit, u"xy"_s);
    const QString typed = edit->Text();
    const QString read = u"xy前文\n读书笔记\n第一章：今天读了《红楼梦》。\nabc\n"_s;
    auto readAgain = [] { QTest::mouseClick(barButton(u"noticeAction0"_s), Qt::LeftButton); };
    auto undo = [] { Form1->ToolButton10->click(); };
    auto redo = [edit] {
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    };
    const QString offer = DocumentNotices::encodingKind();

    readAgain();
    QCOMPARE(edit->Text(), read);
    QCOMPARE(Form1->NoticeBar->Current(), QString());
    undo();
    QCOMPARE(edit->Text(), typed);
    QCOMPARE(Form1->NoticeBar->Current(), offer);
    redo();
    QCOMPARE(edit->Text(), read);
    QCOMPARE(Form1->NoticeBar->Current(), QString());
    undo();
    undo();
    QCOMPARE(edit->Text(), opened);
    QCOMPARE(Form1->NoticeBar->Current(), offer);
    redo();
    redo();
    QCOMPARE(edit->Text(), read);
    QCOMPARE(Form1->NoticeBar->Current(), QString());

    // Undone, then typed: the read again cannot be redone, and is offered
    // however many steps are done after.
    undo();
    for (int i = 0; i < 40; ++i) {
        // Even rounds type at the end and odd ones at the start, so 40 rounds put 20 letters on
        // each side. Changing sides each time keeps the letters from joining into one long undo
        // step.
        edit->SetSelStart(i % 2 ? 0 : edit->TextLength());
        QTest::keyClicks(edit, u"z"_s);
    }
    // Typing after an undo throws away what could be redone, so this must change nothing: the text
    // still has Open's lines between the letters.
    redo();
    QCOMPARE(edit->Text(), QString(20, u'z') + typed + QString(20, u'z'));
    QCOMPARE(Form1->NoticeBar->Current(), offer);
    readAgain();
    QCOMPARE(edit->Text(), QString(20, u'z') + read + QString(20, u'z'));
    QCOMPARE(Form1->NoticeBar->Current(), QString());
}

// Opening a UTF-8 file while the recovery offer shows: the encoding offer
// shows at once, and closed, the recovery offer is back and still restores.
void tst_Notices::recoveryOfferComesBack()
{
    // The text is typed with keys, not set from code, so that the window treats it as the user's
    // own work and has something to recover.
    Form1->RichEdit->SetFocus();
    QTest::keyClicks(Form1->RichEdit, u"left behind"_s);
    QCOMPARE(m_driver.run([] { Form1->close(); }).size(), 1);
    restart();
    Form1->OfferRecovery();
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    // The text is kept so that the offer that comes back can be compared with the one that the
    // encoding offer covered.
    const QString offer = barText();

    const QString path = m_dir.filePath(u"utf8.txt"_s);
    writeAll(path, notes.toUtf8());
    QCOMPARE(openFile(path).size(), 0);
    QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::encodingKind());
    QTest::mouseClick(barButton(u"noticeClose"_s), Qt::LeftButton);
    QCOMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    QCOMPARE(barText(), offer);
    QVERIFY2(badBarBreaks().isEmpty(), qPrintable(badBarBreaks()));
    // noticeAction0 is now the recovery offer's button, since the encoding offer has been closed.
    QTest::mouseClick(barButton(u"noticeAction0"_s), Qt::LeftButton);
    QVERIFY(Form1->RichEdit->Text().endsWith(u"left behind"_s));
}

void tst_Notices::barTextsBreakAsSentences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");

    // Each encoding has two rows, the offer and the question about edited lines, with the buttons
    // the program shows beside them, because these take width away from the text.
    for (const encoding::Kind kind : {encoding::Kind::Utf8, encoding::Kind::Utf16LE}) {
        const QString name = readAgainText(kind);
        QTest::addRow("the encoding offer: %s", qPrintable(name))
                << encodingNoticeText(kind) << QStringList {name};
        QTest::addRow("its lines edited: %s", qPrintable(name))
                << editedNoticeText(kind) << QStringList {replaceEditsText(kind), u"取消"_s};
    }
    QTest::newRow("the limit, a paste") << limitNoticeText(65536, 12345, true) << QStringList();
    QTest::newRow("the limit, a key") << limitNoticeText(65536, 1, false) << QStringList();
}

// The program's bar texts at the window's default width and wider break
// only where a reader accepts it.
void tst_Notices::barTextsBreakAsSentences()
{
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    QList<TNoticeBar::Action> actions;
    // The buttons get no action, since they are never pressed here; they are there for the room
    // they take up.
    for (const QString &button : buttons)
        actions.append({button, {}});

    const int height = Form1->height();
    for (const int width : {Form1->width(), 640, 800, 1024, 1600}) {
        Form1->resize(width, height);
        Form1->NoticeBar->ShowNotice(u"test"_s, text, actions);
        // badBarBreaks() judges the lines as they are laid out now, so the bar has to have reached
        // the window's new width first.
        QTRY_COMPARE(Form1->NoticeBar->width(), Form1->width());
        const QString bad = badBarBreaks();
        QVERIFY2(bad.isEmpty(), qPrintable(u"%1 px: %2"_s.arg(width).arg(bad)));
        QTRY_VERIFY(Form1->NoticeBar->height() >= Form1->NoticeBar->sizeHint().height());
    }
}

// A paste cut at the limit says so, with how many characters it left out,
// the first time in a document; New starts another.
void tst_Notices::pasteAtTheLimit()
{
    const int limit = Form1->RichEdit->TextLimit();
    // Leaves room for three. The text pasted below is five characters but six UTF-16 units, as the
    // emoji takes two. 读, 书 and 笔 fit, and 记 and the emoji are left out, so the notice says 2: it
    // counts characters, not units.
    Form1->RichEdit->setPlainText(QString(limit - 3, u'字'));
    Form1->RichEdit->SetFocus();
    // This is past the end of the text, which is three short of the limit, so the cursor goes to
    // the end.
    Form1->RichEdit->SetSelStart(limit);
    QGuiApplication::clipboard()->setText(u"读书笔记😀"_s);
    Form1->P1->trigger();
    QCOMPARE(Form1->RichEdit->TextLength(), limit);
    QVERIFY(Form1->RichEdit->Text().endsWith(u"字读书笔"_s));
    QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::limitKind());
    QCOMPARE(barText(), u"编辑区已满（最多容纳 65536 个字符），粘贴的内容有 2 个字符没有加入。"_s);

    // Once a document: closed, it does not come again.
    QTest::mouseClick(barButton(u"noticeClose"_s), Qt::LeftButton);
    Form1->P1->trigger();
    QVERIFY(!Form1->NoticeBar->isVisible());
    QCOMPARE(Form1->RichEdit->TextLength(), limit);

    // Undo takes the paste back.
    Form1->ToolButton10->click();
    QCOMPARE(Form1->RichEdit->TextLength(), limit - 3);

    Form1->N2->trigger();
    // This time the document is full before the paste, so all five characters are left out and the
    // notice says 5.
    Form1->RichEdit->setPlainText(QString(limit, u'字'));
    Form1->RichEdit->SetSelStart(limit);
    Form1->P1->trigger();
    QCOMPARE(barText(), u"编辑区已满（最多容纳 65536 个字符），粘贴的内容有 5 个字符没有加入。"_s);
}

// A key refused at the limit says so; a key that fits says nothing.
void tst_Notices::keyAtTheLimit()
{
    const int limit = Form1->RichEdit->TextLimit();
    // Leaves room for exactly one character, so the first key fits without a notice and the second
    // is refused.
    Form1->RichEdit->setPlainText(QString(limit - 1, u'字'));
    Form1->RichEdit->SetFocus();
    Form1->RichEdit->SetSelStart(limit);
    QTest::keyClick(Form1->RichEdit, Qt::Key_A);
    QCOMPARE(Form1->RichEdit->TextLength(), limit);
    QVERIFY(!Form1->NoticeBar->isVisible());
    QTest::keyClick(Form1->RichEdit, Qt::Key_B);
    QCOMPARE(Form1->RichEdit->TextLength(), limit);
    // The key that fitted is in the text and the refused one has not replaced it.
    QVERIFY(Form1->RichEdit->Text().endsWith(u"字a"_s));
    QCOMPARE(Form1->NoticeBar->Current(), DocumentNotices::limitKind());
    QCOMPARE(barText(), u"编辑区已满（最多容纳 65536 个字符），输入的内容没有加入。"_s);
    // Deleting makes room, and the notice goes.
    QTest::keyClick(Form1->RichEdit, Qt::Key_Backspace);
    QVERIFY(!Form1->NoticeBar->isVisible());
}

PENLARK_WINDOW_TEST_MAIN(tst_Notices)
#include "tst_notices.moc"
