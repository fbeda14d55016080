// SPDX-License-Identifier: MIT
// What the text cannot show as characters, opened, drawn, copied and saved
// through the real window: bytes that are not GBK, user-defined GBK codes,
// and characters GB18030 names in four bytes.
#include "AppTestMain.h"
#include "DocumentNotices.h"
#include "FileContents.h"
#include "ModalDriver.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

QString barText()
{
    return Form1->NoticeBar->findChild<QLabel *>(u"noticeText"_s)->text();
}

} // namespace

class tst_Unreadable : public WindowTest
{
    Q_OBJECT

private slots:
    void loneBytes_data();
    void loneBytes();
    void copiedBoxSavesItsByte();
    void fourByteCharactersHaveInk_data();
    void fourByteCharactersHaveInk();

private:
    void openFile(const QString &path);
    void saveFile(const QString &path);

    QTemporaryDir m_dir;
    ModalDriver m_driver;
};

void tst_Unreadable::openFile(const QString &path)
{
    m_driver.answer(ModalDriver::choose(path));
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->O1->trigger(); });
    QVERIFY(!m_driver.timedOut());
    QVERIFY(boxes.isEmpty());
}

void tst_Unreadable::saveFile(const QString &path)
{
    m_driver.answer(ModalDriver::choose(path));
    m_driver.run([] { Form1->S1->trigger(); });
    QVERIFY(!m_driver.timedOut());
}

void tst_Unreadable::loneBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");

    QTest::newRow("81 20 FF") << QByteArray("\x81\x20\xFF\r\n") << u"\uF781 \uF7FF\n"_s << 2;
    QTest::newRow("lone lead bytes at a line's end and before ASCII")
            << QByteArray("\xD6\xD0\xB0\r\n\xC4 x\r\n") << u"中\uF7B0\n\uF7C4 x\n"_s << 2;
    QTest::newRow("a lone byte in every line")
            << QByteArray("\x81\r\n\x82\r\n\xFE\r\n") << u"\uF781\n\uF782\n\uF7FE\n"_s << 3;
    QTest::newRow("GBK only, A2E3 too")
            << QByteArray("\xD6\xD0\xA2\xE3\r\n") << u"中\uE76C\n"_s << 0;
}

// Open keeps each byte that is not GBK as a character of its own, the bar
// says how many there were, and Save writes the file back byte for byte.
void tst_Unreadable::loneBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, text);
    QFETCH(int, bytes);
    const QString path = m_dir.filePath(u"lone.txt"_s);
    writeAll(path, file);
    openFile(path);
    QCOMPARE(Form1->RichEdit->Text(), text);
    if (bytes) {
        QCOMPARE(Form1->NoticeBar->Current(), u"bytes"_s);
        QVERIFY2(barText().contains(u"有 %1 个字节不是 GBK"_s.arg(bytes)), qPrintable(barText()));
        QVERIFY(barText().contains(u"保存时这些字节按原样写回"_s));
    } else {
        QVERIFY(Form1->NoticeBar->Current() != u"bytes"_s);
    }
    const QString saved = m_dir.filePath(u"saved.txt"_s);
    saveFile(saved);
    QCOMPARE(readAll(saved), file);
}

// A box copied and pasted is the same character, so Save writes its byte.
void tst_Unreadable::copiedBoxSavesItsByte()
{
    const QString path = m_dir.filePath(u"copy.txt"_s);
    writeAll(path, QByteArray("a\x81 b\r\n"));
    openFile(path);
    TRichEdit *edit = Form1->RichEdit;
    // Copy and Paste act on the control with the focus.
    edit->SetFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->SetSelStart(1);
    edit->SetSelLength(1);
    Form1->C1->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"\uF781"_s);
    edit->SetSelStart(edit->TextLength());
    Form1->P1->trigger();
    QCOMPARE(edit->Text(), u"a\uF781 b\n\uF781"_s);
    const QString saved = m_dir.filePath(u"copied.txt"_s);
    saveFile(saved);
    QCOMPARE(readAll(saved), QByteArray("a\x81 b\r\n\x81\r\n"));
}

void tst_Unreadable::fourByteCharactersHaveInk_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("character");

    QTest::newRow("U+20BB7, extension B") << QByteArray("\x95\x34\xB2\x35") << u"𠮷"_s;
    QTest::newRow("U+2A6A5, extension B") << QByteArray("\x98\x35\xEE\x37") << u"𪚥"_s;
    QTest::newRow("U+3400, extension A") << QByteArray("\x81\x39\xEE\x39") << u"㐀"_s;
}

// A character GB18030 names in four bytes, which the Kai face does not
// have, is drawn from a face that has it: a glyph of its own, with ink,
// where the Kai face alone would draw an empty box.
void tst_Unreadable::fourByteCharactersHaveInk()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, character);
    const QString path = m_dir.filePath(u"four.txt"_s);
    writeAll(path, "\xD6\xD0" + file + "\xCE\xC4\r\n");
    openFile(path);
    TRichEdit *edit = Form1->RichEdit;
    QCOMPARE(edit->Text(), u"中"_s + character + u"文\n"_s);

    const QTextBlock block = edit->document()->firstBlock();
    const QTextLine line = block.layout()->lineAt(0);
    const int end = 1 + int(character.size());
    const QList<QGlyphRun> runs = line.glyphRuns(1, int(character.size()));
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().glyphIndexes().size(), 1);
    QVERIFY(runs.first().glyphIndexes().first() != 0);
    QVERIFY(runs.first().rawFont().supportsCharacter(QStringView(character).toUcs4().first()));
    QFont kai(edit->font().family());
    kai.setStyleStrategy(QFont::NoFontMerging);
    QVERIFY(!QFontMetrics(kai).inFontUcs4(QStringView(character).toUcs4().first()));
    QVERIFY(runs.first().rawFont().familyName() != kai.family());

    // Ink: dark pixels over at least a tenth of the character's cell, and
    // not only on its edges, as an empty box would have them.
    const QRectF layoutRect = edit->document()->documentLayout()->blockBoundingRect(block);
    const QRect cell = QRectF(layoutRect.left() + line.cursorToX(1), layoutRect.top() + line.y(),
                              line.cursorToX(end) - line.cursorToX(1), line.height())
                               .toAlignedRect();
    const QImage drawn = edit->viewport()->grab(cell).toImage();
    int ink = 0, inner = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (qGray(drawn.pixel(x, y)) < 128) {
                ++ink;
                if (x > drawn.width() / 4 && x < drawn.width() * 3 / 4 && y > drawn.height() / 4
                    && y < drawn.height() * 3 / 4)
                    ++inner;
            }
        }
    }
    QVERIFY2(ink * 10 >= drawn.width() * drawn.height() / 2 && inner > 4,
             qPrintable(u"%1 dark pixels, %2 inside, in %3x%4"_s.arg(ink)
                                .arg(inner)
                                .arg(drawn.width())
                                .arg(drawn.height())));
}

PENLARK_WINDOW_TEST_MAIN(tst_Unreadable)

#include "tst_unreadable.moc"
