// SPDX-License-Identifier: MIT
// Which English text a system error gets, opening or creating a file, and
// the line of Chinese below it that names the file and the cause.
#include "FileErrors.h"
#include "TextFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;
using fileerrors::Situation;

// Checks how an errno value becomes an error code, an English line and a Chinese line, first from
// a table and then with errors the system really gives. mapping() passes each row through
// fileerrors directly and compares the result with TextFile's. The two tests after it use one name
// under /proc, which cannot be created and does not exist, to show that the same situation gives
// different errors for writing and reading. The declaration here lets Situation be a column of the
// table.
Q_DECLARE_METATYPE(fileerrors::Situation)

class tst_FileErrors : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void mapping_data();
    void mapping();
    void procRefusesToCreate();
    void missingFileRead();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FileErrors::init()
{
    // Qt Test calls init() before every row, so each starts with an empty folder; the assignment
    // deletes the previous one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_FileErrors::mapping_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("cause"); // a part of the Chinese line

    const QString notFound = u"File not found"_s, invalid = u"Invalid filename"_s,
                  denied = u"File access denied"_s, full = u"Disk full"_s,
                  tooMany = u"Too many open files"_s;
    // For errors whose answer does not depend on opening or creating: one call adds two rows, with
    // the situation added to the name so that they stay distinct.
    const auto both = [](const char *name, int errnum, bool folder, int code,
                         const QString &english, const QString &cause) {
        for (Situation s : {Situation::Open, Situation::Create})
            QTest::addRow("%s, %s", name, s == Situation::Open ? "open" : "create")
                    << errnum << s << folder << code << english << cause;
    };
    const auto row = [](const char *name, int errnum, Situation s, bool folder, int code,
                        const QString &english, const QString &cause) {
        QTest::newRow(name) << errnum << s << folder << code << english << cause;
    };

    // ENOENT has three answers across these rows: 2 when opening in a folder that exists, 5 when
    // creating there, and 3 in both situations when the folder is missing.
    row("ENOENT in a folder, open → not found", ENOENT, Situation::Open, true, 2, notFound,
        u"不存在"_s);
    row("ENOENT in a folder, create → access denied", ENOENT, Situation::Create, true, 5, denied,
        u"不允许新建文件"_s);
    both("ENOENT, no folder → invalid filename", ENOENT, false, 3, invalid, u"文件夹不存在"_s);
    both("ENOTDIR → invalid filename", ENOTDIR, true, 3, invalid, u"不是文件夹"_s);
    both("ENAMETOOLONG → invalid filename", ENAMETOOLONG, true, 3, invalid, u"太长"_s);
    // As the platform has it: a name that cannot be resolved has a code of its own.
    both("ELOOP → its own number", ELOOP, true, ELOOP, u"I/O error 40"_s, u"符号链接"_s);
    both("EMFILE → too many open files", EMFILE, true, 4, tooMany, u"打开的文件太多"_s);
    both("ENFILE → too many open files", ENFILE, true, 4, tooMany, u"打开的文件太多"_s);
    // Reading and writing share code 5 and the English text, so only the Chinese cause tells them
    // apart.
    row("EACCES, open → access denied", EACCES, Situation::Open, true, 5, denied,
        u"没有权限读取"_s);
    row("EACCES, create → access denied", EACCES, Situation::Create, true, 5, denied,
        u"没有权限写入"_s);
    both("EPERM → access denied", EPERM, true, 5, denied, u"没有权限"_s);
    both("EROFS → access denied", EROFS, true, 5, denied, u"只读"_s);
    both("EISDIR → access denied", EISDIR, true, 5, denied, u"是一个文件夹"_s);
    both("ETXTBSY → access denied", ETXTBSY, true, 5, denied, u"正在运行的程序"_s);
    both("EBUSY → access denied", EBUSY, true, 5, denied, u"占用"_s);
    both("ENOSPC → disk full", ENOSPC, true, 101, full, u"磁盘已满"_s);
    both("EDQUOT → disk full", EDQUOT, true, 101, full, u"配额"_s);
    // From here the code is the errno value itself. The column takes it from the macro but the
    // text spells the number out, so these rows need the usual Linux numbering, such as EIO 5 and
    // ESTALE 116.
    both("EIO → its own number", EIO, true, EIO, u"I/O error 5"_s, u"输入/输出错误"_s);
    both("EFBIG → its own number", EFBIG, true, EFBIG, u"I/O error 27"_s, u"最大大小"_s);
    both("ESTALE → its own number", ESTALE, true, ESTALE, u"I/O error 116"_s,
         u"被别的程序改动了，所以没有覆盖它"_s);
    both("ETIMEDOUT → its own number", ETIMEDOUT, true, ETIMEDOUT, u"I/O error 110"_s,
         u"没有响应"_s);
    // The Chinese line has to contain the symbol's own name here, not a described cause.
    both("EXDEV → its own number, named", EXDEV, true, EXDEV, u"I/O error 18"_s, u"EXDEV"_s);
}

void tst_FileErrors::mapping()
{
    QFETCH(int, errnum);
    QFETCH(Situation, situation);
    QFETCH(bool, folderExists);
    QFETCH(int, code);
    QFETCH(QString, english);
    QFETCH(QString, cause);

    QCOMPARE(fileerrors::codeFor(errnum, situation, folderExists), code);
    // The path agrees with the flag: the folder from init() is empty, so 没有/ inside it does not
    // exist.
    const QString path =
            folderExists ? m_dir->filePath(u"文件.txt"_s) : m_dir->filePath(u"没有/文件.txt"_s);
    const EInOutError error = fileerrors::errorFor(errnum, path, situation, folderExists);
    QCOMPARE(error.ErrorCode(), code);
    const QStringList lines = error.Message().split(u'\n');
    // Exactly two lines, English then Chinese; the size is checked first because at(1) needs a
    // second line.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), english);
    QVERIFY2(lines.at(1).contains(u"“"_s + path + u"”"_s), qPrintable(lines.at(1)));
    // Only a part of the sentence is compared, so its other words can change without touching the
    // table.
    QVERIFY2(lines.at(1).contains(cause), qPrintable(lines.at(1)));
    // TextFile's errors are these.
    QCOMPARE(TextFile::systemError(errnum, path, situation, folderExists).Message(),
             error.Message());
}

// /proc exists and answers ENOENT to a new name: the save is refused, not
// the folder missed.
void tst_FileErrors::procRefusesToCreate()
{
    if (!QDir(u"/proc/self"_s).exists())
        QSKIP("no /proc");
    const QString path = u"/proc/penlark-test.txt"_s;
    TextFile file;
    file.AssignFile(path);
    try {
        // Any of the three calls may throw; the test does not fix at which one the refusal comes,
        // only that none lets the save through.
        file.Rewrite();
        file.WriteLn("x");
        file.CloseFile();
        QFAIL("the file was created");
    } catch (const EInOutError &e) {
        // The cast gives both sides the same type, which QCOMPARE asks for.
        QCOMPARE(e.ErrorCode(), int(EInOutError::AccessDenied));
        QCOMPARE(e.Message().section(u'\n', 0, 0), u"File access denied"_s);
        QVERIFY2(e.Message().contains(path), qPrintable(e.Message()));
    }
    // Reached only through the catch, since QFAIL returns: a refused save must not leave the name
    // behind.
    QVERIFY(!QFileInfo::exists(path));
}

// The same name, read, is a missing file.
void tst_FileErrors::missingFileRead()
{
    TextFile file;
    file.AssignFile(u"/proc/penlark-test.txt"_s);
    try {
        // Opening alone has to throw, before any line is read.
        file.Reset();
        QFAIL("the file was opened");
    } catch (const EInOutError &e) {
        QCOMPARE(e.ErrorCode(), int(EInOutError::FileNotFound));
        QVERIFY(e.Message().contains(u"不存在"_s));
    }
}

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(tst_FileErrors)
#include "tst_fileerrors.moc"
