// SPDX-License-Identifier: MIT
// File names as bytes: kept whole in a QString, shown readably, and a typed
// Chinese name finding the file whose name is written in GBK.
#include "ByteNamedFolder.h"
#include "FileNames.h"

#include <QTest>

using namespace Qt::StringLiterals;
using filenames::Spelling;

// The tests take names through the conversions one at a time: bytes to QString and back, bytes to
// readable text with the spelling that was recognised, text to GBK, and a typed path to an entry
// on disk. Expected GBK bytes mostly come from strictGbk itself by way of gbkOf, so the rows of
// strictGbk_data, with their bytes written out, anchor the others. Only typedNames sets up files,
// in a fixture made anew for each row.
Q_DECLARE_METATYPE(filenames::Spelling)

namespace {

QByteArray gbkOf(const QString &text)
{
    // strictGbk answers with an empty array when the text has no GBK form. Stopping here keeps a
    // row from quietly testing an empty name.
    const QByteArray bytes = filenames::strictGbk(text);
    if (bytes.isEmpty())
        qFatal("no GBK form");
    return bytes;
}

} // namespace

class tst_FileNames : public QObject
{
    Q_OBJECT

private slots:
    void bytesSurvive_data();
    void bytesSurvive();
    void unpairedSurrogate();
    void shown_data();
    void shown();
    void pathShown();
    void strictGbk_data();
    void strictGbk();
    void typedNames_data();
    void typedNames();
};

void tst_FileNames::bytesSurvive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ASCII") << "notes.txt"_ba << true;
    QTest::newRow("UTF-8 Chinese") << u"读书笔记.txt"_s.toUtf8() << true;
    // U+1F600 takes two surrogates in a QString; as a proper pair they must go back to these four
    // bytes.
    QTest::newRow("UTF-8 outside the BMP") << "\xF0\x9F\x98\x80.txt"_ba << true;
    QTest::newRow("GBK Chinese") << gbkOf(u"读书笔记.txt"_s) << false;
    QTest::newRow("lone 0xFF") << "a\xFF"_ba << false;
    // The first two of the three bytes E8 AF BB that spell 读.
    QTest::newRow("cut UTF-8 at the end") << "a\xE8\xAF"_ba << false;
    QTest::newRow("cut UTF-8 before ASCII") << "\xE8\xAF.txt"_ba << false;
    // A lenient decoder would read C0 AF as 0x2F, a slash, and so turn a name into a path; the
    // next row hides the same slash in three bytes.
    QTest::newRow("overlong slash") << "\xC0\xAF"_ba << false;
    QTest::newRow("overlong slash, three bytes") << "\xE0\x80\xAF"_ba << false;
    // Decodes by plain arithmetic to U+DC80, a lone surrogate, which UTF-8 forbids.
    QTest::newRow("encoded surrogate") << "\xED\xB2\x80"_ba << false;
    // Would decode to U+110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << "\xF4\x90\x80\x80"_ba << false;
    // In ascending order no lead byte is followed by a continuation byte, so none of the 128 bytes
    // is part of valid UTF-8. The counter is an int because a byte could never exceed 0xFF to end
    // the loop.
    QTest::newRow("every high byte") << [] {
        QByteArray all;
        for (int b = 0x80; b <= 0xFF; ++b)
            all.append(char(b));
        return all;
    }() << false;
}

// Every byte string comes back whole; valid UTF-8 reads exactly as Qt reads it.
void tst_FileNames::bytesSurvive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);

    const QString name = filenames::fromBytes(bytes);
    QCOMPARE(filenames::toBytes(name), bytes);
    QCOMPARE(filenames::hasForeignBytes(name), !utf8);
    if (utf8) {
        QCOMPARE(name, QString::fromUtf8(bytes));
        QCOMPARE(filenames::toBytes(name), name.toUtf8());
    }
    // The argument is a C string, which works because no row holds a zero byte.
    QCOMPARE(filenames::fromArgument(bytes.constData()), name);
}

void tst_FileNames::unpairedSurrogate()
{
    // No byte stands for it: it becomes U+FFFD, never a byte of another name.
    const QString name = u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC41);
    // The literal is split before the b because a hex escape takes every hex digit that follows:
    // \xBDb would be read as one number.
    QCOMPARE(filenames::toBytes(name),
             "a\xEF\xBF\xBD"
             "b\xEF\xBF\xBD"_ba);
}

void tst_FileNames::shown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Spelling>("spelling");

    QTest::newRow("UTF-8") << u"读书笔记.txt"_s.toUtf8() << u"读书笔记.txt"_s << Spelling::Utf8;
    QTest::newRow("GBK") << gbkOf(u"读书笔记.txt"_s) << u"读书笔记.txt"_s << Spelling::Gbk;
    QTest::newRow("GBK, symbols") << gbkOf(u"《说明》①.txt"_s) << u"《说明》①.txt"_s
                                  << Spelling::Gbk;
    // These bytes read as "鏂囦欢" in GBK: UTF-8 comes first.
    QTest::newRow("UTF-8 that is GBK too") << u"文件"_s.toUtf8() << u"文件"_s << Spelling::Utf8;
    QTest::newRow("invalid") << "a\xFF\xFE.txt"_ba << u"a\\xFF\\xFE.txt"_s << Spelling::Escaped;
    // B6 C1 alone is 读, but the third byte lacks its partner, so the whole name is escaped rather
    // than half of it read as GBK.
    QTest::newRow("GBK lead at the end")
            << "\xB6\xC1\xB6"_ba << u"\\xB6\\xC1\\xB6"_s << Spelling::Escaped;
    QTest::newRow("GBK user-defined area") << "\xAA\xA1"_ba << u"\\xAA\\xA1"_s << Spelling::Escaped;
    // 0x30 is the digit 0 and stays as it is, so each 81 30 shows as \x81 followed by 0. It cannot
    // be the second byte of a GBK pair, which starts at 0x40.
    QTest::newRow("GB18030 four bytes")
            << "\x81\x30\x81\x30"_ba << u"\\x810\\x810"_s << Spelling::Escaped;
    QTest::newRow("euro byte") << "\x80"_ba << u"\\x80"_s << Spelling::Escaped;
    // Valid UTF-8 characters stay readable in an escaped name; only the stray byte is spelt out.
    QTest::newRow("UTF-8 with a stray byte") << "读\xFF"_ba << u"读\\xFF"_s << Spelling::Escaped;
}

void tst_FileNames::shown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(Spelling, spelling);

    const filenames::Display shown = filenames::displayComponent(filenames::fromBytes(bytes));
    QCOMPARE(shown.text, text);
    QCOMPARE(shown.spelling, spelling);
}

void tst_FileNames::pathShown()
{
    // The three names under /home are GBK, neither encoding, and UTF-8, so the path reads properly
    // only if each component is judged on its own.
    const QByteArray path = "/home/" + gbkOf(u"资料"_s) + "/a\xFF/" + u"笔记.txt"_s.toUtf8();
    QCOMPARE(filenames::displayPath(filenames::fromBytes(path)), u"/home/资料/a\\xFF/笔记.txt"_s);
    QCOMPARE(filenames::displayPath(u"/home/a b/笔记.txt"_s), u"/home/a b/笔记.txt"_s);
}

void tst_FileNames::strictGbk_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Chinese") << u"读书"_s << "\xB6\xC1\xCA\xE9"_ba;
    QTest::newRow("ASCII") << u"a.txt"_s << "a.txt"_ba;
    QTest::newRow("euro sign: one byte in code page 936 only") << u"€"_s << QByteArray();
    QTest::newRow("outside GBK") << u"😀"_s << QByteArray();
    QTest::newRow("private use") << QString(QChar(0xE000)) << QByteArray();
    // The QString carries a byte that is not text, so it has no GBK form either.
    QTest::newRow("escaped byte") << filenames::fromBytes("\xFF") << QByteArray();
}

void tst_FileNames::strictGbk()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(filenames::strictGbk(text), bytes);
}

void tst_FileNames::typedNames_data()
{
    // The fixture's entries as bytes under the folder, then what is typed
    // (relative to the folder) and the bytes it must find.
    QTest::addColumn<QList<QByteArray>>("files");
    QTest::addColumn<QList<QByteArray>>("folders");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("found");

    const QByteArray gbkNotes = gbkOf(u"读书笔记.txt"_s);
    const QByteArray utf8Notes = u"读书笔记.txt"_s.toUtf8();
    const QByteArray gbkFolder = gbkOf(u"资料"_s);

    QTest::newRow("GBK file") << QList {gbkNotes} << QList<QByteArray>() << u"读书笔记.txt"_s
                              << gbkNotes;
    // Both files exist and the GBK one is created first, yet the UTF-8 spelling wins.
    QTest::newRow("UTF-8 file first")
            << QList {gbkNotes, utf8Notes} << QList<QByteArray>() << u"读书笔记.txt"_s << utf8Notes;
    QTest::newRow("neither: as typed")
            << QList<QByteArray>() << QList<QByteArray>() << u"读书笔记.txt"_s << utf8Notes;
    // The folder takes its GBK bytes from disk while the new file keeps the UTF-8 as typed, so one
    // path mixes both spellings.
    QTest::newRow("GBK folder, new file in it")
            << QList<QByteArray>() << QList {gbkFolder} << u"资料/新.txt"_s
            << gbkFolder + "/" + u"新.txt"_s.toUtf8();
    QTest::newRow("GBK folder, GBK file in it")
            << QList {gbkFolder + "/" + gbkNotes} << QList {gbkFolder} << u"资料/读书笔记.txt"_s
            << gbkFolder + "/" + gbkNotes;
    QTest::newRow("no GBK form") << QList<QByteArray>() << QList<QByteArray>() << u"😀.txt"_s
                                 << "\xF0\x9F\x98\x80.txt"_ba;
}

void tst_FileNames::typedNames()
{
    QFETCH(QList<QByteArray>, files);
    QFETCH(QList<QByteArray>, folders);
    QFETCH(QString, typed);
    QFETCH(QByteArray, found);

    const ByteNamedFolder fixture;
    // Folders come first because a row may put a file inside one, and everything must exist before
    // resolveTyped, whose answer depends on what is there.
    for (const QByteArray &folder : folders)
        fixture.makeFolder(folder);
    for (const QByteArray &file : files)
        fixture.write(file, "x");

    const QString resolved =
            filenames::resolveTyped(filenames::fromBytes(fixture.path()) + u'/' + typed);
    // Compared as bytes, since both spellings would look the same once shown.
    QCOMPARE(filenames::toBytes(resolved), fixture.path(found));
}

QTEST_APPLESS_MAIN(tst_FileNames)
#include "tst_filenames.moc"
