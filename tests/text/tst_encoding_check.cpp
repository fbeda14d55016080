// SPDX-License-Identifier: MIT
// Which files Open should say look like UTF-8 or UTF-16: real GBK texts,
// short GBK words whose bytes are valid UTF-8 too, UTF-8 with and without
// its mark, UTF-16 with its mark, ASCII, and what is valid in neither.
#include "encoding_check.h"
#include "gbk.h"

#include <QByteArray>
#include <QString>
#include <QTest>

using namespace Qt::StringLiterals;
using encoding::Kind;

// Checks how bytes are recognised as GBK, UTF-8 or UTF-16 and how they are converted to UTF-8.
// recognise() hands a whole text to encoding::recognise and compares the kind returned;
// lineByLine() drives one encoding::Check, whose state carries over from line to line; toUtf8()
// passes bytes with their kind already decided and compares the converted text. The helpers in the
// unnamed namespace build the input bytes from readable literals, and Kind is registered so that
// it can be a column of test data.
Q_DECLARE_METATYPE(encoding::Kind)

namespace {

QByteArray gbkBytes(const QString &text)
{
    return QByteArray::fromStdString(gbk::encode(std::u16string_view(
            reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()))));
}

QByteArray utf8Bytes(const QString &text)
{
    return text.toUtf8();
}

// The mark goes first, then each UTF-16 code unit in the chosen byte order: a is 61 00 in
// little-endian and 00 61 in big-endian. A character past U+FFFF is two units, its high surrogate
// first in both orders.
QByteArray utf16Bytes(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char low = char(u & 0xFF), high = char(u >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

std::string_view view(const QByteArray &bytes)
{
    // The view owns nothing, so the array has to outlive it.
    return {bytes.constData(), std::size_t(bytes.size())};
}

const QString prose = u"读书笔记：今天读了《红楼梦》的前五回，人物众多，关系复杂。\r\n"
                      u"明天继续读第六回。\r\n"_s;

} // namespace

class tst_EncodingCheck : public QObject
{
    Q_OBJECT

private slots:
    void recognise_data();
    void recognise();
    void lineByLine();
    void toUtf8_data();
    void toUtf8();
};

void tst_EncodingCheck::recognise_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Kind>("kind");

    QTest::newRow("empty → GBK") << QByteArray() << Kind::Gbk;
    QTest::newRow("ASCII → GBK") << QByteArray("Hello, world.\r\nSecond line\n") << Kind::Gbk;
    QTest::newRow("GBK prose → GBK") << gbkBytes(prose) << Kind::Gbk;
    QTest::newRow("GBK 中文 → GBK") << gbkBytes(u"中文"_s) << Kind::Gbk;

    // GBK words whose bytes are valid UTF-8: each character becomes one
    // Latin, Greek or Cyrillic letter.
    for (const QString &word : {u"谢谢"_s, u"小学"_s, u"学习"_s, u"猫"_s, u"眉毛"_s, u"木"_s,
                                u"小小"_s, u"学校"_s, u"薪水"_s, u"茅台"_s, u"女"_s}) {
        // Invalid bytes would decode to U+FFFD and come back as EF BF BD, so only valid UTF-8
        // survives the trip unchanged. 木 is C4 BE in GBK, which read as UTF-8 is U+013E. A word
        // that fails here ends the function, and the rows after it are not added.
        QVERIFY(QString::fromUtf8(gbkBytes(word), -1).toUtf8() == gbkBytes(word)); // the premise
        QTest::addRow("GBK %s, valid UTF-8 → GBK", qPrintable(word)) << gbkBytes(word) << Kind::Gbk;
    }
    QTest::newRow("GBK 谢谢 小学 学习 on lines of their own → GBK")
            << gbkBytes(u"谢谢\r\n小学\r\n学习\r\n"_s) << Kind::Gbk;
    QTest::newRow("GBK Hello 谢谢 with ASCII → GBK") << gbkBytes(u"Hello 谢谢!\n"_s) << Kind::Gbk;
    // These bytes are valid UTF-8 throughout, four Cyrillic letters and then 中, so one Chinese
    // character must not outweigh four such letters.
    QTest::newRow("GBK 谢谢 then one valid UTF-8 中 → GBK")
            << gbkBytes(u"谢谢小小"_s) + utf8Bytes(u"中"_s) << Kind::Gbk;

    QTest::newRow("UTF-8 读书笔记 → UTF-8") << utf8Bytes(u"读书笔记"_s) << Kind::Utf8;
    QTest::newRow("UTF-8 one character → UTF-8") << utf8Bytes(u"中"_s) << Kind::Utf8;
    QTest::newRow("UTF-8 prose → UTF-8") << utf8Bytes(prose) << Kind::Utf8;
    QTest::newRow("UTF-8 Chinese beside Latin letters → UTF-8")
            << utf8Bytes(u"Zoë 和 Chloé 说：你好。\n"_s) << Kind::Utf8;
    QTest::newRow("UTF-8 punctuation only → UTF-8") << utf8Bytes(u"“……”——"_s) << Kind::Utf8;
    // é and ï are two-byte sequences, the same shape as the GBK words above, so without a mark the
    // text stays GBK.
    QTest::newRow("UTF-8 European only → GBK, not recognised")
            << utf8Bytes(u"café naïve"_s) << Kind::Gbk;
    QTest::newRow("UTF-8 with its mark → UTF-8")
            << QByteArray("\xEF\xBB\xBF") + utf8Bytes(u"读书笔记\r\n"_s) << Kind::Utf8;
    // The h is no hex digit, so it ends the \xBF escape; a text beginning with a to f would be
    // drawn into it.
    QTest::newRow("UTF-8 mark and ASCII → UTF-8")
            << QByteArray("\xEF\xBB\xBFhello\r\n") << Kind::Utf8;
    // EF BB BF is a valid sequence, U+FEFF, wherever it stands, but it counts as a mark only at
    // the very start.
    QTest::newRow("a UTF-8 mark on the second line → GBK")
            << QByteArray("hello\n\xEF\xBB\xBF") << Kind::Gbk;

    QTest::newRow("UTF-16 LE with its mark → UTF-16 LE")
            << utf16Bytes(u"读书笔记\r\nabc"_s, true) << Kind::Utf16LE;
    QTest::newRow("UTF-16 BE with its mark → UTF-16 BE")
            << utf16Bytes(u"读书笔记\r\nabc"_s, false) << Kind::Utf16BE;
    QTest::newRow("UTF-16 LE ASCII with its mark → UTF-16 LE")
            << utf16Bytes(u"abc"_s, true) << Kind::Utf16LE;
    QTest::newRow("FF FE on the second line → GBK") << QByteArray("abc\n\xFF\xFE") << Kind::Gbk;

    // 读 is B6 C1 in GBK, and B6 cannot begin a UTF-8 sequence. That one line decides against the
    // valid one before it.
    QTest::newRow("UTF-8 then a GBK line → GBK")
            << utf8Bytes(u"读书笔记\r\n"_s) + gbkBytes(u"读书笔记\r\n"_s) << Kind::Gbk;
    QTest::newRow("UTF-8 with a surrogate → GBK")
            << utf8Bytes(u"中文"_s) + QByteArray("\xED\xA0\x80") << Kind::Gbk;
    // This row and the next both spell U+002F in more bytes than the one it needs, which UTF-8
    // forbids.
    QTest::newRow("UTF-8 with an overlong slash → GBK")
            << utf8Bytes(u"中文"_s) + QByteArray("\xE0\x80\xAF") << Kind::Gbk;
    QTest::newRow("UTF-8 with a two-byte overlong → GBK")
            << utf8Bytes(u"中文"_s) + QByteArray("\xC0\xAF") << Kind::Gbk;
    // F4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("UTF-8 past U+10FFFF → GBK")
            << utf8Bytes(u"中文"_s) + QByteArray("\xF4\x90\x80\x80") << Kind::Gbk;
    // E6 96 are the first two bytes of 文, E6 96 87; the line feed comes where the third is due.
    QTest::newRow("UTF-8 cut at a line's end → GBK")
            << utf8Bytes(u"中文"_s) + QByteArray("\xE6\x96\n") + utf8Bytes(u"中文"_s) << Kind::Gbk;
    QTest::newRow("a lone continuation byte → GBK") << QByteArray("abc\x80") << Kind::Gbk;
}

void tst_EncodingCheck::recognise()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Kind, kind);
    QCOMPARE(encoding::recognise(view(bytes)), kind);
}

// Each line is looked at as it comes; a line that ends a UTF-8 sequence
// begun on the one before is not one.
void tst_EncodingCheck::lineByLine()
{
    encoding::Check check;
    const QByteArray first = utf8Bytes(u"读书"_s);
    check.addLine(view(first));
    QCOMPARE(check.result(), Kind::Utf8);
    const QByteArray second = gbkBytes(u"笔记"_s);
    check.addLine(view(second));
    QCOMPARE(check.result(), Kind::Gbk);
    // Six valid Chinese characters do not bring the answer back: after one invalid line the result
    // has to stay GBK.
    const QByteArray third = utf8Bytes(u"中文中文中文"_s);
    check.addLine(view(third));
    QCOMPARE(check.result(), Kind::Gbk);
}

void tst_EncodingCheck::toUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8, its mark taken off")
            << QByteArray("\xEF\xBB\xBF") + utf8Bytes(u"读书\r\n笔记"_s) << Kind::Utf8
            << u"读书\r\n笔记"_s;
    QTest::newRow("UTF-8 without a mark")
            << utf8Bytes(u"读书笔记"_s) << Kind::Utf8 << u"读书笔记"_s;
    // The kind comes from the caller, so a byte that does not fit it is replaced, one U+FFFD for
    // C0, and both neighbours are kept.
    QTest::newRow("UTF-8, an invalid byte → U+FFFD")
            << utf8Bytes(u"读"_s) + QByteArray("\xC0") + utf8Bytes(u"书"_s) << Kind::Utf8
            << u"读\uFFFD书"_s;
    QTest::newRow("UTF-16 LE") << utf16Bytes(u"读书\r\nab"_s, true) << Kind::Utf16LE
                               << u"读书\r\nab"_s;
    QTest::newRow("UTF-16 BE") << utf16Bytes(u"读书\r\nab"_s, false) << Kind::Utf16BE
                               << u"读书\r\nab"_s;
    QTest::newRow("UTF-16 LE, a surrogate pair")
            << utf16Bytes(u"a😀b"_s, true) << Kind::Utf16LE << u"a😀b"_s;
    // The length is given because the bytes hold a zero, where the constructor would otherwise
    // stop. D800 has no low surrogate after it, so it alone is replaced and the a that follows is
    // kept.
    QTest::newRow("UTF-16 BE, an unpaired surrogate → U+FFFD")
            << QByteArray("\xFE\xFF\xD8\x00\x00\x61", 6) << Kind::Utf16BE << u"\uFFFDa"_s;
    QTest::newRow("UTF-16 LE, an odd last byte → U+FFFD")
            << QByteArray("\xFF\xFE\x61\x00\x62", 5) << Kind::Utf16LE << u"a\uFFFD"_s;
    // Nothing is left after the mark, and an empty string compares equal to the null QString.
    QTest::newRow("UTF-16 LE, the mark alone")
            << QByteArray("\xFF\xFE") << Kind::Utf16LE << QString();
}

void tst_EncodingCheck::toUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Kind, kind);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(encoding::toUtf8(view(bytes), kind)), text);
}

QTEST_APPLESS_MAIN(tst_EncodingCheck)
#include "tst_encoding_check.moc"
