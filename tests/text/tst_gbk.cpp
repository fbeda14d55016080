// SPDX-License-Identifier: MIT
#include "Utf16.h"
#include "gbk.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <string>
#include <string_view>

namespace {

std::string_view bytesView(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

QByteArray toQByteArray(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Taking bare code units lets a row hold what a literal cannot, such as a lone surrogate.
QString units(std::initializer_list<char16_t> list)
{
    return fromUtf16View({list.begin(), list.size()});
}

// The four units a rejected four-byte sequence decodes to, one per byte.
QString byteByByte(unsigned b1, char b2, unsigned b3, char b4)
{
    return units({char16_t(0xF700 + b1), char16_t(b2), char16_t(0xF700 + b3), char16_t(b4)});
}

// Empty when encode(decode(bytes)) gives `bytes` back, else what went wrong.
QByteArray roundTripFailure(const std::string &bytes)
{
    const std::string back = gbk::encode(gbk::decode(bytes));
    if (back == bytes)
        return {};
    // Both sides are shown in hex because the bytes may be unprintable or include NUL.
    return toQByteArray(bytes).toHex(' ') + " came back as " + toQByteArray(back).toHex(' ');
}

bool isNoncharacter(char32_t cp)
{
    // The mask drops the plane number, so the second test catches the last two code points of
    // every plane, U+FFFE as well as U+10FFFF.
    return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

} // namespace

class TestGbk : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void decodeStopsAtTheViewEnd_data();
    void decodeStopsAtTheViewEnd();
    void encode_data();
    void encode();
    void singleByte_data();
    void singleByte();
    void everyPairRoundTrips_data();
    void everyPairRoundTrips();
    void everyFourByteSequenceRoundTrips_data();
    void everyFourByteSequenceRoundTrips();
    void randomBytesRoundTrip_data();
    void randomBytesRoundTrip();
    void bmpTextRoundTrips();
    void privateUse_data();
    void privateUse();
};

void TestGbk::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const char *hex, const QString &expected) {
        QTest::newRow(name) << QByteArray::fromHex(hex) << expected;
    };
    row("empty → empty", "", QString());
    row("D6 D0 → 中", "D6D0", QStringLiteral("中"));
    row("a 中文 b", "61D6D0CEC462", QStringLiteral("a中文b"));
    row("AA A1 → U+E000", "AAA1", units({0xE000}));
    row("FE 50 → U+E815, code page 936 not GB18030", "FE50", units({0xE815}));
    row("80 → €", "80", QStringLiteral("€"));
    row("lone B0 → U+F7B0", "B0", units({0xF7B0}));
    row("FF → U+F7FF", "FF", units({0xF7FF}));
    row("FF A1 → U+F7FF, U+F7A1", "FFA1", units({0xF7FF, 0xF7A1}));
    // A lead byte must not swallow the line feed, or the line break would be lost.
    row("B0 LF → U+F7B0, LF", "B00A", units({0xF7B0, u'\n'}));
    row("B0 7F → U+F7B0, DEL", "B07F", units({0xF7B0, 0x7F}));
    row("B0 at the end after 中 → 中, U+F7B0", "D6D0B0", units({0x4E2D, 0xF7B0}));
    row("NUL stays NUL", "00D6D000", units({0, 0x4E2D, 0}));
    row("81 30 81 30 → U+0080", "81308130", units({0x80}));
    // Four-byte codes count upward from 81 30 81 30, U+0080, with ten values of the last byte to
    // each third byte. This one is 5 × 10 + 8 = 58 further on; six characters on the way have
    // two-byte codes and are passed over, so 0x80 + 58 + 6 = 0xC0.
    row("81 30 86 38 → À", "81308638", QStringLiteral("À"));
    // From 90 30 81 30, which is U+10000, the steps are 4 × 12600 + 9 × 1260 + 123 × 10 + 6 =
    // 62976, or 0xF600, giving U+1F600.
    row("94 39 FC 36 → 😀", "9439FC36", QStringLiteral("😀"));
    row("E3 32 9A 33 → U+10FFFD", "E3329A33", units({0xDBFF, 0xDFFD}));
    // Were this decoded to U+E7C7, encode would write A8 BC, the two-byte form, and the file's
    // four bytes would be changed by saving.
    row("81 35 F4 37, U+E7C7 has a two-byte form → byte by byte", "8135F437",
        byteByByte(0x81, '5', 0xF4, '7'));
    // U+F7B0 in the text already means the single byte B0, so decoding these four bytes to it
    // would write back only one.
    row("83 39 DD 35, U+F7B0 is a lone-byte stand-in → byte by byte", "8339DD35",
        byteByByte(0x83, '9', 0xDD, '5'));
    // encode writes U+2028 as these same four bytes, yet decode does not give the character back;
    // the row for it in encode_data() therefore expects readsBack to be false.
    row("81 36 A6 35, U+2028 → byte by byte", "8136A635", byteByByte(0x81, '6', 0xA6, '5'));
    row("81 36 A6 36, U+2029 → byte by byte", "8136A636", byteByByte(0x81, '6', 0xA6, '6'));
    row("84 30 FA 32, U+FDD0 → byte by byte", "8430FA32", byteByByte(0x84, '0', 0xFA, '2'));
    row("84 30 FD 33, U+FDEF → byte by byte", "8430FD33", byteByByte(0x84, '0', 0xFD, '3'));
    // This row and the next stand just outside the noncharacters U+FDD0 to U+FDEF, so a range one
    // too wide at either end shows up.
    row("84 30 FD 34 → U+FDF0", "8430FD34", units({0xFDF0}));
    row("84 30 FA 31 → U+FDCF", "8430FA31", units({0xFDCF}));
    row("84 31 A4 38, U+FFFE → byte by byte", "8431A438", byteByByte(0x84, '1', 0xA4, '8'));
    row("E3 32 9A 35, U+10FFFF → byte by byte", "E3329A35", byteByByte(0xE3, '2', 0x9A, '5'));
    // One step past 84 31 A4 39, the code of U+FFFF, where the four-byte codes of the BMP end.
    row("84 31 A5 30, unassigned → byte by byte", "8431A530", byteByByte(0x84, '1', 0xA5, '0'));
    row("FE 39 FE 39, unassigned → byte by byte", "FE39FE39", byteByByte(0xFE, '9', 0xFE, '9'));
    row("94 39 FC, cut short → byte by byte", "9439FC", units({0xF794, u'9', 0xF7FC}));
    // Reading goes strictly from the left: 81 94 is taken as a pair first, so the four-byte code
    // that starts at 94 is not seen, and FC is left with 36, which is no trail for it.
    row("94 39 FC 36 after a lead byte pairs 81 94", "819439FC36",
        units({0x4EC8, u'9', 0xF7FC, u'6'}));
}

void TestGbk::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(fromUtf16View(gbk::decode(bytesView(bytes))), expected);
    // Every row is also a round trip, including those whose bytes are no valid character.
    QCOMPARE(toQByteArray(gbk::encode(gbk::decode(bytesView(bytes)))), bytes);
}

// Bytes past the end of the view are not looked at, even when they would
// complete a character.
void TestGbk::decodeStopsAtTheViewEnd_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("viewSize");
    QTest::addColumn<QString>("expected");

    // The buffer holds all of 😀 but the view ends one byte early, so a decoder that looked ahead
    // without checking the length would find the missing byte and return the character.
    QTest::newRow("94 39 FC | 36 → byte by byte")
            << QByteArray::fromHex("9439FC36") << 3 << units({0xF794, u'9', 0xF7FC});
    QTest::newRow("D6 | D0 → U+F7D6") << QByteArray::fromHex("D6D0") << 1 << units({0xF7D6});
    QTest::newRow("a 中 | 文 → a中")
            << QByteArray::fromHex("61D6D0CEC4") << 3 << QStringLiteral("a中");
}

void TestGbk::decodeStopsAtTheViewEnd()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, viewSize);
    QFETCH(QString, expected);
    QCOMPARE(
            fromUtf16View(gbk::decode(std::string_view(buffer.constData(), std::size_t(viewSize)))),
            expected);
}

void TestGbk::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // Says whether decoding the result gives the same text again. The false rows record losses
    // that are expected.
    QTest::addColumn<bool>("readsBack");

    const auto row = [](const char *name, const QString &text, const char *hex, bool readsBack) {
        QTest::newRow(name) << text << QByteArray::fromHex(hex) << readsBack;
    };
    row("empty → empty", QString(), "", true);
    row("abc → abc", QStringLiteral("abc"), "616263", true);
    row("中 → D6 D0", QStringLiteral("中"), "D6D0", true);
    row("€ → 80", QStringLiteral("€"), "80", true);
    row("U+E000 → AA A1", units({0xE000}), "AAA1", true);
    row("U+E7C7 → A8 BC", units({0xE7C7}), "A8BC", true);
    row("😀 → 94 39 FC 36", QStringLiteral("😀"), "9439FC36", true);
    row("À, not in code page 936 → 81 30 86 38", QStringLiteral("À"), "81308638", true);
    row("Ā, not in code page 936 → 81 30 8B 38", QStringLiteral("Ā"), "81308B38", true);
    row("U+0080 → 81 30 81 30", units({0x80}), "81308130", true);
    row("U+10FFFD → E3 32 9A 33", units({0xDBFF, 0xDFFD}), "E3329A33", true);
    row("a中😀b", QStringLiteral("a中😀b"), "61D6D09439FC3662", true);
    row("U+F7B0 → B0", units({0xF7B0}), "B0", true);
    row("U+F7FF → FF", units({0xF7FF}), "FF", true);
    row("U+F781 U+F7C0, stand-ins → 81 C0, read back as 伬", units({0xF781, 0xF7C0}), "81C0",
        false);
    row("U+F780 → 80, read back as €", units({0xF780}), "80", false);
    row("ḿ, GB18030 two-byte only → A8 BC, read back as U+E7C7", QStringLiteral("ḿ"), "A8BC",
        false);
    row("U+2028 → 81 36 A6 35", units({0x2028}), "8136A635", false);
    row("U+FFFE → 84 31 A4 38", units({0xFFFE}), "8431A438", false);
    row("lone high surrogate → ?", units({u'a', 0xD83D, u'b'}), "613F62", false);
    row("lone low surrogate → ?", units({u'a', 0xDE00, u'b'}), "613F62", false);
    row("high surrogate at the end → ?", units({u'a', 0xD83D}), "613F", false);
    row("low before high → ??", units({0xDE00, 0xD83D}), "3F3F", false);
    // The first high surrogate is not followed directly by a low one and becomes 3F; the second
    // still pairs with DE00.
    row("two highs, then a low → ?, 😀", units({0xD83D, 0xD83D, 0xDE00}), "3F9439FC36", false);
}

void TestGbk::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QFETCH(bool, readsBack);

    const std::string bytes = gbk::encode(utf16View(text));
    QCOMPARE(toQByteArray(bytes), expected);
    // The comparison is held against the flag, so a false row also fails if its text does come
    // back.
    QCOMPARE(fromUtf16View(gbk::decode(bytes)) == text, readsBack);
}

void TestGbk::singleByte_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unit");

    for (int byte = 0; byte < 0x100; ++byte) {
        // ASCII stands for itself, 80 is the euro sign, and 81 to FF map to U+F781 to U+F7FF.
        const int unit = byte < 0x80 ? byte : byte == 0x80 ? 0x20AC : 0xF700 + byte;
        QTest::addRow("%02X → U+%04X", byte, unit) << byte << unit;
    }
}

void TestGbk::singleByte()
{
    QFETCH(int, byte);
    QFETCH(int, unit);

    const std::string bytes(1, char(byte));
    const std::u16string text = gbk::decode(bytes);
    QCOMPARE(text, std::u16string(1, char16_t(unit)));
    QCOMPARE(gbk::encode(text), bytes);
}

void TestGbk::everyPairRoundTrips_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const auto row = [](const char *name, const char *beforeHex, const char *afterHex) {
        QTest::newRow(name) << QByteArray::fromHex(beforeHex) << QByteArray::fromHex(afterHex);
    };
    row("pair alone", "", "");
    row("pair between a and z", "61", "7A");
    // The 81 in front may take the first byte of the pair as its trail, which shifts how the rest
    // is read.
    row("pair after lead 81", "81", "");
    // A pair such as 81 30 joins the bytes after it into a four-byte code, here U+0080.
    row("pair before 81 30", "", "8130");
    // With the pair 30 81 the D6 in front starts a four-byte sequence, D6 30 81 30, that covers
    // the whole pair.
    row("pair between D6 and 30 81 30", "D6", "308130");
}

void TestGbk::everyPairRoundTrips()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);

    std::string bytes(bytesView(before));
    // The two dots only hold the place; the loop overwrites them at index `at` with each of the
    // 65536 byte pairs, ASCII and invalid ones included.
    bytes += "..";
    bytes += bytesView(after);
    const std::size_t at = std::size_t(before.size());
    for (int code = 0; code < 0x10000; ++code) {
        bytes[at] = char(code >> 8);
        bytes[at + 1] = char(code & 0xFF);
        const QByteArray failure = roundTripFailure(bytes);
        if (!failure.isEmpty())
            QFAIL(failure.constData());
    }
}

void TestGbk::everyFourByteSequenceRoundTrips_data()
{
    QTest::addColumn<int>("firstLead");
    QTest::addColumn<int>("lastLead");

    // Each lead byte has 10 × 126 × 10 = 12600 sequences, so this row tries 50400 and the
    // supplementary one, with 84 leads, 1058400.
    QTest::newRow("BMP area 81–84") << 0x81 << 0x84;
    QTest::newRow("unassigned 85–8F") << 0x85 << 0x8F;
    QTest::newRow("supplementary area 90–E3") << 0x90 << 0xE3;
    QTest::newRow("unassigned E4–FE") << 0xE4 << 0xFE;
}

// Each sequence decodes to one code point or to four stand-ins, and comes back.
void TestGbk::everyFourByteSequenceRoundTrips()
{
    QFETCH(int, firstLead);
    QFETCH(int, lastLead);

    std::string bytes(4, '\0');
    for (int b1 = firstLead; b1 <= lastLead; ++b1) {
        for (int b2 = 0x30; b2 <= 0x39; ++b2) {
            for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
                for (int b4 = 0x30; b4 <= 0x39; ++b4) {
                    bytes = {char(b1), char(b2), char(b3), char(b4)};
                    const std::u16string text = gbk::decode(bytes);
                    // One code point is either one unit or a surrogate pair. Anything else must
                    // match the four-unit split exactly; two ordinary characters, for instance,
                    // are a failure.
                    const bool single = text.size() == 1
                            || (text.size() == 2 && QChar::isHighSurrogate(text[0])
                                && QChar::isLowSurrogate(text[1]));
                    const bool split = text
                            == std::u16string {char16_t(0xF700 + b1), char16_t(b2),
                                               char16_t(0xF700 + b3), char16_t(b4)};
                    if (!single && !split) {
                        const QByteArray message = toQByteArray(bytes).toHex(' ') + " decodes to "
                                + fromUtf16View(text).toUtf8();
                        QFAIL(message.constData());
                    }
                    const QByteArray failure = roundTripFailure(bytes);
                    if (!failure.isEmpty())
                        QFAIL(failure.constData());
                }
            }
        }
    }
}

void TestGbk::randomBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("alphabet");
    QTest::addColumn<quint32>("seed");

    QByteArray anyByte(256, '\0');
    for (int i = 0; i < 256; ++i)
        anyByte[i] = char(i);
    QTest::newRow("any byte") << anyByte << quint32(1);
    // A small alphabet makes near misses common: 3A follows the last digit, and 7F, 80 and FF lie
    // just outside the ranges for trails and leads.
    QTest::newRow("leads, digits, LF, 7F, 80, FF")
            << QByteArray::fromHex("818490A1B0D6E3E4FE303132393A0A7F80FF") << quint32(2);
    // Ten leads, six digits and 3A: four random bytes have the shape of a four-byte code about
    // once in 23 tries, against once in about 2700 when drawn from all 256 values.
    QTest::newRow("four-byte pieces only")
            << QByteArray::fromHex("8182838490919495E3E43031323536393A") << quint32(3);
}

void TestGbk::randomBytesRoundTrip()
{
    QFETCH(QByteArray, alphabet);
    QFETCH(quint32, seed);

    // The seed is fixed, so a failure repeats on the next run.
    QRandomGenerator random(seed);
    std::string bytes;
    for (int n = 0; n < 4000; ++n) {
        // The upper bound is exclusive, so lengths run from 0 to 47 and empty input is tried too.
        bytes.resize(random.bounded(0, 48));
        for (char &byte : bytes)
            byte = alphabet[random.bounded(int(alphabet.size()))];
        const QByteArray failure = roundTripFailure(bytes);
        if (!failure.isEmpty())
            QFAIL(failure.constData());
    }
}

// Text written and read again is unchanged, but for characters the editing
// area does not keep, the lone-byte stand-in U+F780 (written as the euro
// byte), and characters GB18030 writes in two bytes that code page 936 reads
// as private-use ones.
void TestGbk::bmpTextRoundTrips()
{
    // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop.
    for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || isNoncharacter(cp) || cp == 0x2028 || cp == 0x2029
            || cp == 0xF780)
            continue;
        const std::u16string text(1, char16_t(cp));
        const std::string bytes = gbk::encode(text);
        const std::u16string back = gbk::decode(bytes);
        if (back == text)
            continue;
        // U+1E3F is such a case: it is written as A8 BC and reads back as U+E7C7. A loss is
        // accepted only in this form, two bytes and one private-use unit.
        const bool privateUse = back.size() == 1 && back[0] >= 0xE000 && back[0] <= 0xF8FF;
        if (bytes.size() != 2 || !privateUse) {
            const QByteArray message = "U+" + QByteArray::number(uint(cp), 16) + " written as "
                    + toQByteArray(bytes).toHex(' ') + " reads back as "
                    + fromUtf16View(back).toUtf8();
            QFAIL(message.constData());
        }
    }
}

void TestGbk::privateUse_data()
{
    QTest::addColumn<uint>("character");
    QTest::addColumn<uint>("code");
    // Zero in this column or in `code` means that there is no such value.
    QTest::addColumn<uint>("standard");

    QTest::newRow("U+E76C is A2E3, the euro sign in GB18030") << 0xE76Cu << 0xA2E3u << 0x20ACu;
    QTest::newRow("U+E000 is AAA1, user-defined in both") << 0xE000u << 0xAAA1u << 0u;
    // U+F781 lies in the private-use area, but encode writes it as the single byte 81, so it has
    // no two-byte code to show.
    QTest::newRow("U+F781 is the lone byte 81, no code") << 0xF781u << 0u << 0u;
    QTest::newRow("U+4E2D is no private use") << 0x4E2Du << 0u << 0u;
    QTest::newRow("U+F8FF has no code page 936 form") << 0xF8FFu << 0u << 0u;
}

// The boxes' digits and the character GB18030 gives them, taken from ICU.
void TestGbk::privateUse()
{
    QFETCH(uint, character);
    QFETCH(uint, code);
    QFETCH(uint, standard);
    QCOMPARE(gbk::privateUseCode(character), code);
    if (code) {
        QCOMPARE(uint(gbk::standardCharacter(code)), standard);
        const std::u16string unit(1, char16_t(character));
        const std::string bytes = gbk::encode(unit);
        QCOMPARE(bytes.size(), std::size_t(2));
        // The uchar casts keep bytes above 7F from turning negative where char is signed; A2 and
        // E3 then combine to A2E3.
        QCOMPARE((uint(uchar(bytes[0])) << 8) | uchar(bytes[1]), code);
    }
}

QTEST_APPLESS_MAIN(TestGbk)
#include "tst_gbk.moc"
