// SPDX-License-Identifier: MIT
// New, Open and Save through the real window and file dialogs, byte for byte.
#include "AppTestMain.h"
#include "ByteNamedFolder.h"
#include "FileContents.h"
#include "FileDialog.h"
#include "FileNames.h"
#include "ModalDriver.h"
#include "SysUtils.h"
#include "TextFile.h"
#include "hanzi_count.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A step that types `path` into the file dialog and confirms it.
ModalDriver::Step choose(const QString &path, QString *proposed = nullptr)
{
    return [path, proposed](QWidget *window) {
        auto *dialog = qobject_cast<FileDialog *>(window);
        QVERIFY(dialog);
        auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(edit);
        if (proposed)
            *proposed = QDir(dialog->directory()).filePath(edit->text());
        // As a user types a name: the focused name field drops the selection
        // the dialog proposed, which the offscreen platform's focus does not.
        if (auto *view = dialog->findChild<QAbstractItemView *>(u"treeView"_s))
            view->selectionModel()->clearSelection();
        edit->setText(path);
        if (!path.isEmpty())
            QCOMPARE(dialog->selectedFiles(), QStringList {QFileInfo(path).absoluteFilePath()});
        dialog->accept();
        if (dialog->isVisible())
            dialog->reject();
    };
}

QString sample(const char *name)
{
    return QStringLiteral(PENLARK_TEST_DATA "/") + QLatin1StringView(name);
}

} // namespace

class tst_TextFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void dialogSettings();
    void errorCodes_data();
    void errorCodes();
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
    void saveKeepsPermissionsAndLinks();
    void saveToAReaderThatQuits();
    void directoriesAreRefused();
    void foreignNames_data();
    void foreignNames();
    void openStopsAtTheLimit();
    void openEndlessFile();

private:
    QList<ModalDriver::Box> openFile(const QString &path);
    QList<ModalDriver::Box> saveFile(const QString &path);

    QTemporaryDir m_dir;
    ModalDriver m_driver;
    // The file dialogs' settings as the window description leaves them.
    QList<std::pair<QObject *, QVariantMap>> m_newDialogs;
};

void tst_TextFiles::initTestCase()
{
    for (QObject *dialog :
         {static_cast<QObject *>(Form1->OpenDialog1), static_cast<QObject *>(Form1->SaveDialog1)}) {
        QVariantMap settings;
        for (const char *name : {"FileName", "FilterIndex"})
            settings.insert(QLatin1StringView(name), dialog->property(name));
        m_newDialogs.append({dialog, settings});
    }
}

// Every test starts from the dialogs as new: they remember the last choice.
void tst_TextFiles::init()
{
    for (const auto &[dialog, settings] : std::as_const(m_newDialogs)) {
        for (auto it = settings.begin(); it != settings.end(); ++it)
            dialog->setProperty(it.key().toLatin1().constData(), it.value());
    }
    Form1->RichEdit->setPlainText(QString());
    Form1->SetCaption(u"Penlark"_s);
}

QList<ModalDriver::Box> tst_TextFiles::openFile(const QString &path)
{
    m_driver.answer(choose(path));
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->O1->trigger(); });
    if (m_driver.timedOut())
        qWarning("the Open dialog was not answered");
    return boxes;
}

QList<ModalDriver::Box> tst_TextFiles::saveFile(const QString &path)
{
    m_driver.answer(choose(path));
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

void tst_TextFiles::errorCodes_data()
{
    QTest::addColumn<int>("errnum");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<QString>("message");

    QTest::newRow("no such file → 2") << ENOENT << true << u"File not found"_s;
    QTest::newRow("no such folder → 3") << ENOENT << false << u"Invalid filename"_s;
    QTest::newRow("path through a file → 3") << ENOTDIR << true << u"Invalid filename"_s;
    QTest::newRow("name too long → 3") << ENAMETOOLONG << true << u"Invalid filename"_s;
    QTest::newRow("too many open files → 4") << EMFILE << true << u"Too many open files"_s;
    QTest::newRow("too many in the system → 4") << ENFILE << true << u"Too many open files"_s;
    QTest::newRow("permission denied → 5") << EACCES << true << u"File access denied"_s;
    QTest::newRow("not permitted → 5") << EPERM << true << u"File access denied"_s;
    QTest::newRow("a directory → 5") << EISDIR << true << u"File access denied"_s;
    QTest::newRow("read-only file system → 5") << EROFS << true << u"File access denied"_s;
    QTest::newRow("busy → 5") << EBUSY << true << u"File access denied"_s;
    QTest::newRow("text busy → 5") << ETXTBSY << true << u"File access denied"_s;
    QTest::newRow("no space → 101") << ENOSPC << true << u"Disk full"_s;
    QTest::newRow("no quota → 101") << EDQUOT << true << u"Disk full"_s;
    QTest::newRow("file too large → its own number") << EFBIG << true << u"I/O error 27"_s;
    QTest::newRow("I/O fault → its own number") << EIO << true << u"I/O error 5"_s;
}

void tst_TextFiles::errorCodes()
{
    QFETCH(int, errnum);
    QFETCH(bool, folderExists);
    QFETCH(QString, message);

    const QString path =
            folderExists ? m_dir.filePath(u"file.txt"_s) : m_dir.filePath(u"missing/file.txt"_s);
    QCOMPARE(TextFile::systemError(errnum, path).Message(), message);
}

void tst_TextFiles::newDocument()
{
    Form1->RichEdit->setPlainText(u"旧的文字"_s);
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
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("after");

    QTest::newRow("into an empty document")
            << QString() << QByteArray("ab\r\ncd\r\n") << u"ab\ncd\n"_s;
    QTest::newRow("appends after the text there")
            << u"已有"_s << QByteArray("\xd6\xd0\r\n") << u"已有\n中\n"_s;
    QTest::newRow("after a final line break")
            << u"已有\n"_s << QByteArray("x\r\n") << u"已有\nx\n"_s;
    QTest::newRow("an empty file adds nothing") << u"已有"_s << QByteArray() << u"已有"_s;
    QTest::newRow("LF alone") << QString() << QByteArray("a\nb\n") << u"a\nb\n"_s;
    QTest::newRow("no final break loses nothing")
            << QString() << QByteArray("a\r\nlast") << u"a\nlast\n"_s;
    QTest::newRow("a lone CR is dropped") << QString() << QByteArray("a\rb\r\n") << u"ab\n"_s;
    QTest::newRow("an empty line") << QString() << QByteArray("a\r\n\r\nb") << u"a\n\nb\n"_s;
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
    QCOMPARE(Form1->RichEdit->Lines->Count(), 4);
    Form1->RichEdit->undo();
    QCOMPARE(Form1->RichEdit->Text(), u"已有"_s);
}

void tst_TextFiles::openFailures_data()
{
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
    QCOMPARE(boxes.at(0).message, message);
    QCOMPARE(Form1->RichEdit->Text(), u"不变"_s);
    QCOMPARE(Form1->Caption(), u"Penlark"_s);
}

void tst_TextFiles::roundTrip_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("saved");
    QTest::newRow("GBK with CR LF") << sample("gbk_crlf.txt") << sample("gbk_crlf.txt");
    QTest::newRow("GBK with LF") << sample("gbk_lf.txt") << sample("gbk_crlf.txt");
    QTest::newRow("invalid GBK, NUL, user-defined, four-byte")
            << sample("odd_bytes.txt") << sample("odd_bytes.saved");
    QTest::newRow("lone CR and Ctrl-Z") << sample("breaks.txt") << sample("breaks.saved");
}

void tst_TextFiles::roundTrip()
{
    QFETCH(QString, input);
    QFETCH(QString, saved);

    QVERIFY(openFile(input).isEmpty());
    const QString output = m_dir.filePath(u"roundtrip.txt"_s);
    QVERIFY(saveFile(output).isEmpty());
    const QByteArray expected = readAll(saved);
    QCOMPARE(readAll(output), expected);

    // The count sees the file's own bytes.
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->T2->trigger(); });
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(1).message, u"共有%1个汉字"_s.arg(countHanzi(expected.toStdString())));
}

void tst_TextFiles::save()
{
    const QString text = u"第一行\n\n第三行 abc\n"_s;
    Form1->RichEdit->setPlainText(text);
    const QString first = m_dir.filePath(u"first"_s);
    const QString second = m_dir.filePath(u"second.txt"_s);
    writeAll(second, "an older and longer file that is replaced without a question\r\n");

    QVERIFY(saveFile(first).isEmpty());
    QCOMPARE(Form1->Caption(), first);
    QVERIFY(saveFile(second).isEmpty());
    QCOMPARE(Form1->Caption(), second);

    // Every line followed by CR LF, no extra empty line for the final break,
    // no extension added, and the document untouched.
    const QByteArray gbk =
            QByteArray("\xb5\xda\xd2\xbb\xd0\xd0\r\n\r\n\xb5\xda\xc8\xfd\xd0\xd0 abc\r\n");
    QCOMPARE(readAll(first), gbk);
    QCOMPARE(readAll(second), gbk);
    QVERIFY(!QFile::exists(first + u".txt"_s));
    QCOMPARE(Form1->RichEdit->Text(), text);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(u".penlark"_s),
             QStringList());

    // Save as is the same command.
    const QString third = m_dir.filePath(u"third.txt"_s);
    m_driver.answer(choose(third));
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
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QList<ModalDriver::Box> boxes = saveFile(path);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.at(0).message, u"I/O error %1."_s.arg(EFBIG));
    QCOMPARE(readAll(path), old);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(u".penlark"_s),
             QStringList());
    // The file was created before the writing failed, so the caption names it.
    QCOMPARE(Form1->Caption(), path);
}

void tst_TextFiles::saveKeepsPermissionsAndLinks()
{
    const QString target = m_dir.filePath(u"target.txt"_s);
    const QString link = m_dir.filePath(u"link.txt"_s);
    writeAll(target, "old\r\n");
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QFile::remove(link);
    QVERIFY(QFile::link(target, link));

    Form1->RichEdit->setPlainText(u"new"_s);
    QVERIFY(saveFile(link).isEmpty());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(target), QByteArray("new\r\n"));
    struct stat st
    { };
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void tst_TextFiles::saveToAReaderThatQuits()
{
    // The program lives on with the document, and says what happened.
    const QString fifo = m_dir.filePath(u"fifo"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess reader;
    reader.start(u"head"_s, {u"-c"_s, u"1"_s, fifo});
    QVERIFY(reader.waitForStarted());
    const QString text = QString(60000, u'字');
    Form1->RichEdit->setPlainText(text);

    const QList<ModalDriver::Box> boxes = saveFile(fifo);
    reader.waitForFinished();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.at(0).message, u"I/O error %1."_s.arg(EPIPE));
    QCOMPARE(Form1->RichEdit->Text(), text);
}

void tst_TextFiles::directoriesAreRefused()
{
    // The dialogs step into a folder rather than return it, so this is the
    // file layer on its own.
    const QString folder = m_dir.filePath(u"folder"_s);
    QVERIFY(QDir().mkpath(folder));
    for (bool writing : {false, true}) {
        TextFile file;
        file.AssignFile(folder);
        try {
            writing ? file.Rewrite() : file.Reset();
            QFAIL("a directory was opened as a file");
        } catch (const EInOutError &e) {
            QCOMPARE(e.ErrorCode(), 5);
        }
    }
    QVERIFY(QFileInfo(folder).isDir());
}

void tst_TextFiles::openStopsAtTheLimit()
{
    // 1000 lines of 99 characters and a break: 100,000 units, over the limit.
    QByteArray file;
    for (int i = 0; i < 1000; ++i)
        file += QByteArray(99, 'a' + i % 26) + "\r\n";
    const QString path = m_dir.filePath(u"big.txt"_s);
    writeAll(path, file);

    const QList<ModalDriver::Box> boxes = openFile(path);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).message, u"RichEdit line insertion error."_s);
    // Whole lines while they fit, and they stay.
    const int fitting = 65536 / 100;
    QCOMPARE(Form1->RichEdit->Lines->Count(), fitting);
    QCOMPARE(Form1->RichEdit->TextLength(), fitting * 100);
    QCOMPARE(Form1->RichEdit->Lines->Strings(fitting - 1),
             QString(99, QChar(u'a' + (fitting - 1) % 26)));
    QCOMPARE(Form1->Caption(), path);
}

void tst_TextFiles::openEndlessFile()
{
    // A file with no line break that never ends stops with the limit's error.
    const QList<ModalDriver::Box> boxes = openFile(u"/dev/zero"_s);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).message, u"RichEdit line insertion error."_s);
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
    bool overwritePrompt = true;
    auto inspect = [&](QWidget *window) {
        auto *dialog = qobject_cast<FileDialog *>(window);
        QVERIFY(dialog);
        proposedName = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->text();
        filters = dialog->nameFilters();
        overwritePrompt = dialog->confirmOverwrite();
        auto *types = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s);
        comboTexts.clear();
        for (int i = 0; i < types->count(); ++i)
            comboTexts.append(types->itemText(i));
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
    QCOMPARE(allFilePatterns, QStringList {u"*"_s});

    m_driver.answer(inspect);
    m_driver.run([] { Form1->S1->trigger(); });
    QVERIFY(!overwritePrompt);
    QCOMPARE(proposedName, u".txt"_s);
    QCOMPARE(comboTexts, (QStringList {u"text file (*.txt)"_s, u"all file (*.*)"_s}));

    // The dialog proposes the folder and name last chosen in it.
    QVERIFY(openFile(folder + u"/a.txt"_s).isEmpty());
    QString proposed;
    m_driver.answer(choose(QString(), &proposed));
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
    QTest::newRow("GBK") << QByteArray("\xB6\xC1\xCA\xE9\xB1\xCA\xBC\xC7.txt") << u"读书笔记.txt"_s
                         << u"读书笔记.txt"_s;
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
    const auto type = [folder, typed](QWidget *window) {
        auto *dialog = qobject_cast<FileDialog *>(window);
        QVERIFY(dialog);
        dialog->setDirectory(folder);
        dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(typed);
        dialog->accept();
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
    QCOMPARE(fixture.names(), QList<QByteArray> {name}); // nothing made beside it
}

PENLARK_WINDOW_TEST_MAIN(tst_TextFiles)
#include "tst_textfiles.moc"
