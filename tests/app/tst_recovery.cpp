// SPDX-License-Identifier: MIT
// Nothing typed is lost: the unsaved text's copy outlives a kill and the
// window's close, and the next start offers it through the notice bar.
#include "AppTestMain.h"
#include "FileContents.h"
#include "FileIo.h"
#include "GbkText.h"
#include "ModalDriver.h"
#include "RecoveryCopies.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString Typed = u"读书笔记 abc"_s;
const QString SecondLine = u"第二行"_s;

QString stateFolder()
{
    return qEnvironmentVariable("XDG_STATE_HOME") + u"/penlark"_s;
}

// The copies in the state folder, set-aside ones apart.
QStringList copies()
{
    return QDir(stateFolder()).entryList({u"recovery-????????"_s}, QDir::Files | QDir::Hidden);
}

QStringList setAside()
{
    return QDir(stateFolder()).entryList({u"recovery-*.damaged-*"_s}, QDir::Files | QDir::Hidden);
}

// As a user types: letters by key, Chinese as an input method commits it.
void typeText(QWidget *edit, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(edit, c.toLatin1());
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(c);
            QCoreApplication::sendEvent(edit, &commit);
        }
    }
}

void type(QWidget *edit)
{
    typeText(edit, Typed);
    QTest::keyClick(edit, Qt::Key_Return);
    typeText(edit, SecondLine);
}

QPushButton *barButton(const QString &text)
{
    for (auto *button : Form1->NoticeBar->findChildren<QPushButton *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

QString barText()
{
    auto *label = Form1->NoticeBar->findChild<QWidget *>(u"noticeText"_s);
    return label ? label->property("text").toString() : QString();
}

// Copies as Penlarks that have ended left them, oldest first, `texts` each.
QStringList leaveCopies(const QStringList &texts)
{
    for (qsizetype i = 0; i < texts.size(); ++i) {
        recoverycopies::Keeper keeper;
        recoverycopies::Snapshot snapshot;
        snapshot.text = texts.at(i).toStdU16String();
        snapshot.written = QDateTime::currentSecsSinceEpoch() - 100 + i;
        keeper.write(snapshot);
    }
    return copies();
}

void offer()
{
    Form1->OfferRecovery();
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
}

// Blocks the state folder's syncs while `held`, as a slow disk does.
struct SlowSync
{
    std::atomic<bool> held {true};
    std::atomic<int> waiting {0};

    SlowSync()
    {
        fileio::setFault([this](fileio::Step step) {
            if (step == fileio::Step::SyncState && held) {
                ++waiting;
                while (held)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return 0;
        });
    }
    ~SlowSync()
    {
        held = false;
        fileio::setFault({});
    }
};

// A Penlark in a process of its own that types and then waits to be killed.
int runTypist(int argc, char **argv)
{
    TApplication application(argc, argv);
    CreateForms();
    Form1->show();
    QTimer::singleShot(0, [] {
        type(Form1->RichEdit);
        std::puts("typed");
        std::fflush(stdout);
    });
    return Application->Run();
}

} // namespace

class tst_Recovery : public WindowTest
{
    Q_OBJECT

private slots:
    void killedProcessIsOffered();
    void closedWindowIsOffered();
    void savedTextIsNotOffered();
    void invalidGbkBytesComeBack_data();
    void invalidGbkBytesComeBack();
    void writeFailuresDisturbNothing_data();
    void writeFailuresDisturbNothing();
    void damagedCopies();
    void offTurnsCopiesOff_data();
    void offTurnsCopiesOff();
    void restoredTextKeepsItsCopy_data();
    void restoredTextKeepsItsCopy();
    void restoreDuringSlowWrite();
    void severalOffers();
    void manyLeftCopies();

private:
    QTemporaryDir m_dir;
    ModalDriver m_driver;
};

// Typed, then killed with SIGKILL: the next start offers the text, exact,
// and 恢复 then Save gives it back byte for byte. While the typist runs, its
// copy is not offered to another Penlark.
void tst_Recovery::killedProcessIsOffered()
{
    QProcess typist;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PENLARK_RECOVERY_TYPIST"_s, u"1"_s);
    typist.setProcessEnvironment(environment);
    typist.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(typist.waitForStarted());
    const auto killed = qScopeGuard([&] {
        typist.kill();
        typist.waitForFinished();
    });
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, 15000);

    // Both running: the live copy is not another's to offer.
    Form1->OfferRecovery();
    QTest::qWait(500);
    QCOMPARE(Form1->NoticeBar->Current(), QString());

    ::kill(pid_t(typist.processId()), SIGKILL);
    QVERIFY(typist.waitForFinished());
    restart();
    Form1->OfferRecovery();
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    QVERIFY2(barText().contains(u"共 %1 个字"_s.arg(Typed.size() + SecondLine.size())),
             qPrintable(barText()));
    QPushButton *restore = barButton(u"恢复"_s);
    QVERIFY(restore);
    restore->click();
    QCOMPARE(Form1->RichEdit->Text(), Typed + u'\n' + SecondLine);
    QCOMPARE(Form1->Caption(), u"Penlark--无标题"_s);
    // Offered once: the copy goes once the text is copied anew or saved.
    const QString path = m_dir.filePath(u"restored.txt"_s);
    QCOMPARE(m_driver.save(path).size(), 0);
    QCOMPARE(readAll(path),
             QByteArray(toGbk(Typed).c_str()) + "\r\n" + toGbk(SecondLine).c_str() + "\r\n");
    QTRY_COMPARE(copies(), QStringList());
}

// The close box after typing: the farewell as always, and the next start
// offers the text.
void tst_Recovery::closedWindowIsOffered()
{
    type(Form1->RichEdit);
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->close(); });
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().message, u"  谢谢使用墨川软件\r国产软件需要您的关心"_s);
    // Written at the close, not two seconds later.
    QCOMPARE(copies().size(), 1);

    restart();
    Form1->OfferRecovery();
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    barButton(u"恢复"_s)->click();
    QCOMPARE(Form1->RichEdit->Text(), Typed + u'\n' + SecondLine);
}

// Saved, the text needs no copy: none is left, none offered.
void tst_Recovery::savedTextIsNotOffered()
{
    type(Form1->RichEdit);
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, 5000);
    QCOMPARE(m_driver.save(m_dir.filePath(u"saved.txt"_s)).size(), 0);
    QTRY_COMPARE(copies(), QStringList());
    m_driver.run([] { Form1->close(); });
    QCOMPARE(copies(), QStringList());
    restart();
    Form1->OfferRecovery();
    QTest::qWait(500);
    QCOMPARE(Form1->NoticeBar->Current(), QString());
}

// Bytes no GBK character has, from an Open, come back as they were; the
// offer names the file only where the text came from it (opened into an
// empty document), not where an Open added the file to other text.
void tst_Recovery::invalidGbkBytesComeBack_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("named");

    QTest::newRow("opened into an empty document, then typed in") << QString() << true;
    QTest::newRow("added after other text") << u"x"_s << false;
}

void tst_Recovery::invalidGbkBytesComeBack()
{
    QFETCH(QString, before);
    QFETCH(bool, named);

    const QByteArray odd = "\x81\x20\xff ab\xd6\xd0\r\n\x80\xfe\r\n";
    const QString file = m_dir.filePath(u"odd.txt"_s);
    writeAll(file, odd);
    Form1->RichEdit->setPlainText(before);
    Application->Dispatch([&] { Form1->OpenNamedFile(file); });
    if (before.isEmpty()) {
        Form1->RichEdit->SetSelStart(Form1->RichEdit->TextLength());
        typeText(Form1->RichEdit, u"x"_s);
    }
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, 5000);
    m_driver.run([] { Form1->close(); });

    restart();
    Form1->OfferRecovery();
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    QVERIFY2(barText().contains(u"来自"_s) == named, qPrintable(barText()));
    QVERIFY2(barText().contains(file) == named, qPrintable(barText()));
    barButton(u"恢复"_s)->click();
    const QString path = m_dir.filePath(u"again.txt"_s);
    QCOMPARE(m_driver.save(path).size(), 0);
    QCOMPARE(readAll(path), before.isEmpty() ? odd + "x\r\n" : "x\r\n" + odd);
}

// A state folder that takes no copy: editing goes on, and the bar says so
// once, with the cause.
void tst_Recovery::writeFailuresDisturbNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");

    QTest::newRow("disk full") << u"full"_s << u"磁盘已满"_s;
    QTest::newRow("a read-only disk") << u"read-only"_s << u"磁盘只读"_s;
    QTest::newRow("a file where the folder should be") << u"file"_s << u"不是文件夹"_s;
    QTest::newRow("a link to a folder elsewhere") << u"link"_s << u"符号链接"_s;
}

void tst_Recovery::writeFailuresDisturbNothing()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);

    const QString folder = stateFolder();
    QDir().mkpath(QFileInfo(folder).path());
    if (fault == u"file"_s)
        writeAll(folder, "not a folder");
    else if (fault == u"link"_s)
        QVERIFY(QFile::link(m_dir.path(), folder));
    // Root writes where permissions forbid, so the system's answers are made.
    if (fault == u"full"_s || fault == u"read-only"_s)
        fileio::setFault([errnum = fault == u"full"_s ? ENOSPC : EROFS](fileio::Step step) {
            return step == fileio::Step::WriteState || step == fileio::Step::OpenState ? errnum : 0;
        });
    const auto noFault = qScopeGuard([] { fileio::setFault({}); });

    type(Form1->RichEdit);
    QTRY_COMPARE_WITH_TIMEOUT(Form1->NoticeBar->Current(), u"recovery-failed"_s, 5000);
    QVERIFY2(barText().contains(cause), qPrintable(barText()));
    QCOMPARE(Form1->RichEdit->Text(), Typed + u'\n' + SecondLine);
    Form1->NoticeBar->findChild<QPushButton *>(u"noticeClose"_s)->click();
    // Said once: more typing, more failed writes, no more notices.
    typeText(Form1->RichEdit, u"更多"_s);
    QTest::qWait(2500);
    QCOMPARE(Form1->NoticeBar->Current(), QString());
    QCOMPARE(Form1->RichEdit->Text(), Typed + u'\n' + SecondLine + u"更多"_s);
    if (fault == u"link"_s)
        QCOMPARE(QDir(m_dir.path()).entryList({u"recovery-*"_s}), QStringList());
}

// A file named as a copy that is not one is set aside under a name of its
// own, never deleted; a copy cut short is offered as far as its lines are whole.
void tst_Recovery::damagedCopies()
{
    type(Form1->RichEdit);
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, 5000);
    m_driver.run([] { Form1->close(); });
    const QString written = QDir(stateFolder()).filePath(copies().first());
    const QByteArray whole = readAll(written);
    // Cut within the second line.
    writeAll(written, whole.chopped(4));
    writeAll(QDir(stateFolder()).filePath(u"recovery-zzzzzzzz"_s), "whatever this is");

    restart();
    Form1->OfferRecovery();
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery-damaged"_s);
    QCOMPARE(setAside().size(), 1);
    QVERIFY(barText().contains(setAside().first()));
    QCOMPARE(readAll(QDir(stateFolder()).filePath(setAside().first())),
             QByteArray("whatever this is"));
    barButton(u"继续"_s)->click();
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    QVERIFY2(barText().contains(u"损坏"_s), qPrintable(barText()));
    barButton(u"恢复"_s)->click();
    QCOMPARE(Form1->RichEdit->Text(), Typed);
}

// PENLARK_NO_RECOVERY set (but to 0): nothing is written, and copies left
// are not offered but stay for a start with copies on.
void tst_Recovery::offTurnsCopiesOff_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("off");

    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("yes") << QByteArray("yes") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_Recovery::offTurnsCopiesOff()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, off);

    const QStringList left = leaveCopies({SecondLine});
    qputenv("PENLARK_NO_RECOVERY", value);
    const auto on = qScopeGuard([] { qunsetenv("PENLARK_NO_RECOVERY"); });
    restart();
    Form1->OfferRecovery();
    QTest::qWait(500);
    QCOMPARE(Form1->NoticeBar->Current(), off ? QString() : u"recovery"_s);
    Form1->NoticeBar->findChild<QPushButton *>(u"noticeClose"_s)->click();
    type(Form1->RichEdit);
    QTest::qWait(2500);
    m_driver.run([] { Form1->close(); });
    QCOMPARE(copies().size(), off ? 1 : 2);
    QVERIFY(copies().contains(left.first()));
}

// After 恢复 the copy it came from stays until a copy of the text written
// after the restore lands or the text is saved: New while the state folder
// refuses writes (a full disk, a file-size limit) leaves it, and the next
// start offers the text again.
void tst_Recovery::restoredTextKeepsItsCopy_data()
{
    QTest::addColumn<QString>("fault");

    QTest::newRow("disk full") << u"full"_s;
    QTest::newRow("a file-size limit") << u"limit"_s;
}

void tst_Recovery::restoredTextKeepsItsCopy()
{
    QFETCH(QString, fault);

    const QStringList left = leaveCopies({Typed});
    QCOMPARE(left.size(), 1);
    const QByteArray copy = readAll(QDir(stateFolder()).filePath(left.first()));
    restart();
    offer();
    barButton(u"恢复"_s)->click();
    QCOMPARE(Form1->RichEdit->Text(), Typed);

    rlimit size {};
    ::getrlimit(RLIMIT_FSIZE, &size);
    const auto noFault = qScopeGuard([size] {
        fileio::setFault({});
        ::setrlimit(RLIMIT_FSIZE, &size);
        std::signal(SIGXFSZ, SIG_DFL);
    });
    if (fault == u"full"_s) {
        fileio::setFault(
                [](fileio::Step step) { return step == fileio::Step::WriteState ? ENOSPC : 0; });
    } else {
        // Shorter than any copy: its write fails with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small {16, size.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    Form1->N2Click(Form1->N2);
    QCOMPARE(Form1->RichEdit->Text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Form1->NoticeBar->Current(), u"recovery-failed"_s, 5000);
    // Typed on in the next document, whose copy lands: not the restored text's.
    fileio::setFault({});
    ::setrlimit(RLIMIT_FSIZE, &size);
    typeText(Form1->RichEdit, SecondLine);
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 2, 5000);
    QTest::qWait(200);
    QVERIFY2(copies().contains(left.first()), qPrintable(copies().join(u' ')));
    QCOMPARE(readAll(QDir(stateFolder()).filePath(left.first())), copy);

    m_driver.run([] { Form1->close(); });
    restart();
    offer();
    QStringList offered;
    for (int i = 0; i < 2; ++i) {
        QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
        offered.append(barText());
        barButton(u"丢弃"_s)->click();
    }
    QVERIFY2(offered.join(u' ').contains(u"共 %1 个字"_s.arg(Typed.size())),
             qPrintable(offered.join(u' ')));
    QTRY_COMPARE(copies(), QStringList());
}

// 恢复 while a copy write is under way (a slow sync): that write's text was
// taken before the restore, so its end leaves the restored copy; the next
// write, of the text with the restored lines, removes it.
void tst_Recovery::restoreDuringSlowWrite()
{
    const QStringList left = leaveCopies({SecondLine});
    restart();
    SlowSync slow;
    type(Form1->RichEdit);
    QTRY_VERIFY_WITH_TIMEOUT(slow.waiting > 0, 5000);
    offer();
    barButton(u"恢复"_s)->click();
    QCOMPARE(Form1->RichEdit->Text(), Typed + u'\n' + SecondLine + u'\n' + SecondLine);
    slow.held = false;
    // The slow write lands: two copies, the restored one among them.
    QTRY_COMPARE(copies().size(), 2);
    QTest::qWait(500);
    QVERIFY2(copies().contains(left.first()), qPrintable(copies().join(u' ')));
    // The write after the restore lands: the restored copy goes.
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, 5000);
    QVERIFY(!copies().contains(left.first()));
    const QByteArray written = readAll(QDir(stateFolder()).filePath(copies().first()));
    QVERIFY(written.endsWith(QByteArray(toGbk(SecondLine).c_str()) + "\r\n"
                             + toGbk(SecondLine).c_str() + "\r\n"));
}

// Three copies left: each offer says how many remain; a restore into text
// already there says so before (in the offer) and after (where it begins).
void tst_Recovery::severalOffers()
{
    leaveCopies({u"一"_s, u"二"_s, u"三"_s});
    restart();
    offer();
    QVERIFY2(barText().contains(u"还有 2 份"_s), qPrintable(barText()));
    QVERIFY2(!barText().contains(u"已有文字"_s), qPrintable(barText()));
    barButton(u"恢复"_s)->click();
    QCOMPARE(Form1->RichEdit->Text(), u"三"_s);

    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    QVERIFY2(barText().contains(u"还有 1 份"_s), qPrintable(barText()));
    QVERIFY2(barText().contains(u"已有文字"_s) && barText().contains(u"接在现有文字之后"_s),
             qPrintable(barText()));
    barButton(u"恢复"_s)->click();
    QCOMPARE(Form1->RichEdit->Text(), u"三\n二"_s);
    QCOMPARE(Form1->NoticeBar->Current(), u"recovery-restored"_s);
    QVERIFY2(barText().contains(u"接在编辑区原有文字之后，从第 2 行起"_s), qPrintable(barText()));
    barButton(u"继续"_s)->click();

    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    QVERIFY2(!barText().contains(u"还有"_s), qPrintable(barText()));
    QVERIFY2(barText().contains(u"共 1 个字"_s), qPrintable(barText()));
    barButton(u"丢弃"_s)->click();
    QTRY_COMPARE(copies().size(), 2);
}

// 3,000 copies left, the open files limited to 1,024: the offer shows,
// typing gets its copy, Save works and SIGTERM ends the program.
void tst_Recovery::manyLeftCopies()
{
    const QStringList first = leaveCopies({Typed});
    const QByteArray bytes = readAll(QDir(stateFolder()).filePath(first.first()));
    for (int i = 1; i < 3000; ++i)
        writeAll(QDir(stateFolder()).filePath(u"recovery-m%1"_s.arg(i, 7, 10, QChar(u'0'))), bytes);
    QCOMPARE(copies().size(), 3000);

    QProcess many;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PENLARK_RECOVERY_MANY"_s, m_dir.filePath(u"many.txt"_s));
    many.setProcessEnvironment(environment);
    many.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(many.waitForStarted());
    const auto killed = qScopeGuard([&] {
        many.kill();
        many.waitForFinished();
    });
    QByteArray output;
    QByteArray errors;
    QVERIFY(QTest::qWaitFor(
            [&] {
                output += many.readAllStandardOutput();
                errors += many.readAllStandardError();
                return output.contains("saved") || errors.contains("FAIL")
                        || many.state() == QProcess::NotRunning;
            },
            60000));
    QVERIFY2(output.contains("saved"), errors.constData());
    QCOMPARE(readAll(m_dir.filePath(u"many.txt"_s)),
             QByteArray(toGbk(Typed).c_str()) + "\r\n" + toGbk(SecondLine).c_str() + "\r\n");
    ::kill(pid_t(many.processId()), SIGTERM);
    QVERIFY(many.waitForFinished(5000));
    QCOMPARE(many.exitStatus(), QProcess::NormalExit);
    errors += many.readAllStandardError();
    QVERIFY2(!errors.contains("FAIL"), errors.constData());
    // Offered and saved, the restored copy is gone; the others stay.
    QCOMPARE(copies().size(), 2999);
}

// The Penlark of manyLeftCopies: at most 1,024 open files. Says on
// standard error what went wrong, "saved" on standard output once saved.
int runMany(int argc, char **argv)
{
    const rlimit limit {1024, 1024};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    TApplication application(argc, argv);
    CreateForms();
    Form1->show();
    ModalDriver driver;
    QTimer::singleShot(0, [&driver] {
        auto fail = [](const char *what) {
            std::fprintf(stderr, "FAIL %s: %s\n", what, qPrintable(barText()));
        };
        const QStringList left = copies();
        Form1->OfferRecovery();
        if (!QTest::qWaitFor([] { return Form1->NoticeBar->Current() == u"recovery"_s; }, 30000))
            return fail("no offer");
        const QString offered = barText();
        barButton(u"恢复"_s)->click();
        QTest::keyClick(Form1->RichEdit, Qt::Key_Return);
        typeText(Form1->RichEdit, SecondLine);
        // The text's own copy lands, and the restored one goes.
        if (!QTest::qWaitFor(
                    [&] {
                        const QStringList now = copies();
                        return now.size() == 3000 && now != left;
                    },
                    10000))
            return fail("no copy");
        if (Form1->NoticeBar->Current() == u"recovery-failed"_s)
            return fail("copy");
        const QList<ModalDriver::Box> boxes =
                driver.save(qEnvironmentVariable("PENLARK_RECOVERY_MANY"));
        if (!boxes.isEmpty())
            return fail(qPrintable(boxes.first().message));
        if (!QTest::qWaitFor([] { return copies().size() == 2999; }, 10000))
            return fail("copy stays after Save");
        if (!offered.contains(u"还有 2999 份"_s))
            return fail(qPrintable(u"offer: "_s + offered));
        std::puts("saved");
        std::fflush(stdout);
    });
    return Application->Run();
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("PENLARK_RECOVERY_TYPIST"))
        return runTypist(argc, argv);
    if (qEnvironmentVariableIsSet("PENLARK_RECOVERY_MANY"))
        return runMany(argc, argv);
    return runWindowSuite<tst_Recovery>(argc, argv);
}

#include "tst_recovery.moc"
