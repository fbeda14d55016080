// SPDX-License-Identifier: MIT
#include "line_reader.h"

#include <QByteArray>
#include <QList>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Hands out `data` at most `step` bytes a read. Past `data`, a read throws
// when `throwAtEnd` is set, else it returns 0.
class MemorySource : public ByteSource
{
public:
    // `step` must be above 0: with 0 a read would return 0 while data is left, which looks just
    // like the end of the data.
    MemorySource(QByteArray data, std::size_t step, bool throwAtEnd = false)
        : m_data(std::move(data)), m_step(step), m_throwAtEnd(throwAtEnd)
    { }

    // Gives the smallest of the buffer's room, the step and what is left. With "a\r\nbc" and step
    // 1, five reads return one byte each, and the sixth returns 0 or throws.
    std::size_t read(char *buffer, std::size_t size) override
    {
        // No read moves `m_pos` past the size of `m_data`, so this unsigned subtraction cannot
        // wrap.
        const std::size_t left = std::size_t(m_data.size()) - m_pos;
        // The read that hands out the last byte still succeeds; only a further one throws. A
        // reader may thus use up all the data unharmed as long as it does not ask again, which is
        // what nothingReadAfterCtrlZ() relies on.
        if (left == 0 && m_throwAtEnd)
            throw SourceError {42};
        const std::size_t n = std::min({size, m_step, left});
        std::memcpy(buffer, m_data.constData() + m_pos, n);
        m_pos += n;
        return n;
    }

    // A type of its own, so that a handler for it catches nothing but this source's error.
    struct SourceError
    {
        int code;
    };

private:
    QByteArray m_data;
    std::size_t m_pos = 0;
    std::size_t m_step;
    bool m_throwAtEnd;
};

// One byte again and again without end, like /dev/zero.
class EndlessSource : public ByteSource
{
public:
    explicit EndlessSource(char byte) : m_byte(byte) { }
    std::size_t read(char *buffer, std::size_t size) override
    {
        // Fills the whole buffer and never reports an end, so a reader can stop only by its own
        // limit.
        std::memset(buffer, m_byte, size);
        handedOut += size;
        return size;
    }
    // Total of bytes given out over all reads; endlessSourceIsTooLong() uses it to see how far
    // past the limit the reader went.
    std::size_t handedOut = 0;

private:
    char m_byte;
};

// Passes the size along, because a QByteArray made from the pointer alone would end at the first
// NUL byte.
QByteArray toQByteArray(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Reads every line; stops at the first result other than Line.
LineReader::Result readAll(LineReader &reader, QList<QByteArray> &lines, std::size_t maxBytes,
                           std::string &last)
{
    // The text that comes with the final result is not added to `lines`. It stays in `last`, where
    // limit() looks for the start of a line that was too long.
    for (;;) {
        const LineReader::Result result = reader.readLine(last, maxBytes);
        if (result != LineReader::Result::Line)
            return result;
        lines.append(toQByteArray(last));
    }
}

// 1 MiB, well above the longest line of the tests that use it (300 KiB), so the limit plays no
// part in them.
constexpr std::size_t kRoomy = 1024 * 1024;

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with `_data` adds.
// writtenLinesReadBack() has no such partner and runs once.
class TestTextFile : public QObject
{
    Q_OBJECT

private slots:
    void readLines_data();
    void readLines();
    void nothingReadAfterCtrlZ_data();
    void nothingReadAfterCtrlZ();
    void limit_data();
    void limit();
    void endlessSourceIsTooLong_data();
    void endlessSourceIsTooLong();
    void sourceErrorPassesThrough_data();
    void sourceErrorPassesThrough();
    void appendLineBytes_data();
    void appendLineBytes();
    void writtenLinesReadBack();
};

// Crosses every input with every read size, so that line breaks, CRs and Ctrl-Z fall at the end of
// one read in some runs and in the middle of a read in others. The result must not depend on that.
void TestTextFile::readLines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<QByteArray>>("expected");

    const QByteArray longLine(300 * 1024, 'x');
    // 65535 bytes of 'c' put the CR at offset 65535, the last byte of the first 64 KiB, and the LF
    // at offset 65536, the first byte of the next.
    QByteArray splitAtChunk(64 * 1024 - 1, 'c');
    splitAtChunk += "\r\nd";

    struct Row
    {
        const char *name;
        QByteArray input;
        QList<QByteArray> expected;
    };
    // An unfinished line at the end counts once it holds any byte, even a dropped CR: "\r" gives
    // one empty line, "" gives none. Literals are split after \x1A where a hex digit follows,
    // since "\x1Ab" would be read as one escape. Inputs with NUL bytes state their length, as the
    // literal alone would be cut at the first NUL.
    const QList<Row> rows = {
            {"a LF b LF → a, b", "a\nb\n", {"a", "b"}},
            {"a CR LF b CR LF → a, b", "a\r\nb\r\n", {"a", "b"}},
            {"a CR b → ab", "a\rb", {"ab"}},
            {"a CR CR LF b → a, b", "a\r\r\nb", {"a", "b"}},
            {"CR at the line start is dropped → b", "\rb\n", {"b"}},
            {"mixed LF, CR LF and lone CR → 3 lines",
             "one\ntw\ro\r\nthree",
             {"one", "two", "three"}},
            {"no final break → a, b", "a\nb", {"a", "b"}},
            {"empty input → no line", "", {}},
            {"only LF → one empty line", "\n", {""}},
            {"only CR LF → one empty line", "\r\n", {""}},
            {"only CR → one empty line", "\r", {""}},
            {"a LF → a", "a\n", {"a"}},
            {"a LF LF → a, empty", "a\n\n", {"a", ""}},
            {"a CR LF CR → a, empty", "a\r\n\r", {"a", ""}},
            {"LF CR LF LF → three empty lines", "\n\r\n\n", {"", "", ""}},
            {"Ctrl-Z at a line start ends the text",
             "a\n\x1A"
             "b\n",
             {"a"}},
            {"Ctrl-Z inside a line ends it and the text",
             "a\nbc\x1A"
             "d\ne\n",
             {"a", "bc"}},
            {"Ctrl-Z at the very start → no line",
             "\x1A"
             "abc\n",
             {}},
            {"Ctrl-Z after a lone CR ends an empty line",
             "a\n\r\x1A"
             "b",
             {"a", ""}},
            {"Ctrl-Z right after CR keeps the line → a", "a\r\x1A\nb", {"a"}},
            {"NUL bytes are ordinary",
             QByteArray("a\0b\n\0\n", 6),
             {QByteArray("a\0b", 3), QByteArray(1, '\0')}},
            {"GBK bytes 中文 pass unchanged",
             "\xD6\xD0\xCE\xC4\r\n\xB0",
             {"\xD6\xD0\xCE\xC4", "\xB0"}},
            {"300 KB line", longLine + "\r\nend", {longLine, "end"}},
            {"CR LF across a 64 KiB boundary", splitAtChunk, {QByteArray(64 * 1024 - 1, 'c'), "d"}},
    };
    // 1 << 30 is larger than any input here, so with that step only the size of the reader's own
    // buffer limits a read.
    const struct
    {
        const char *name;
        int step;
    } steps[] = {{"1 byte a read", 1}, {"7 bytes a read", 7}, {"all at once", 1 << 30}};
    for (const auto &step : steps) {
        for (const Row &row : rows) {
            // The two names go in as arguments and not as the format, so a percent sign in a row's
            // name would do no harm.
            QTest::addRow("%s / %s", row.name, step.name) << row.input << step.step << row.expected;
        }
    }
}

void TestTextFile::readLines()
{
    QFETCH(QByteArray, input);
    QFETCH(int, step);
    QFETCH(QList<QByteArray>, expected);

    MemorySource source(input, std::size_t(step));
    LineReader reader(source);
    QList<QByteArray> lines;
    std::string last;
    QCOMPARE(readAll(reader, lines, kRoomy, last), LineReader::Result::End);
    QCOMPARE(lines, expected);
    // The end has to last: asking again after End must give End and no extra empty line.
    QCOMPARE(reader.readLine(last, kRoomy), LineReader::Result::End);
}

void TestTextFile::nothingReadAfterCtrlZ_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QByteArray>>("expected");

    // Each input ends with the Ctrl-Z, so the source has nothing left after it and the very next
    // read would throw.
    QTest::newRow("Ctrl-Z inside a line → a") << QByteArray("a\x1A") << QList<QByteArray> {"a"};
    QTest::newRow("Ctrl-Z at a line start → a") << QByteArray("a\n\x1A") << QList<QByteArray> {"a"};
    QTest::newRow("Ctrl-Z alone → nothing") << QByteArray("\x1A") << QList<QByteArray> {};
}

// The source throws if asked for anything after the Ctrl-Z.
void TestTextFile::nothingReadAfterCtrlZ()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, expected);

    // With step 1 the Ctrl-Z arrives in a read of its own; with the large step the whole input can
    // come at once. In neither case may the reader go back to the source.
    for (const std::size_t step : {std::size_t(1), std::size_t(1) << 20}) {
        MemorySource source(input, step, true);
        LineReader reader(source);
        QList<QByteArray> lines;
        std::string last;
        QCOMPARE(readAll(reader, lines, kRoomy, last), LineReader::Result::End);
        QCOMPARE(lines, expected);
        // A repeated call must answer from what the reader remembers; going back to the source
        // would throw here.
        QCOMPARE(reader.readLine(last, kRoomy), LineReader::Result::End);
    }
}

void TestTextFile::limit_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<bool>("tooLong");
    QTest::addColumn<QByteArray>("prefix");

    // The typed parameters turn literals and braces into the exact column types. Streamed
    // directly, a string literal would be stored as a QString and not match a QByteArray column.
    const auto row = [](const char *name, const QByteArray &input, int maxBytes,
                        const QList<QByteArray> &lines, bool tooLong, const QByteArray &prefix) {
        QTest::newRow(name) << input << maxBytes << lines << tooLong << prefix;
    };
    // The limit covers the bytes before the line break, dropped CRs included, but not the CR of a
    // CR LF. A line of exactly `maxBytes` still passes. For one that is too long, `prefix` is what
    // its first `maxBytes` bytes leave once the CRs are gone.
    row("abcdef, max 3 → too long, abc", "abcdef\n", 3, {}, true, "abc");
    row("ab, abcd, max 3 → ab, then too long, abc", "ab\nabcd\nx\n", 3, {"ab"}, true, "abc");
    row("abcd with no break, max 3 → too long, abc", "abcd", 3, {}, true, "abc");
    // a, b and CR use up the three bytes, so c is one too many; the CR is then dropped from what
    // is handed back, leaving ab.
    row("ab CR cd, max 3 → too long, ab (the CR counts)", "ab\rcd", 3, {}, true, "ab");
    row("empty line, then a, max 0 → empty, then too long", "\na", 0, {""}, true, "");
    row("200 KB line, max 100000 → too long, first 100000", QByteArray(200 * 1024, 'y'), 100000, {},
        true, QByteArray(100000, 'y'));
    row("abc LF, max 3 → abc", "abc\nd", 3, {"abc", "d"}, false, "");
    row("abc at the end, max 3 → abc", "abc", 3, {"abc"}, false, "");
    row("abc CR LF, max 3 → abc", "abc\r\n", 3, {"abc"}, false, "");
    row("a CR b, max 3 → ab, the CR counted", "a\rb", 3, {"ab"}, false, "");
    row("a CR bc, max 3 → too long, ab", "a\rbc", 3, {}, true, "ab");
    row("ten CRs, max 3 → too long, empty", QByteArray(10, '\r'), 3, {}, true, "");
    // Two CRs count and the third belongs to the break, so the line is exactly at its limit of 2.
    // With a limit of 1, as in the next row, the same bytes are over it.
    row("CR CR CR LF, max 2 → one empty line (the last CR is the break's)", "\r\r\r\n", 2, {""},
        false, "");
    row("CR CR CR LF, max 1 → too long", "\r\r\r\n", 1, {}, true, "");
}

void TestTextFile::limit()
{
    QFETCH(QByteArray, input);
    QFETCH(int, maxBytes);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(bool, tooLong);
    QFETCH(QByteArray, prefix);

    // Step 1 brings the byte that breaks the limit in a read of its own, while 7 can bring it
    // together with the allowed ones.
    for (const std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(1) << 30}) {
        MemorySource source(input, step);
        LineReader reader(source);
        QList<QByteArray> read;
        std::string last;
        const LineReader::Result result = readAll(reader, read, std::size_t(maxBytes), last);
        QCOMPARE(read, lines);
        // Lines before the long one must have been delivered in both cases. What `last` holds is
        // compared only after TooLong.
        if (tooLong) {
            QCOMPARE(result, LineReader::Result::TooLong);
            QCOMPARE(toQByteArray(last), prefix);
        } else {
            QCOMPARE(result, LineReader::Result::End);
        }
    }
}

void TestTextFile::endlessSourceIsTooLong_data()
{
    QTest::addColumn<char>("byte");
    QTest::addColumn<QByteArray>("kept");
    // The two rows differ in what the line holds at the limit: 4 MiB of NULs, or nothing, because
    // dropped CRs still count. A limit that looked only at the length of the kept text would never
    // be reached in the CR row.
    QTest::newRow("NUL, kept") << '\0' << QByteArray(1, '\0');
    QTest::newRow("CR, dropped") << '\r' << QByteArray();
}

void TestTextFile::endlessSourceIsTooLong()
{
    QFETCH(char, byte);
    QFETCH(QByteArray, kept);

    EndlessSource source(byte);
    LineReader reader(source);
    std::string line;
    const std::size_t maxBytes = 4 * 1024 * 1024;
    QCOMPARE(reader.readLine(line, maxBytes), LineReader::Result::TooLong);
    // Repeating an empty array gives an empty array, so one expression serves both rows.
    QCOMPARE(toQByteArray(line), kept.repeated(qsizetype(maxBytes)));
    // It stops reading soon after the limit instead of looking for a line break.
    QVERIFY2(source.handedOut <= maxBytes + 1024 * 1024,
             QByteArray::number(qulonglong(source.handedOut)).constData());
}

void TestTextFile::sourceErrorPassesThrough_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QByteArray>>("linesBefore");

    QTest::newRow("error on the first read") << QByteArray() << QList<QByteArray> {};
    // The LF completes "a" at the third byte. The error comes after b and c, and the unfinished
    // "bc" must not be reported as a line.
    QTest::newRow("error inside the second line")
            << QByteArray("a\r\nbc") << QList<QByteArray> {"a"};
    // A CR alone does not end a line, so "a" is still open when the source fails.
    QTest::newRow("error between CR and LF") << QByteArray("a\r") << QList<QByteArray> {};
}

void TestTextFile::sourceErrorPassesThrough()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, linesBefore);

    MemorySource source(input, 1, true);
    LineReader reader(source);
    QList<QByteArray> lines;
    std::string last;
    // QFAIL by default records the failure and returns from the slot, so it does not end up in the
    // handler below.
    try {
        readAll(reader, lines, kRoomy, last);
        QFAIL("the source's exception did not reach the caller");
    } catch (const MemorySource::SourceError &error) {
        QCOMPARE(error.code, 42);
    }
    // readAll() appends to the caller's list as it goes, so lines read before the exception are
    // still there.
    QCOMPARE(lines, linesBefore);
}

void TestTextFile::appendLineBytes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("abc → abc CR LF") << QByteArray() << QByteArray("abc") << QByteArray("abc\r\n");
    QTest::newRow("empty → CR LF") << QByteArray() << QByteArray() << QByteArray("\r\n");
    // The text already in the output must stay in front: the function appends and does not
    // overwrite.
    QTest::newRow("after x CR LF, 中 → appended")
            << QByteArray("x\r\n") << QByteArray("\xD6\xD0") << QByteArray("x\r\n\xD6\xD0\r\n");
    QTest::newRow("a NUL b → kept")
            << QByteArray() << QByteArray("a\0b", 3) << QByteArray("a\0b\r\n", 5);
}

// This slot hides the free function of the same name, so the call needs the leading :: to reach
// it.
void TestTextFile::appendLineBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);

    std::string out(before.constData(), std::size_t(before.size()));
    ::appendLineBytes(out, std::string_view(line.constData(), std::size_t(line.size())));
    QCOMPARE(toQByteArray(out), expected);
}

// Lines without CR, LF or Ctrl-Z come back as they were written.
void TestTextFile::writtenLinesReadBack()
{
    // The empty entries show that neighbouring line breaks are not merged. As "last" is written
    // with a break too, the comparison also shows that a final break adds no empty line.
    const QList<QByteArray> written = {"first", "", QByteArray("\0\xB0\xFF", 3), "", "last"};
    std::string file;
    for (const QByteArray &line : written)
        ::appendLineBytes(file, std::string_view(line.constData(), std::size_t(line.size())));

    // With 5 bytes a read, the first read ends right after "first", and its CR LF comes with the
    // second.
    MemorySource source(toQByteArray(file), 5);
    LineReader reader(source);
    QList<QByteArray> lines;
    std::string last;
    QCOMPARE(readAll(reader, lines, kRoomy, last), LineReader::Result::End);
    QCOMPARE(lines, written);
}

// Makes a main() without an application object, which is enough as no test needs an event loop.
// The .moc file is included below because the Q_OBJECT class is defined in this .cpp file.
QTEST_APPLESS_MAIN(TestTextFile)
#include "tst_line_reader.moc"
