// SPDX-License-Identifier: MIT
// New, Open and Save through the real window and file dialogs, byte for byte.
#include "AppTestMain.h"
#include "ByteNamedFolder.h"
#include "FileContents.h"
#include "FileDialog.h"
#include "FileIo.h"
#include "FileNames.h"
#include "ModalDriver.h"
#include "SysUtils.h"
#include "hanzi_count.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Drives New, Open and Save through the window's own actions and compares the document, the
// caption and the bytes on disk. Most tests go through openFile and saveFile, which hand m_driver
// a path for the file dialog, trigger the action inside m_driver.run and return the message boxes
// it met. Failures and delays are brought about with missing paths, a file-size limit, the fileio
// fault hook, FIFOs and file leases. The tests share m_dir and m_driver, so a test that reuses a
// file name clears or rewrites it first, and a hook that is set must be taken out again.
QString sample(const char *name)
{
    return QStringLiteral(PENLARK_TEST_DATA "/") + QLatin1StringView(name);
}

} // namespace

class tst_TextFiles : public WindowTest
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order declared, so this one looks at the proposed name before
    // the other tests choose files.
    void dialogSettings();
    void newDocument();
    void open_data();
    void open();
    void openUndoesAsOneStep();
    void openFailures_data();
    void openFailures();
    void roundTrip_data();
    void roundTrip();
    void save();
    void saveFailurePartWay();
    void saveWithoutJournal();
    void saveFailureCaption_data();
    void saveFailureCaption();
    void saveKeepsPermissionsAndLinks();
    void saveToAReaderThatQuits();
    void foreignNames_data();
    void foreignNames();
    void openStopsAtTheLimit();
    void openEndlessFile();
    void slowPeers_data();
    void slowPeers();

private:
    // These two stand outside the slots section, so Qt Test does not run them as tests.
    QList<ModalDriver::Box> openFile(const QString &path);
    QList<ModalDriver::Box> saveFile(const QString &path);

    QTemporaryDir m_dir;
    ModalDriver m_driver;
};

QList<ModalDriver::Box> tst_TextFiles::openFile(const QString &path)
{
    // The answer is handed over first, because the trigger inside run is what brings up the
    // dialog.
    m_driver.answer(ModalDriver::choose(path));
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->O1->trigger(); });
    // A warning, since QVERIFY expands to a return without a value and cannot be used in a
    // function that returns a list.
    if (m_driver.timedOut())
        qWarning("the Open dialog was not answered");
    return boxes;
}

// Returns the boxes that came after the extension notice, so an empty list means a save without
// complaint. When the first box is not that notice, the list is returned whole and a warning is
// logged.
QList<ModalDriver::Box> tst_TextFiles::saveFile(const QString &path)
{
    m_driver.answer(ModalDriver::choose(path));
    QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->S1->trigger(); });
    if (m_driver.timedOut())
        qWarning("the Save dialog was not answered");
    // The notice about the extension comes first, every time.
    if (boxes.isEmpty() || boxes.first().message != u"保存时请加上扩展名.txt谢谢合作"_s)
        qWarning("Save did not show its notice first");
    else
        boxes.removeFirst();
    return boxes;
}

void tst_TextFiles::newDocument()
{
    Form1->RichEdit->setPlainText(u"旧的文字"_s);
    // No answer is prepared: New must drop the unsaved text without asking.
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->N2->trigger(); });
    QVERIFY(boxes.isEmpty());
    QCOMPARE(Form1->RichEdit->Text(), QString());
    QCOMPARE(Form1->Caption(), u"Penlark--无标题"_s);
    // The old document goes with its undo history: nothing brings it back.
    Form1->RichEdit->undo();
    QCOMPARE(Form1->RichEdit->Text(), QString());
}

void tst_TextFiles::open_data()
{
    // The text in the document before Open, the bytes of the file, and the text expected
    // afterwards. Open adds to the document instead of replacing it.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("after");

    QTest::newRow("into an empty document")
            << QString() << QByteArray("ab\r\ncd\r\n") << u"ab\ncd\n"_s;
    // The document's last line has no break, so one must be put in before the file's first line;
    // the next row has a break already and must not get a second one.
    QTest::newRow("appends after the text there")
            << u"已有"_s << QByteArray("\xd6\xd0\r\n") << u"已有\n中\n"_s;
    QTest::newRow("after a final line break")
            << u"已有\n"_s << QByteArray("x\r\n") << u"已有\nx\n"_s;
    QTest::newRow("an empty file adds nothing") << u"已有"_s << QByteArray() << u"已有"_s;
    QTest::newRow("LF alone") << QString() << QByteArray("a\nb\n") << u"a\nb\n"_s;
    // The last line is added with a break of its own, though the file has none there.
    QTest::newRow("no final break loses nothing")
            << QString() << QByteArray("a\r\nlast") << u"a\nlast\n"_s;
    QTest::newRow("a lone CR is dropped") << QString() << QByteArray("a\rb\r\n") << u"ab\n"_s;
    QTest::newRow("an empty line") << QString() << QByteArray("a\r\n\r\nb") << u"a\n\nb\n"_s;
    // The literal is split after \x1a because a hex escape takes in as many hex digits as follow,
    // and the b would become part of it.
    QTest::newRow("Ctrl-Z ends the text") << QString()
                                          << QByteArray("a\r\n\x1a"
                                                        "b\r\n")
                                          << u"a\n"_s;
}

void tst_TextFiles::open()
{
    QFETCH(QString, before);
    QFETCH(QByteArray, file);
    QFETCH(QString, after);

    const QString path = m_dir.filePath(u"open.txt"_s);
    writeAll(path, file);
    Form1->RichEdit->setPlainText(before);
    QVERIFY(openFile(path).isEmpty());
    QCOMPARE(Form1->RichEdit->Text(), after);
    QCOMPARE(Form1->Caption(), path);
    QCOMPARE(Form1->StatusBar->Panels(0)->Text(), u"当前操作:打开文档"_s);
}

void tst_TextFiles::openUndoesAsOneStep()
{
    const QString path = m_dir.filePath(u"three.txt"_s);
    writeAll(path, "one\r\ntwo\r\nthree\r\n");
    Form1->RichEdit->setPlainText(u"已有"_s);
    QVERIFY(openFile(path).isEmpty());
    // The line that was there plus the three from the file. This shows that there is something to
    // undo before the single undo below must take all three away.
    QCOMPARE(Form1->RichEdit->Lines->Count(), 4);
    Form1->RichEdit->undo();
    QCOMPARE(Form1->RichEdit->Text(), u"已有"_s);
}

void tst_TextFiles::openFailures_data()
{
    // A path relative to m_dir; the test itself makes plain.txt there, so that the last row leads
    // through a regular file where a folder is needed.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("a missing file") << u"missing.txt"_s << u"File not found."_s;
    QTest::newRow("a missing folder") << u"nofolder/a.txt"_s << u"Invalid filename."_s;
    QTest::newRow("a path through a file") << u"plain.txt/a.txt"_s << u"Invalid filename."_s;
}

void tst_TextFiles::openFailures()
{
    QFETCH(QString, path);
    QFETCH(QString, message);

    writeAll(m_dir.filePath(u"plain.txt"_s), "plain\r\n");
    Form1->RichEdit->setPlainText(u"不变"_s);
    const QList<ModalDriver::Box> boxes = openFile(m_dir.filePath(path));
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.at(0).english(), message);
    // The Chinese below names the file.
    QVERIFY(boxes.at(0).message.section(u'\n', 1).contains(m_dir.filePath(path)));
    QCOMPARE(Form1->RichEdit->Text(), u"不变"_s);
    // The test does not set this caption; it is the one the window starts the test with.
    QCOMPARE(Form1->Caption(), u"Penlark"_s);
}

void tst_TextFiles::roundTrip_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("saved");
    QTest::newRow("GBK with CR LF") << sample("gbk_crlf.txt") << sample("gbk_crlf.txt");
    // Line breaks are always saved as CR LF, so the LF file must come out equal to its CR LF twin
    // and not to itself.
    QTest::newRow("GBK with LF") << sample("gbk_lf.txt") << sample("gbk_crlf.txt");
    QTest::newRow("invalid GBK, NUL, user-defined, four-byte")
            << sample("odd_bytes.txt") << sample("odd_bytes.saved");
    QTest::newRow("lone CR and Ctrl-Z") << sample("breaks.txt") << sample("breaks.saved");
}

void tst_TextFiles::roundTrip()
{
    QFETCH(QString, input);
    QFETCH(QString, saved);

    // Open appends, so the comparison below holds only if the document is empty at this point.
    QVERIFY(openFile(input).isEmpty());
    const QString output = m_dir.filePath(u"roundtrip.txt"_s);
    QVERIFY(saveFile(output).isEmpty());
    const QByteArray expected = readAll(saved);
    QCOMPARE(readAll(output), expected);

    // The count sees the file's own bytes.
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->T2->trigger(); });
    // The second box carries the count. The expected number comes from countHanzi on the saved
    // bytes; toStdString goes by length, so a NUL in them does not cut the text short.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(1).message, u"共有%1个汉字"_s.arg(countHanzi(expected.toStdString())));
}

void tst_TextFiles::save()
{
    const QString text = u"第一行\n\n第三行 abc\n"_s;
    Form1->RichEdit->setPlainText(text);
    const QString first = m_dir.filePath(u"first"_s);
    const QString second = m_dir.filePath(u"second.txt"_s);
    // Longer than the new text, so that bytes left over from the old file would show up in the
    // comparison.
    writeAll(second, "an older and longer file that is replaced without a question\r\n");

    QVERIFY(saveFile(first).isEmpty());
    QCOMPARE(Form1->Caption(), first);
    QVERIFY(saveFile(second).isEmpty());
    QCOMPARE(Form1->Caption(), second);
    // A save that needs no waiting shows no progress.
    QVERIFY(!m_driver.progressShown());

    // Every line followed by CR LF, no extra empty line for the final break,
    // no extension added, and the document untouched.
    const QByteArray gbk =
            QByteArray("\xb5\xda\xd2\xbb\xd0\xd0\r\n\r\n\xb5\xda\xc8\xfd\xd0\xd0 abc\r\n");
    QCOMPARE(readAll(first), gbk);
    QCOMPARE(readAll(second), gbk);
    QVERIFY(!QFile::exists(first + u".txt"_s));
    QCOMPARE(Form1->RichEdit->Text(), text);
    // The hidden flag matters, since a name that begins with a dot would otherwise be left out of
    // the list. No working file with .penlark in its name may remain after a save.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(u".penlark"_s),
             QStringList());

    // Save as is the same command.
    const QString third = m_dir.filePath(u"third.txt"_s);
    // saveFile cannot be used here, as it triggers S1; the boxes, the notice among them, are
    // ignored.
    m_driver.answer(ModalDriver::choose(third));
    m_driver.run([] { Form1->A1->trigger(); });
    QCOMPARE(readAll(third), gbk);
}

void tst_TextFiles::saveFailurePartWay()
{
    const QString path = m_dir.filePath(u"kept.txt"_s);
    const QByteArray old = "the old file stays whole\r\n";
    writeAll(path, old);
    Form1->RichEdit->setPlainText(QString(20000, u'字'));

    // A file-size limit makes the write fail part-way, for root too.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ at its default action, passing the limit would end the process; ignored, it
    // lets the write fail with EFBIG instead.
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. The text is
    // 20,000 characters of two GBK bytes each and a CR LF, 40,002 bytes, far past 4096.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QList<ModalDriver::Box> boxes = saveFile(path);
    // The limit is lifted before the checks: a failed QCOMPARE returns at once, and the limit
    // would then hold for the tests that follow.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.at(0).english(), u"I/O error %1."_s.arg(EFBIG));
    QVERIFY(boxes.at(0).message.section(u'\n', 1).contains(path));
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(u".penlark"_s),
             QStringList());
}

// A state folder that takes no save journal: before a file is written in
// place, the bar names the copy beside it that holds the old text
// meanwhile; the copy is there when the first byte is written, and goes
// once the new text is saved.
void tst_TextFiles::saveWithoutJournal()
{
    const QString path = m_dir.filePath(u"linked.txt"_s);
    writeAll(path, "old\r\n");
    // link() fails when the new name already exists.
    QFile::remove(path + u".2"_s);
    // A second name: the file is written in place.
    QCOMPARE(::link(QFile::encodeName(path).constData(),
                    QFile::encodeName(path + u".2"_s).constData()),
             0);
    // A regular file in the place of the state folder: no folder can be made below it, whatever
    // the user's rights.
    const QString blocked = m_dir.filePath(u"state, a file"_s);
    writeAll(blocked, "not a folder\n");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocked));
    // A guard, so that the variable is put back also when a check below returns early.
    const auto putBack = qScopeGuard([&] { qputenv("XDG_STATE_HOME", state); });
    Form1->RichEdit->setPlainText(u"新的内容"_s);

    // Guards atFirstWrite and written, which the hook changes and the checks read, in case the
    // save runs on another thread.
    std::mutex mutex;
    QStringList atFirstWrite;
    bool written = false;
    fileio::setFault([&](fileio::Step step) {
        const std::lock_guard lock(mutex);
        // Looks at the folder at the first write only, because the copy has to be there before the
        // old text is touched. The hook returns 0 throughout, which lets each step go ahead.
        if (step == fileio::Step::Write && !written) {
            written = true;
            atFirstWrite =
                    QDir(m_dir.path())
                            .entryList({u"linked.txt.penlark-old-*"_s}, QDir::Files | QDir::Hidden);
        }
        return 0;
    });
    const QList<ModalDriver::Box> boxes = saveFile(path);
    // Taken out before the checks, since the hook refers to local variables that are gone once the
    // test returns.
    fileio::setFault({});
    QCOMPARE(boxes.size(), 0);
    QCOMPARE(Form1->NoticeBar->Current(), u"save-without-journal"_s);
    const auto *label = Form1->NoticeBar->findChild<QLabel *>(u"noticeText"_s);
    QVERIFY(label);
    const std::lock_guard lock(mutex);
    QCOMPARE(atFirstWrite.size(), 1);
    // The bar must give the very name found on disk during the write, not just mention that there
    // is a copy.
    QVERIFY2(label->text().contains(atFirstWrite.first()), qPrintable(label->text()));
    QVERIFY(label->text().contains(u"原来的内容另存在"_s));
    QCOMPARE(readAll(path), QByteArray("\xd0\xc2\xb5\xc4\xc4\xda\xc8\xdd\r\n"));
    QCOMPARE(QDir(m_dir.path())
                     .entryList({u"linked.txt.penlark-old-*"_s}, QDir::Files | QDir::Hidden),
             QStringList());
}

// A save that fails, at whichever step, leaves the caption as it was before
// Save: it names no file that was not written.
void tst_TextFiles::saveFailureCaption_data()
{
    QTest::addColumn<int>("step"); // fileio::Step
    QTest::addColumn<int>("errnum");
    QTest::addColumn<bool>("exists"); // the file is there before the save
    QTest::newRow("open") << int(fileio::Step::Open) << EACCES << true;
    // This row and the next fail at the same step with different errors, and start with no file,
    // so the failed save must not leave one behind.
    QTest::newRow("write, new file") << int(fileio::Step::Write) << EIO << false;
    QTest::newRow("full disk") << int(fileio::Step::Write) << ENOSPC << false;
    QTest::newRow("close") << int(fileio::Step::CloseNew) << EIO << true;
    QTest::newRow("fsync") << int(fileio::Step::SyncFile) << EIO << true;
}

void tst_TextFiles::saveFailureCaption()
{
    QFETCH(int, step);
    QFETCH(int, errnum);
    QFETCH(bool, exists);
    const QString path = m_dir.filePath(u"caption.txt"_s);
    // The rows share this name, and the file that the first row leaves would spoil the rows that
    // need it absent.
    QFile::remove(path);
    if (exists)
        writeAll(path, "old\r\n");
    Form1->RichEdit->setPlainText(u"新的内容"_s);
    const QString before = Form1->Caption();
    // Fails the chosen step each time it comes up and lets the others pass; the value returned is
    // the errno that the step reports.
    fileio::setFault([=](fileio::Step now) { return int(now) == step ? errnum : 0; });
    const QList<ModalDriver::Box> boxes = saveFile(path);
    fileio::setFault({});
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(Form1->Caption(), before);
    // A failed save neither creates a file that was not there nor removes one that was. Only its
    // presence is checked here, not its contents.
    QCOMPARE(QFile::exists(path), exists);
}

void tst_TextFiles::saveKeepsPermissionsAndLinks()
{
    const QString target = m_dir.filePath(u"target.txt"_s);
    const QString link = m_dir.filePath(u"link.txt"_s);
    writeAll(target, "old\r\n");
    // Read and write for the owner and read for the group, 0400 + 0200 + 0040, make the 0640
    // checked at the end.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QFile::remove(link);
    QVERIFY(QFile::link(target, link));

    Form1->RichEdit->setPlainText(u"new"_s);
    QVERIFY(saveFile(link).isEmpty());
    // A save that put a new file in the place of the path it was given would turn the link into a
    // regular file and leave the target old.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("new\r\n"));
    // The struct keyword is needed because a function has the same name.
    struct stat st
    { };
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

// Saves into a FIFO whose reader takes one byte and leaves. Writing to a pipe without a reader
// raises SIGPIPE, which by default ends the process, so a box with EPIPE also shows that the
// signal did not.
void tst_TextFiles::saveToAReaderThatQuits()
{
    // The program lives on with the document, and says what happened.
    const QString fifo = m_dir.filePath(u"fifo"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    reader.start(u"head"_s, {u"-c"_s, u"1"_s, fifo});
    QVERIFY(reader.waitForStarted());
    // In GBK this is 120,002 bytes with the final CR LF, more than the 64 KiB a Linux pipe usually
    // holds, so the write cannot be over before the reader quits.
    const QString text = QString(60000, u'字');
    Form1->RichEdit->setPlainText(text);

    const QList<ModalDriver::Box> boxes = saveFile(fifo);
    reader.waitForFinished();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.at(0).english(), u"I/O error %1."_s.arg(EPIPE));
    QCOMPARE(Form1->RichEdit->Text(), text);
}

void tst_TextFiles::openStopsAtTheLimit()
{
    // 1000 lines of 99 characters and a break: 100,000 units, over the limit.
    QByteArray file;
    // The lines take the letters a to z in turn, so that the check of the last line can tell which
    // one it is.
    for (int i = 0; i < 1000; ++i)
        file += QByteArray(99, 'a' + i % 26) + "\r\n";
    const QString path = m_dir.filePath(u"big.txt"_s);
    writeAll(path, file);

    const QList<ModalDriver::Box> boxes = openFile(path);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).english(), u"RichEdit line insertion error."_s);
    // Whole lines while they fit, and they stay.
    const int fitting = 65536 / 100;
    // 65536 / 100 gives 655 lines, or 65,500 units; the 36 left over are too few for another line
    // of 100.
    QCOMPARE(Form1->RichEdit->Lines->Count(), fitting);
    QCOMPARE(Form1->RichEdit->TextLength(), fitting * 100);
    QCOMPARE(Form1->RichEdit->Lines->Strings(fitting - 1),
             QString(99, QChar(u'a' + (fitting - 1) % 26)));
    // The error does not undo the opening: the caption names the file, as part of it is in the
    // document.
    QCOMPARE(Form1->Caption(), path);
}

void tst_TextFiles::openEndlessFile()
{
    // A file with no line break that never ends stops with the limit's error.
    const QList<ModalDriver::Box> boxes = openFile(u"/dev/zero"_s);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).english(), u"RichEdit line insertion error."_s);
    // Without a break no line was ever complete, and no piece of the unfinished one may be
    // inserted.
    QCOMPARE(Form1->RichEdit->Text(), QString());
}

void tst_TextFiles::dialogSettings()
{
    const QString folder = m_dir.filePath(u"chosen"_s);
    QVERIFY(QDir().mkpath(folder));
    writeAll(folder + u"/noextension"_s, "x\r\n");
    writeAll(folder + u"/a.txt"_s, "a\r\n");

    // Inspect the dialog, then cancel it.
    QString proposedName;
    QStringList filters;
    QStringList comboTexts;
    QStringList allFilePatterns;
    // Starts as true, so that the check below fails if the dialog was never inspected.
    bool overwritePrompt = true;
    auto inspect = [&](QWidget *window) {
        // A failed QVERIFY in here leaves only the lambda; the test function itself goes on.
        auto *dialog = qobject_cast<FileDialog *>(window);
        QVERIFY(dialog);
        proposedName = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->text();
        filters = dialog->nameFilters();
        overwritePrompt = dialog->confirmOverwrite();
        auto *types = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s);
        comboTexts.clear();
        for (int i = 0; i < types->count(); ++i)
            comboTexts.append(types->itemText(i));
        // Setting the index from code does not emit activated, which stands for a choice by the
        // user, so it is emitted by hand to make the dialog switch its filter.
        types->setCurrentIndex(1);
        emit types->activated(1);
        allFilePatterns = dialog->findChild<FolderModel *>()->nameFilters();
        dialog->reject();
    };
    m_driver.answer(inspect);
    m_driver.run([] { Form1->O1->trigger(); });
    QCOMPARE(proposedName, u".txt"_s);
    QCOMPARE(comboTexts, (QStringList {u"text file (*.txt)"_s, u"all file (*.*)"_s}));
    QCOMPARE(filters.size(), 2);
    // The pattern *.* is taken as *, since matched literally it would hide names without a dot,
    // such as noextension.
    QCOMPARE(allFilePatterns, QStringList {u"*"_s});

    m_driver.answer(inspect);
    m_driver.run([] { Form1->S1->trigger(); });
    QVERIFY(!overwritePrompt);
    // Still .txt, because the Open dialog before was cancelled and nothing has been chosen yet.
    QCOMPARE(proposedName, u".txt"_s);
    QCOMPARE(comboTexts, (QStringList {u"text file (*.txt)"_s, u"all file (*.*)"_s}));

    // The dialog proposes the folder and name last chosen in it.
    QVERIFY(openFile(folder + u"/a.txt"_s).isEmpty());
    QString proposed;
    m_driver.answer(ModalDriver::choose(QString(), &proposed));
    m_driver.run([] { Form1->O1->trigger(); });
    QCOMPARE(proposed, folder + u"/a.txt"_s);
}

void tst_TextFiles::foreignNames_data()
{
    // The file's name as bytes, as the user types it, and as the caption reads.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("UTF-8") << u"读书笔记.txt"_s.toUtf8() << u"读书笔记.txt"_s << u"读书笔记.txt"_s;
    // The name on disk is GBK, but the user types ordinary Chinese, and the dialog has to find the
    // file from that.
    QTest::newRow("GBK") << QByteArray("\xB6\xC1\xCA\xE9\xB1\xCA\xBC\xC7.txt") << u"读书笔记.txt"_s
                         << u"读书笔记.txt"_s;
    // The byte FF is valid in neither encoding, so it is listed, typed and shown as four plain
    // characters: a backslash, x, F and F.
    QTest::newRow("neither, typed as listed")
            << QByteArray("a\xFF.txt") << u"a\\xFF.txt"_s << u"a\\xFF.txt"_s;
}

// Through the Open and Save dialogs, a file whose name is not UTF-8 opens,
// the caption reads as Chinese, and Save writes that same file.
void tst_TextFiles::foreignNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    const ByteNamedFolder fixture;
    fixture.write(name, "\xB6\xC1\xCA\xE9\r\n");
    const QString folder = QString::fromUtf8(fixture.path());
    // Types the name into the edit as a user would. It is used for Open and then for Save, and
    // copies folder and typed, so it does not depend on the variables outside.
    const auto type = [folder, typed](QWidget *window) {
        auto *dialog = qobject_cast<FileDialog *>(window);
        QVERIFY(dialog);
        dialog->setDirectory(folder);
        dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(typed);
        dialog->accept();
        // If the name was not accepted the dialog is still open; rejecting it lets run come to an
        // end and the checks report the failure.
        if (dialog->isVisible())
            dialog->reject();
    };

    m_driver.answer(type);
    QVERIFY(m_driver.run([] { Form1->O1->trigger(); }).isEmpty());
    QCOMPARE(Form1->RichEdit->Text(), u"读书\n"_s);
    QCOMPARE(Form1->Caption(), folder + u'/' + shown);

    Form1->RichEdit->setPlainText(u"新的一行"_s);
    m_driver.answer(type);
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->S1->trigger(); });
    QCOMPARE(boxes.size(), 1); // the notice about the extension
    QCOMPARE(fixture.read(name), QByteArray("\xD0\xC2\xB5\xC4\xD2\xBB\xD0\xD0\r\n"));
    QCOMPARE(Form1->Caption(), folder + u'/' + shown);
    // A save that encoded the typed name as UTF-8 would leave a second file here in the GBK row.
    QCOMPARE(fixture.names(), QList<QByteArray> {name}); // nothing made beside it
}

PENLARK_WINDOW_TEST_MAIN(tst_TextFiles)
// Whatever the other end does, the window goes on: a timer keeps firing at
// least once a second, the progress names the file, and 取消 leaves the
// document, the caption and the old file as they were.
void tst_TextFiles::slowPeers_data()
{
    QTest::addColumn<bool>("saving");
    QTest::addColumn<QString>("kind");  // "fifo" or "file"
    QTest::addColumn<QString>("other"); // a command on "$1" that holds up the file

    // The reader takes at most 4096 bytes each half second, about 8 KiB a second. After the pipe's
    // buffer is full, the rest of the 120,002 bytes needs several seconds more, well past the
    // moment of the cancel.
    QTest::newRow("save to a FIFO whose reader trickles")
            << true << u"fifo"_s
            << u"while :; do dd bs=4096 count=1 of=/dev/null 2>/dev/null; sleep 0.5; done < \"$1\""_s;
    // The writer never closes its end, so Open does not reach the end of the file by itself.
    QTest::newRow("open a FIFO whose writer trickles")
            << false << u"fifo"_s << u"while :; do printf 'a\\r\\n'; sleep 0.5; done > \"$1\""_s;
    // The holder of a lease is told to let go, and takes its time.
    const QString lease = u"exec python3 -c 'import fcntl, os, signal, sys, time\n"
                          "signal.signal(signal.SIGIO, signal.SIG_IGN)\n"
                          "fd = os.open(sys.argv[1], os.O_%1)\n"
                          "fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_%2)\n"
                          "print(\"held\", flush=True)\n"
                          "time.sleep(30)' \"$1\""_s;
    // Opening for writing breaks a read lease, and any opening breaks a write lease; the kernel
    // makes the opener wait until the holder lets go or its time is up. The script ignores SIGIO,
    // which would otherwise end it, and exec puts it in the shell's place, so that killing the
    // peer ends the holder itself.
    QTest::newRow("save to a file under a read lease")
            << true << u"file"_s << lease.arg(u"RDONLY"_s, u"RDLCK"_s);
    QTest::newRow("open a file under a write lease")
            << false << u"file"_s << lease.arg(u"RDWR"_s, u"WRLCK"_s);
}

void tst_TextFiles::slowPeers()
{
    QFETCH(bool, saving);
    QFETCH(QString, kind);
    QFETCH(QString, other);

    const QString path = m_dir.filePath(u"slow"_s);
    // The rows use one name for FIFOs and files in turn, and mkfifo fails on a name that exists.
    QFile::remove(path);
    const QByteArray old = "the old text\r\n";
    if (kind == u"fifo"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        writeAll(path, old);
    QProcess peer;
    // The second sh becomes $0 in the command and the path becomes $1.
    peer.start(u"sh"_s, {u"-c"_s, other, u"sh"_s, path});
    QVERIFY(peer.waitForStarted());
    // Used twice: by hand before the file is read, and by the guard when a check returns early.
    const auto endPeer = [&] {
        peer.kill();
        peer.waitForFinished();
    };
    const auto ended = qScopeGuard(endPeer);
    // Waits for the script's word that the lease is held, as an earlier start would meet no delay.
    // Where there is no python3 or no lease to be had, the row is skipped.
    if (kind == u"file"_s && (!peer.waitForReadyRead(5000) || !peer.readAll().startsWith("held")))
        QSKIP("no lease can be taken here");

    const QString text = QString(60000, u'字');
    Form1->RichEdit->setPlainText(text);
    const QString caption = Form1->Caption();

    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    // restart returns the milliseconds since the last tick and starts counting anew, so longest
    // keeps the widest gap between two ticks.
    connect(&ticker, &QTimer::timeout, &ticker,
            [&] { longest = std::max(longest, sinceTick.restart()); });
    QElapsedTimer running;
    QString shown;
    m_driver.onProgress([&](QWidget *dialog) {
        if (auto *label = dialog->findChild<QLabel *>())
            shown = label->text();
        auto *cancel = dialog->findChild<QPushButton *>();
        // Cancels only after 2.5 seconds, about 25 ticks of the timer, so that a window that
        // stands still has time to show it.
        if (cancel && cancel->isEnabled() && running.elapsed() > 2500)
            cancel->click();
    });
    // The callback refers to local variables and must not outlive them.
    const auto noLook = qScopeGuard([&] { m_driver.onProgress({}); });
    running.start();
    sinceTick.start();
    ticker.start(100);
    const QList<ModalDriver::Box> boxes = saving ? saveFile(path) : openFile(path);
    ticker.stop();
    // Counts the stretch after the last tick as well; if the window stood still right to the end,
    // no tick would have recorded it.
    longest = std::max(longest, sinceTick.elapsed());

    QVERIFY(m_driver.progressShown());
    // Cancelling is not an error and brings up no box; saveFile has already taken off the notice.
    QCOMPARE(boxes.size(), 0);
    QVERIFY2(longest < 1000, qPrintable(u"the timer waited %1 ms"_s.arg(longest)));
    QVERIFY2(shown.contains(QDir::toNativeSeparators(path)), qPrintable(shown));
    QCOMPARE(Form1->RichEdit->Text(), text);
    QCOMPARE(Form1->Caption(), caption);
    endPeer(); // a write lease's holder would hold up the reading below
    // Only the file has old text to compare; opening a FIFO to read would wait for a writer.
    if (kind == u"file"_s)
        QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(u".penlark"_s),
             QStringList());
}

#include "tst_textfiles.moc"
