// SPDX-License-Identifier: MIT
// The text file that Open reads and Save writes, on its own: the error code
// each refusal gets, lines in and out, and an old file kept whole until the
// lines are all written.
#include "FileContents.h"
#include "SysUtils.h"
#include "TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The files the folder holds, the hidden ones too.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

} // namespace

class tst_TextFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void errorCodes_data();
    void errorCodes();
    void refused_data();
    void refused();
    void linesInAndOut();
    void oldFileKeptUntilClosed();
    void lineTooLong();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_TextFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_TextFile::errorCodes_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("no such file → 2") << ENOENT << true << 2 << u"File not found"_s;
    QTest::newRow("no such folder → 3") << ENOENT << false << 3 << u"Invalid filename"_s;
    QTest::newRow("path through a file → 3") << ENOTDIR << true << 3 << u"Invalid filename"_s;
    QTest::newRow("name too long → 3") << ENAMETOOLONG << true << 3 << u"Invalid filename"_s;
    QTest::newRow("too many open files → 4") << EMFILE << true << 4 << u"Too many open files"_s;
    QTest::newRow("too many in the system → 4") << ENFILE << true << 4 << u"Too many open files"_s;
    QTest::newRow("permission denied → 5") << EACCES << true << 5 << u"File access denied"_s;
    QTest::newRow("not permitted → 5") << EPERM << true << 5 << u"File access denied"_s;
    QTest::newRow("a directory → 5") << EISDIR << true << 5 << u"File access denied"_s;
    QTest::newRow("read-only file system → 5") << EROFS << true << 5 << u"File access denied"_s;
    QTest::newRow("busy → 5") << EBUSY << true << 5 << u"File access denied"_s;
    QTest::newRow("text busy → 5") << ETXTBSY << true << 5 << u"File access denied"_s;
    QTest::newRow("no space → 101") << ENOSPC << true << 101 << u"Disk full"_s;
    QTest::newRow("no quota → 101") << EDQUOT << true << 101 << u"Disk full"_s;
    QTest::newRow("file too large → its own number") << EFBIG << true << EFBIG << u"I/O error 27"_s;
    QTest::newRow("I/O fault → its own number") << EIO << true << EIO << u"I/O error 5"_s;
}

void tst_TextFile::errorCodes()
{
    QFETCH(int, errnum);
    QFETCH(bool, folderExists);
    QFETCH(int, code);
    QFETCH(QString, message);

    const QString path =
            folderExists ? m_dir->filePath(u"file.txt"_s) : m_dir->filePath(u"missing/file.txt"_s);
    const EInOutError error =
            TextFile::systemError(errnum, path, fileerrors::Situation::Open, folderExists);
    // The English text, and below it the Chinese that names the file.
    QCOMPARE(error.Message().section(u'\n', 0, 0), message);
    QVERIFY(error.Message().section(u'\n', 1).contains(path));
    QCOMPARE(error.ErrorCode(), code);
}

void tst_TextFile::refused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("writing");
    QTest::addColumn<int>("code");

    for (bool writing : {false, true}) {
        const char *verb = writing ? "written" : "read";
        // The file dialogs step into a folder rather than return it; a name
        // typed or dropped can still be one.
        QTest::addRow("a directory, %s", verb) << u"folder"_s << writing << 5;
        QTest::addRow("a missing folder, %s", verb) << u"nofolder/a.txt"_s << writing << 3;
        QTest::addRow("a path through a file, %s", verb) << u"plain.txt/a.txt"_s << writing << 3;
    }
    QTest::newRow("a missing file, read") << u"missing.txt"_s << false << 2;
}

// Each refusal is the error with its code, and changes nothing on disk.
void tst_TextFile::refused()
{
    QFETCH(QString, path);
    QFETCH(bool, writing);
    QFETCH(int, code);

    QVERIFY(QDir(m_dir->path()).mkdir(u"folder"_s));
    writeAll(m_dir->filePath(u"plain.txt"_s), "plain\r\n");
    const QStringList before = entries(m_dir->path());

    TextFile file;
    file.AssignFile(m_dir->filePath(path));
    try {
        writing ? file.Rewrite() : file.Reset();
        QFAIL("the file was opened");
    } catch (const EInOutError &e) {
        QCOMPARE(e.ErrorCode(), code);
        QCOMPARE(e.Message().section(u'\n', 0, 0), EInOutError::messageFor(code));
    }
    QCOMPARE(entries(m_dir->path()), before);
    QVERIFY(QFileInfo(m_dir->filePath(u"folder"_s)).isDir());
    QVERIFY(entries(m_dir->filePath(u"folder"_s)).isEmpty());
    QCOMPARE(readAll(m_dir->filePath(u"plain.txt"_s)), QByteArray("plain\r\n"));
}

void tst_TextFile::linesInAndOut()
{
    const QString path = m_dir->filePath(u"lines.txt"_s);
    const std::string lines[] = {"\xd6\xd0\xce\xc4", "", "last line"};
    TextFile out;
    out.AssignFile(path);
    out.Rewrite();
    for (const std::string &line : lines)
        out.WriteLn(line);
    out.CloseFile();
    // Every line ends in CR LF, the last one too.
    QCOMPARE(readAll(path), QByteArray("\xd6\xd0\xce\xc4\r\n\r\nlast line\r\n"));

    TextFile in;
    in.AssignFile(path);
    in.Reset();
    std::string line;
    for (const std::string &expected : lines) {
        QVERIFY(in.ReadLn(line, 100, u"too long"_s));
        QCOMPARE(line, expected);
    }
    QVERIFY(!in.ReadLn(line, 100, u"too long"_s));
    in.CloseFile();
    QCOMPARE(entries(m_dir->path()), QStringList {u"lines.txt"_s});
}

// The lines go to disk all at once when the file is closed; a command that
// ends before, with an error, leaves the old file as it was.
void tst_TextFile::oldFileKeptUntilClosed()
{
    const QString path = m_dir->filePath(u"kept.txt"_s);
    const QByteArray old = "the old file\r\n";
    writeAll(path, old);
    {
        TextFile file;
        file.AssignFile(path);
        file.Rewrite();
        file.WriteLn("new");
        QCOMPARE(readAll(path), old);
    }
    QCOMPARE(readAll(path), old);
    QCOMPARE(entries(m_dir->path()), QStringList {u"kept.txt"_s});

    TextFile file;
    file.AssignFile(path);
    file.Rewrite();
    file.WriteLn("new");
    file.CloseFile();
    QCOMPARE(readAll(path), QByteArray("new\r\n"));
}

void tst_TextFile::lineTooLong()
{
    const QString path = m_dir->filePath(u"long.txt"_s);
    writeAll(path, "short\r\n" + QByteArray(11, 'x') + "\r\n");
    TextFile file;
    file.AssignFile(path);
    file.Reset();
    std::string line;
    QVERIFY(file.ReadLn(line, 10, u"the line is too long"_s));
    QCOMPARE(line, std::string("short"));
    try {
        file.ReadLn(line, 10, u"the line is too long"_s);
        QFAIL("a line over the bound was read");
    } catch (const EInOutError &) {
        QFAIL("a line over the bound is no file error");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), u"the line is too long"_s);
    }
}

QTEST_GUILESS_MAIN(tst_TextFile)
#include "tst_textfile.moc"
