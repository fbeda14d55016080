// SPDX-License-Identifier: MIT
// Open's and Save's work off the GUI thread, as the user meets it: 取消 swallows
// only the cancellation, and the program ends when asked, whatever the work
// is doing.
#include "AppTestMain.h"
#include "Call.h"
#include "DialogSettings.h"
#include "DragAndDrop.h"
#include "FileContents.h"
#include "FileIo.h"
#include "GbkText.h"
#include "ModalDriver.h"
#include "SaveJournal.h"
#include "Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <optional>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <grp.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using fileio::Step;

namespace {

// A document of two write chunks, so that a save written in place has
// changed the file before it is stopped.
const QString Document = QString(60000, u'字');
const QByteArray OldText = QByteArray("the old text, longer than nothing\r\n").repeated(4000);

// The fault that holds the work at the `nth` call of `step` until the work
// is cancelled, then fails it with `errnum`; `restore` for putting the old
// bytes back. With `stuck`, the step ignores the cancel, as a call stuck in
// the kernel would. Tells standard output once the work is held.
fileio::Fault holdAt(Step step, int nth, int errnum, int restore, bool stuck = false,
                     bool quit = false)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [=](Step now) {
        if (now == Step::Restore)
            return restore;
        if (now != step || ++*calls != nth)
            return 0;
        [[maybe_unused]] const ssize_t told = ::write(STDOUT_FILENO, "held\n", 5);
        if (quit)
            QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                    Qt::QueuedConnection);
        while (stuck || !work::current()->cancelled.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return errnum;
    };
}

// Where a save in place keeps the old bytes: its journal in the state folder.
QDir journals()
{
    return QDir(qEnvironmentVariable("XDG_STATE_HOME") + u"/penlark"_s);
}

// The old text under `path`, with a second name when `linked`, so that Save
// writes it in place; no journal of an earlier row's is left.
void makeOld(const QString &path, bool linked)
{
    QDir folder = journals();
    for (const QString &kept : folder.entryList({u"save-*"_s}, QDir::Files | QDir::Hidden))
        folder.remove(kept);
    QFile::remove(path);
    QFile::remove(path + u".link"_s);
    writeAll(path, OldText);
    if (linked
        && ::link(QFile::encodeName(path).constData(),
                  QFile::encodeName(path + u".link"_s).constData())
                != 0)
        qFatal("cannot link %s", qPrintable(path));
}

// The program's end asked for during the work, in a process of its own: the
// quit mark once set holds for good, as it does in the program.
int runQuitScenario(int argc, char **argv)
{
    const QString scenario = qEnvironmentVariable("PENLARK_QUIT_SCENARIO");
    const QString path = qEnvironmentVariable("PENLARK_QUIT_FILE");
    const bool byExit = qEnvironmentVariableIsSet("PENLARK_QUIT_BY_EXIT");
    if (scenario == u"no threads"_s) {
        // Nobody, with no more processes or threads than it has now.
        const rlimit none {1, 1};
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0)
            return 10;
        try {
            std::thread([] {}).join();
            return 11; // the limit does not hold here
        } catch (const std::system_error &) { }
    }
    TApplication application(argc, argv);
    CreateForms();
    if (scenario == u"next start"_s) {
        // What a start does at once, then the end.
        QTimer::singleShot(2000, [] { Application->Terminate(); });
        return Application->Run();
    }
    if (scenario == u"no threads"_s) {
        // The window shown, Save's and Open's dialogs painted, the file
        // saved and opened again, and the end.
        ModalDriver driver;
        QTimer::singleShot(0, [&] {
            Form1->RichEdit->setPlainText(Document);
            driver.save(path);
            std::fputs("saved\n", stdout);
            std::fflush(stdout);
            Form1->RichEdit->setPlainText(QString());
            driver.answer(ModalDriver::choose(path));
            driver.run([] { Form1->O1->trigger(); });
            const bool opened = Form1->RichEdit->Lines->Count() >= 1
                    && Form1->RichEdit->Lines->Strings(0) == Document;
            std::fputs(opened ? "opened\n" : "not opened\n", stdout);
            std::fflush(stdout);
        });
        return Application->Run();
    }
    if (scenario == u"failing file work"_s) {
        // A save and an Open once, so that what the first time loads (the
        // dialog, fonts) is loaded; then, between two marks strace sees,
        // Saves and Opens that fail on the disk.
        ModalDriver driver;
        QTimer::singleShot(0, [&] {
            const QString good = path + u".good"_s;
            Form1->RichEdit->setPlainText(u"字"_s);
            driver.save(good);
            driver.run([&] { Application->Dispatch([&] { Form1->OpenNamedFile(good); }); });
            Form1->RichEdit->setPlainText(Document);
            ::access("/penlark-window-begins", F_OK);
            for (const auto &[step, errnum] :
                 {std::pair {Step::Open, ENOENT}, std::pair {Step::Write, ENOSPC}}) {
                fileio::setFault([step, errnum](Step now) { return now == step ? errnum : 0; });
                driver.save(path);
            }
            fileio::setFault([](Step now) { return now == Step::Read ? EIO : 0; });
            driver.run([&] { Application->Dispatch([&] { Form1->OpenNamedFile(good); }); });
            fileio::setFault({});
            driver.run([&] {
                Application->Dispatch([&] { Form1->OpenNamedFile(path + u".missing"_s); });
            });
            ::access("/penlark-window-ends", F_OK);
            Application->Terminate();
        });
        return Application->Run();
    }
    if (scenario == u"slow disk"_s) {
        // A save, a recovery copy (the text typed is due) and the file
        // dialog's settings all wait on a disk whose every sync takes 3 s.
        ModalDriver driver;
        QTimer::singleShot(0, [&] {
            // Typed, as setPlainText() leaves the document unmodified.
            Form1->RichEdit->setPlainText(Document.chopped(1));
            QTextCursor end(Form1->RichEdit->document());
            end.movePosition(QTextCursor::End);
            end.insertText(Document.right(1));
            dialogsettings::writeHistory({QFileInfo(path).path()});
            std::fputs("saving\n", stdout);
            std::fflush(stdout);
            driver.save(path);
            std::fputs(work::quitting() ? "handler ended on quit\n" : "handler ended\n", stdout);
            std::fflush(stdout);
        });
        return Application->Run();
    }
    const bool saving = scenario.startsWith(u"save"_s);
    if (scenario == u"save"_s)
        fileio::setFault(holdAt(Step::Write, 2, ECANCELED, 0, false, byExit));
    else if (scenario == u"save, restore fails"_s)
        fileio::setFault(holdAt(Step::Write, 2, ECANCELED, EIO));
    else if (scenario == u"save, stuck"_s)
        fileio::setFault(holdAt(Step::Write, 1, ECANCELED, 0, true));
    else if (scenario == u"open"_s)
        fileio::setFault(holdAt(Step::Read, 1, ECANCELED, 0));
    else if (scenario == u"open, stuck"_s)
        fileio::setFault(holdAt(Step::Read, 1, ECANCELED, 0, true));
    ModalDriver driver;
    // As a command runs: from the event loop, which the quit then ends.
    QTimer::singleShot(0, [&] {
        if (saving) {
            Form1->RichEdit->setPlainText(Document);
            driver.save(path);
        } else {
            Application->Dispatch([&] { Form1->OpenNamedFile(path); });
        }
        std::fputs(work::quitting() ? "handler ended on quit\n" : "handler ended\n", stdout);
        std::fflush(stdout);
    });
    return Application->Run();
}

} // namespace

class tst_FileWork : public WindowTest
{
    Q_OBJECT

private slots:
    void cancelSwallowsOnlyItself_data();
    void cancelSwallowsOnlyItself();
    void dropsWaitForNoWork();
    void quitDuringWork_data();
    void quitDuringWork();
    void endWithEverySyncSlowed_data();
    void endWithEverySyncSlowed();
    void failingWorkLeavesTheDiskToWorkers();
    void noThreadToBeHad();

private:
    QTemporaryDir m_dir;
    ModalDriver m_driver;
};

// 取消 during a save in place: where the old bytes go back, nothing is said;
// where they cannot, the box says so as any damaged save does, naming the
// copy that holds them. An Open whose reading fails as it is cancelled says
// so too.
void tst_FileWork::cancelSwallowsOnlyItself_data()
{
    QTest::addColumn<bool>("saving");
    QTest::addColumn<int>("restore"); // the errno of putting the old bytes back
    QTest::addColumn<int>("failure"); // the errno the held step ends with

    QTest::newRow("save, old bytes back: nothing said") << true << 0 << ECANCELED;
    QTest::newRow("save, old bytes not back: damaged, copy named") << true << EIO << ECANCELED;
    QTest::newRow("save, a disk error as it is cancelled") << true << 0 << EIO;
    QTest::newRow("open: nothing said") << false << 0 << ECANCELED;
    QTest::newRow("open, a read error as it is cancelled") << false << 0 << EIO;
}

void tst_FileWork::cancelSwallowsOnlyItself()
{
    QFETCH(bool, saving);
    QFETCH(int, restore);
    QFETCH(int, failure);

    const QString path = m_dir.filePath(u"held.txt"_s);
    makeOld(path, true);
    fileio::setFault(holdAt(saving ? Step::Write : Step::Read, saving ? 2 : 1, failure, restore));
    const auto noFault = qScopeGuard([] { fileio::setFault({}); });
    m_driver.onProgress([](QWidget *dialog) {
        if (auto *cancel = dialog->findChild<QPushButton *>(); cancel && cancel->isEnabled())
            cancel->click();
    });
    const auto noLook = qScopeGuard([&] { m_driver.onProgress({}); });
    const QString before = u"before"_s;
    Form1->RichEdit->setPlainText(saving ? Document : before);
    const QString caption = Form1->Caption();

    const QList<ModalDriver::Box> boxes = saving ? m_driver.save(path) : [&] {
        return m_driver.run([&] { Application->Dispatch([&] { Form1->OpenNamedFile(path); }); });
    }();

    QVERIFY(m_driver.progressShown());
    QCOMPARE(Form1->RichEdit->Text(), saving ? Document : before);
    const QStringList kept = journals().entryList({u"save-*"_s}, QDir::Files | QDir::Hidden);
    if (restore == 0 && failure == ECANCELED) {
        QCOMPARE(boxes.size(), 0);
        QCOMPARE(Form1->Caption(), caption);
        QCOMPARE(readAll(path), OldText);
        QCOMPARE(kept, QStringList());
        return;
    }
    QCOMPARE(boxes.size(), 1);
    const QString message = boxes.first().message;
    if (restore != 0) {
        QCOMPARE(kept.size(), 1);
        QVERIFY2(message.contains(u"文件可能已损坏，原来的内容另存在 "_s
                                  + journals().filePath(kept.first())),
                 qPrintable(message));
        QVERIFY(readAll(journals().filePath(kept.first())).startsWith(OldText));
    } else {
        QVERIFY2(message.startsWith(u"I/O error %1"_s.arg(EIO)), qPrintable(message));
        QCOMPARE(readAll(path), OldText);
    }
}

// Files dropped while a save is under way are refused, so that the save's
// steps keep their order; the document and the file stay as they were.
void tst_FileWork::dropsWaitForNoWork()
{
    const QString path = m_dir.filePath(u"held.txt"_s);
    makeOld(path, true);
    const QString other = m_dir.filePath(u"other.txt"_s);
    writeAll(other, "dropped\r\n");
    fileio::setFault(holdAt(Step::Write, 2, ECANCELED, 0));
    const auto noFault = qScopeGuard([] { fileio::setFault({}); });
    std::optional<bool> taken;
    m_driver.onProgress([&](QWidget *dialog) {
        if (!taken) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(other)});
            taken = dropOn(Form1->RichEdit->viewport(), QPoint(10, 10), data);
        }
        if (auto *cancel = dialog->findChild<QPushButton *>(); cancel && cancel->isEnabled())
            cancel->click();
    });
    const auto noLook = qScopeGuard([&] { m_driver.onProgress({}); });
    Form1->RichEdit->setPlainText(Document);

    QCOMPARE(m_driver.save(path).size(), 0);
    QTest::qWait(100); // a drop taken would open its files once it has ended
    QVERIFY(taken.has_value());
    QVERIFY(!*taken);
    QCOMPARE(Form1->RichEdit->Text(), Document);
    QCOMPARE(readAll(path), OldText);
}

// The end asked for (SIGTERM, as the session's end sends it, or
// QCoreApplication::exit) during a save cancels it as 取消 does: the old file
// is whole, or the damage goes to standard error with the copy named. During
// an Open it ends at once. A call stuck in the kernel does not hold the end.
void tst_FileWork::quitDuringWork_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("byExit"); // QCoreApplication::exit rather than SIGTERM
    QTest::addColumn<bool>("inPlace");

    QTest::newRow("save, SIGTERM") << u"save"_s << false << true;
    QTest::newRow("save, exit()") << u"save"_s << true << true;
    QTest::newRow("save, SIGTERM, old bytes not back") << u"save, restore fails"_s << false << true;
    QTest::newRow("save stuck in the kernel, SIGTERM") << u"save, stuck"_s << false << false;
    QTest::newRow("open, SIGTERM") << u"open"_s << false << false;
    QTest::newRow("open stuck in the kernel, SIGTERM") << u"open, stuck"_s << false << false;
}

void tst_FileWork::quitDuringWork()
{
    QFETCH(QString, scenario);
    QFETCH(bool, byExit);
    QFETCH(bool, inPlace);

    const QString path = m_dir.filePath(u"quit.txt"_s);
    makeOld(path, inPlace);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PENLARK_QUIT_SCENARIO"_s, scenario);
    environment.insert(u"PENLARK_QUIT_FILE"_s, path);
    QTemporaryDir settings;
    environment.insert(u"XDG_CONFIG_HOME"_s, settings.path());
    if (byExit)
        environment.insert(u"PENLARK_QUIT_BY_EXIT"_s, u"1"_s);
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(program.waitForStarted());
    const auto killed = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    QByteArray out;
    while (!out.contains("held\n") && program.waitForReadyRead(10000))
        out += program.readAllStandardOutput();
    QVERIFY2(out.contains("held\n"), out.constData());

    QElapsedTimer ending;
    ending.start();
    if (!byExit)
        ::kill(pid_t(program.processId()), SIGTERM);
    // About a second; far less than a stuck call would hold it.
    QVERIFY2(program.waitForFinished(10000), "the program did not end");
    out += program.readAllStandardOutput();
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(out.contains("handler ended on quit\n"), out.constData());
    qInfo("ended %lld ms after the quit", ending.elapsed());

    const QStringList kept = journals().entryList({u"save-*"_s}, QDir::Files | QDir::Hidden);
    if (scenario == u"save, restore fails"_s) {
        QCOMPARE(kept.size(), 1);
        QVERIFY2(errors.contains(u"文件可能已损坏，原来的内容另存在 "_s
                                 + journals().filePath(kept.first())),
                 qPrintable(errors));
        QVERIFY(readAll(journals().filePath(kept.first())).startsWith(OldText));
    } else {
        if (scenario == u"save, stuck"_s && !kept.isEmpty()) {
            // A save left stuck in the kernel leaves its journal to the next
            // start, which finds the file as it was and removes it.
            QCOMPARE(kept.size(), 1);
            QVERIFY(savejournal::recover().torn.empty());
        }
        QCOMPARE(journals().entryList({u"save-*"_s}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(readAll(path), OldText);
        QVERIFY2(!errors.contains(u"文件可能已损坏"_s), qPrintable(errors));
    }
    QCOMPARE(QDir(m_dir.path()).entryList({u".penlark-save-*"_s}, QDir::Files | QDir::Hidden),
             QStringList());
}

// The end asked for while a save, a recovery copy and the file dialog's
// settings all wait on a disk whose every fsync takes 3 s: the program ends
// within the one deadline for all of them, says on standard error what it
// left behind, and the next start finds the file old or new and tidies
// what the save left. Where the runtime folder is in memory, its syncs
// are quick and the handler itself ends at the deadline; where even those
// are slow, a sync of Qt's own holds the GUI thread (the file dialog's
// settings, written through QSettings), and the end's last guard ends the
// process a moment after the deadline.
void tst_FileWork::endWithEverySyncSlowed_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("everySync"); // the runtime folder's too

    QTest::newRow("save by a new file") << false << false;
    QTest::newRow("save in place") << true << false;
    QTest::newRow("save by a new file, every sync slowed") << false << true;
    QTest::newRow("save in place, every sync slowed") << true << true;
}

void tst_FileWork::endWithEverySyncSlowed()
{
    QFETCH(bool, inPlace);
    QFETCH(bool, everySync);

    const QString path = m_dir.filePath(u"slow.txt"_s);
    makeOld(path, inPlace);
    const QByteArray newText = QByteArray::fromStdString(toGbk(Document)) + "\r\n";
    QTemporaryDir state, settings, runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The slowed sync is preloaded ahead of a sanitizer's own library.
    environment.insert(u"ASAN_OPTIONS"_s,
                       environment.value(u"ASAN_OPTIONS"_s) + u":verify_asan_link_order=0"_s);
    environment.insert(u"PENLARK_QUIT_FILE"_s, path);
    environment.insert(u"XDG_STATE_HOME"_s, state.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, settings.path());
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    auto run = [&](const QString &scenario, bool slow, QProcess &program) {
        QProcessEnvironment own = environment;
        own.insert(u"PENLARK_QUIT_SCENARIO"_s, scenario);
        if (slow)
            own.insert(u"LD_PRELOAD"_s, QStringLiteral(PENLARK_SLOW_FSYNC));
        if (!everySync)
            own.insert(u"PENLARK_FAST_FSYNC_UNDER"_s, runtime.path() + u'/');
        program.setProcessEnvironment(own);
        program.start(QCoreApplication::applicationFilePath(), {});
        return program.waitForStarted();
    };

    QProcess program;
    QVERIFY(run(u"slow disk"_s, true, program));
    const auto killed = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    QByteArray out;
    while (!out.contains("saving\n") && program.waitForReadyRead(20000))
        out += program.readAllStandardOutput();
    QVERIFY2(out.contains("saving\n"), out.constData());
    QTest::qWait(500); // the save in its first fsync
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(10000), "the program did not end");
    const qint64 took = ending.elapsed();
    out += program.readAllStandardOutput();
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    qInfo("ended %lld ms after SIGTERM; standard error:\n%s", took, qPrintable(errors));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // One deadline of a second for all three, and a moment to go; one
    // wait after another took 3 s and more.
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    if (everySync) {
        QVERIFY2(errors.contains(u"ended at its deadline"_s), qPrintable(errors));
    } else {
        QVERIFY2(out.contains("handler ended on quit\n"), out.constData());
        QVERIFY2(errors.contains(u"left behind at the end"_s), qPrintable(errors));
        QVERIFY2(errors.contains(u"recovery"_s), qPrintable(errors));
    }

    const QByteArray left = readAll(path);
    QVERIFY2(left == OldText || left == newText, "the file is neither old nor new");
    QProcess next;
    QVERIFY(run(u"next start"_s, false, next));
    QVERIFY(next.waitForFinished(20000));
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    const QByteArray judged = readAll(path);
    QVERIFY2(judged == OldText || judged == newText, "the file is neither old nor new");
    QCOMPARE(QDir(m_dir.path()).entryList({u".penlark-save-*"_s}, QDir::Files | QDir::Hidden),
             QStringList());
    // A journal the next start left to offer (the file torn) begins with
    // the whole old text; one of a file found whole is gone.
    const QDir journalsLeft(state.path() + u"/penlark"_s);
    for (const QString &kept : journalsLeft.entryList({u"save-*"_s}, QDir::Files | QDir::Hidden)) {
        QVERIFY(judged != OldText && judged != newText);
        QVERIFY(readAll(journalsLeft.filePath(kept)).startsWith(OldText));
    }
}

// Saves and Opens that fail on the disk (a missing name, a full disk, a read
// error, a missing file) make no file-system call on the GUI thread, that
// of a message's wording and of letting go of a half-made file included:
// strace follows the program, and no call of the main thread (whose id is
// the process's) names the documents' folder or the state folder, or a
// descriptor of a file in them, the file dialog's included.
void tst_FileWork::failingWorkLeavesTheDiskToWorkers()
{
    const QString strace = QStandardPaths::findExecutable(u"strace"_s);
    if (strace.isEmpty())
        QSKIP("strace is not installed (scripts/setup.sh installs it)");
    QTemporaryDir documents, state, settings;
    const QString path = documents.filePath(u"failing.txt"_s);
    writeAll(path, OldText);
    const QString trace = m_dir.filePath(u"trace"_s);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PENLARK_QUIT_SCENARIO"_s, u"failing file work"_s);
    environment.insert(u"PENLARK_QUIT_FILE"_s, path);
    environment.insert(u"XDG_STATE_HOME"_s, state.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, settings.path());
    program.setProcessEnvironment(environment);
    program.start(strace,
                  {u"-f"_s, u"-y"_s, u"-qq"_s, u"-o"_s, trace, u"-e"_s,
                   u"trace=%file,%desc,fsync,fdatasync"_s,
                   QCoreApplication::applicationFilePath()});
    QVERIFY(program.waitForFinished(120000));
    if (program.exitCode() != 0 && !QFileInfo::exists(trace))
        QSKIP("strace cannot trace here");
    QCOMPARE(program.exitCode(), 0);

    QFile traced(trace);
    QVERIFY(traced.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = traced.readAll().split('\n');
    QVERIFY(!lines.isEmpty());
    const QByteArray main = lines.first().left(lines.first().indexOf(' '));
    bool inWindow = false, windowSeen = false;
    int calls = 0;
    QStringList touching;
    const QList<QByteArray> watched {QFile::encodeName(documents.path()),
                                     QFile::encodeName(state.path())};
    for (const QByteArray &line : lines) {
        if (line.left(line.indexOf(' ')) != main)
            continue;
        if (line.contains("/penlark-window-begins"))
            inWindow = windowSeen = true;
        else if (line.contains("/penlark-window-ends"))
            inWindow = false;
        else if (inWindow) {
            ++calls;
            if (std::ranges::any_of(
                        watched, [&](const QByteArray &folder) { return line.contains(folder); }))
                touching.append(QString::fromLocal8Bit(line));
        }
    }
    QVERIFY2(windowSeen, "the marks are not in the trace");
    QVERIFY(calls > 0); // the main thread was traced
    QVERIFY2(touching.isEmpty(), qPrintable(touching.join(u'\n')));
}

// With the user's processes at their limit (RLIMIT_NPROC, for a user other
// than root), no thread can be had: the Save and Open dialogs still paint
// (Qt's raster engine splits large fills across its thread pool and waits
// for the parts), the file is saved and opened with the work run in place,
// and SIGTERM ends the program. In a child process that leaves root.
void tst_FileWork::noThreadToBeHad()
{
    QTemporaryDir shared;
    QVERIFY(QFile::setPermissions(shared.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                          | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString path = shared.filePath(u"threadless.txt"_s);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The sanitizer's leak check at the end needs a thread of its own.
    environment.insert(u"ASAN_OPTIONS"_s,
                       environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    environment.insert(u"PENLARK_QUIT_SCENARIO"_s, u"no threads"_s);
    environment.insert(u"PENLARK_QUIT_FILE"_s, path);
    environment.insert(u"HOME"_s, shared.path());
    environment.insert(u"XDG_CONFIG_HOME"_s, shared.filePath(u"config"_s));
    environment.insert(u"XDG_STATE_HOME"_s, shared.filePath(u"state"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, shared.filePath(u"runtime"_s));
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(program.waitForStarted());
    const auto killed = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    QByteArray out;
    while (!out.contains("opened\n") && program.state() == QProcess::Running
           && program.waitForReadyRead(30000))
        out += program.readAllStandardOutput();
    if (program.state() != QProcess::Running && program.exitCode() == 11)
        QSKIP("the thread limit does not hold here");
    QVERIFY2(out.contains("saved\n") && out.contains("opened\n") && !out.contains("not opened"),
             (out + program.readAllStandardError()).constData());
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(10000), "the program did not end");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(ending.elapsed() < 2000, qPrintable(QString::number(ending.elapsed())));
    QCOMPARE(readAll(path), QByteArray::fromStdString(toGbk(Document)) + "\r\n");
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("PENLARK_QUIT_SCENARIO"))
        return runQuitScenario(argc, argv);
    return runWindowSuite<tst_FileWork>(argc, argv);
}

#include "tst_filework.moc"
