// SPDX-License-Identifier: MIT
// Strict UTF-8, as file names, the encoding check and typed names read it.
#include "utf8.h"

#include <QTest>

// Feeds byte strings to utf8::decode() and utf8::toUtf16() and checks that both accept or refuse
// the same ones. Each valid row holds exactly one character, so decoding at position 0 covers the
// whole input and the two results can be compared directly. A length of 0 stands for refused
// bytes.
class tst_Utf8 : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
};

void tst_Utf8::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePoint"); // -1 where the bytes are not UTF-8
    QTest::addColumn<int>("length");

    QTest::newRow("a → U+0061") << QByteArray("a") << 0x61 << 1;
    QTest::newRow("é → U+00E9") << QByteArray("\xC3\xA9") << 0xE9 << 2;
    QTest::newRow("中 → U+4E2D") << QByteArray("\xE4\xB8\xAD") << 0x4E2D << 3;
    QTest::newRow("😀 → U+1F600") << QByteArray("\xF0\x9F\x98\x80") << 0x1F600 << 4;
    QTest::newRow("U+10FFFF, the last") << QByteArray("\xF4\x8F\xBF\xBF") << 0x10FFFF << 4;
    // C0 80 would spell U+0000, which fits in one byte. The next two rows spell U+002F and U+FFFF
    // with a byte too many in the same way.
    QTest::newRow("overlong two bytes") << QByteArray("\xC0\x80") << -1 << 0;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << -1 << 0;
    QTest::newRow("overlong four bytes") << QByteArray("\xF0\x8F\xBF\xBF") << -1 << 0;
    QTest::newRow("a surrogate") << QByteArray("\xED\xA0\x80") << -1 << 0;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << -1 << 0;
    QTest::newRow("cut short") << QByteArray("\xE4\xB8") << -1 << 0;
    QTest::newRow("a lone continuation byte") << QByteArray("\x80") << -1 << 0;
    QTest::newRow("GBK 中") << QByteArray("\xD6\xD0") << -1 << 0;
}

void tst_Utf8::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, codePoint);
    QFETCH(int, length);

    const std::string_view view(bytes.constData(), std::size_t(bytes.size()));
    const utf8::Decoded decoded = utf8::decode(view, 0);
    QCOMPARE(int(decoded.length), length);
    if (length > 0)
        QCOMPARE(int(decoded.codePoint), codePoint);
    const std::optional<std::u16string> units = utf8::toUtf16(view);
    QCOMPARE(units.has_value(), length > 0);
    // toUcs4() joins a surrogate pair again, so U+1F600, stored as D83D DE00, compares as one code
    // point.
    if (units)
        QCOMPARE(QString::fromStdU16String(*units).toUcs4().value(0), uint(codePoint));
}

QTEST_APPLESS_MAIN(tst_Utf8)
#include "tst_utf8.moc"
