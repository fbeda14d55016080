// SPDX-License-Identifier: MIT
#include "Utf16.h"
#include "search_rules.h"

#include <QString>
#include <QTest>

#include <string_view>

// Checks where a search goes on after a find or a replace, and where a string is found within a
// given range. The first two functions turn a selection and a text length into a range of start
// and length; findText() takes a start and length of that kind and returns a position or -1. The
// rows of each `_data` slot feed the slot of the same name, and no state is shared between them.
// Positions count UTF-16 units, so an emoji outside the BMP takes two.
class TestSearchRules : public QObject
{
    Q_OBJECT

private slots:
    void findNextRange_data();
    void findNextRange();
    void replaceNextRange_data();
    void replaceNextRange();
    void findText_data();
    void findText();
};

// A caret, meaning a selection of length 0, gives the whole text wherever it stands. A selection
// gives what follows it: start 2 and length 3 in a text of 10 leave a range from 5 of length 5.
void TestSearchRules::findNextRange_data()
{
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");

    QTest::newRow("caret at 0 → whole text") << 0 << 0 << 10 << 0 << 10;
    QTest::newRow("caret in the middle → from the top") << 4 << 0 << 10 << 0 << 10;
    QTest::newRow("caret at the end → from the top") << 10 << 0 << 10 << 0 << 10;
    QTest::newRow("selection 2..5 → after it") << 2 << 3 << 10 << 5 << 5;
    QTest::newRow("selection at the start → after it") << 0 << 1 << 10 << 1 << 9;
    QTest::newRow("selection up to the end → empty range") << 7 << 3 << 10 << 10 << 0;
    QTest::newRow("empty text, caret → empty range") << 0 << 0 << 0 << 0 << 0;
}

void TestSearchRules::findNextRange()
{
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, textLength);
    QFETCH(int, start);
    QFETCH(int, length);
    const search::Range expected {start, length};
    QCOMPARE(search::findNextRange(selStart, selLength, textLength), expected);
}

// The expected start is selStart + replaceLength - selLength + 1, raised to 0 if negative, and the
// length is what remains up to `textLength`, also at least 0. `textLength` is the length after the
// replacement. For 3, 2, 2 and 10 this gives start 4 and length 6.
void TestSearchRules::replaceNextRange_data()
{
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<int>("replaceLength");
    QTest::addColumn<int>("textLength");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");

    // 'a a' → 'bb a': a match of 'a' starting at 2 is the first to reach past 'bb'.
    QTest::newRow("'a a', first 'a' replaced by 'bb' → from 2") << 0 << 1 << 2 << 4 << 2 << 2;
    QTest::newRow("same length in the middle → one after the start") << 3 << 2 << 2 << 10 << 4 << 6;
    // 0 + 0 - 3 + 1 is -2, so the start is raised to 0.
    QTest::newRow("'abc' at 0 replaced by '' → from 0") << 0 << 3 << 0 << 7 << 0 << 7;
    QTest::newRow("'abcdef' at 1 replaced by 'x' → from 0") << 1 << 6 << 1 << 5 << 0 << 5;
    QTest::newRow("s + r - L + 1 exactly 0 → from 0") << 1 << 3 << 1 << 8 << 0 << 8;
    QTest::newRow("'e' of 'abcde' replaced by 'wxyz' → empty range at the end")
            << 4 << 1 << 4 << 8 << 8 << 0;
    // 5 + 2 - 0 + 1 is 8, one past the text of 7. The start stays at 8, and only the length, which
    // would be -1, is raised to 0.
    QTest::newRow("caret at the end 'replaced' by 2 → length clamped to 0")
            << 5 << 0 << 2 << 7 << 8 << 0;
    QTest::newRow("replacement ending the text → start at the end") << 6 << 2 << 2 << 8 << 7 << 1;
}

void TestSearchRules::replaceNextRange()
{
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(int, replaceLength);
    QFETCH(int, textLength);
    QFETCH(int, start);
    QFETCH(int, length);
    const search::Range expected {start, length};
    QCOMPARE(search::replaceNextRange(selStart, selLength, replaceLength, textLength), expected);
}

void TestSearchRules::findText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");

    const auto row = [](const char *name, const QString &text, const QString &what, int start,
                        int length, int expected) {
        QTest::newRow(name) << text << what << start << length << expected;
    };
    const QString abab = QStringLiteral("ab ab ab");
    const QString ab = QStringLiteral("ab");
    row("'ab ab ab', 'ab' from 0 → 0", abab, ab, 0, 8, 0);
    row("'ab ab ab', 'ab' from 2 → 3", abab, ab, 2, 6, 3);
    row("'ab ab ab', 'ab' from 5 → 6", abab, ab, 5, 3, 6);
    row("'ab ab ab', 'ab' from 8 → -1", abab, ab, 8, 0, -1);
    row("'ab ab ab', 'ab' from 1 → 3", abab, ab, 1, 7, 3);
    // The range covers units 1 to 4 and the match takes 3 and 4. One unit less, as in the next
    // row, cuts the match, and a match must lie wholly inside.
    row("match ending exactly at the range end → 3", abab, ab, 1, 4, 3);
    row("match straddling the range end → -1", abab, ab, 1, 3, -1);
    row("match starting before the range → next one", abab, ab, 4, 4, 6);
    row("range longer than the text is clipped → 6", abab, ab, 5, 100, 6);
    row("start past the end → -1", abab, ab, 20, 5, -1);
    row("zero length at the top → -1", abab, ab, 0, 0, -1);
    row("'abc' does not find 'ABC'", QStringLiteral("ABC abc"), QStringLiteral("ABC"), 1, 6, -1);
    row("'ABC' finds 'ABC' only", QStringLiteral("abc ABC"), QStringLiteral("ABC"), 0, 7, 4);
    row("whole text as what → 0", abab, abab, 0, 8, 0);
    row("what longer than the text → -1", ab, QStringLiteral("abc"), 0, 2, -1);
    row("surrogate pair 😀 after 中x → 2", QStringLiteral("中x😀😀"), QStringLiteral("😀"), 0, 6, 2);
    // Unit 3 is the second half of the first emoji, which takes units 2 and 3, so the next whole
    // match begins at 4.
    row("second 😀 from inside the first → 4", QStringLiteral("中x😀😀"), QStringLiteral("😀"), 3, 3,
        4);
    row("'b\\nc' across a line break → 1", QStringLiteral("ab\nc"), QStringLiteral("b\nc"), 0, 4,
        1);
    // The views state their lengths because the NULs would otherwise end the strings early. The
    // NULs are units 1 and 2, and only the second has b after it.
    row("'\\0b' after a NUL → 2", QStringView(u"a\0\0b", 4).toString(),
        QStringView(u"\0b", 2).toString(), 0, 4, 2);
    // QString::indexOf would report an empty string as found at the start position; here it must
    // count as not found.
    row("empty what → -1", abab, QString(), 0, 8, -1);
    row("empty what in empty text → -1", QString(), QString(), 0, 0, -1);
    // A negative start is not moved to 0 with the length kept: the units before the text use up
    // length. -3 + 5 ends the range before unit 2, while -3 + 4 in the next row ends it before
    // unit 1, too early for 'ab'.
    row("start -3 length 5 covers 0..1 → 0", abab, ab, -3, 5, 0);
    row("start -3 length 4 covers 0 only → -1", abab, ab, -3, 4, -1);
    row("start -1 length 100 → 0", abab, ab, -1, 100, 0);
}

void TestSearchRules::findText()
{
    QFETCH(QString, text);
    QFETCH(QString, what);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, expected);
    // QCOMPARE wants both sides to have the same type, hence the conversion to long.
    QCOMPARE(search::findText(utf16View(text), utf16View(what), start, length), long(expected));
}

QTEST_APPLESS_MAIN(TestSearchRules)
#include "tst_search_rules.moc"
