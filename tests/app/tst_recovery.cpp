// SPDX-License-Identifier: MIT
// Nothing typed is lost: the unsaved text's copy outlives a kill and the
// window's close, and the next start offers it through the notice bar.
#include "AppTestMain.h"
#include "FileContents.h"
#include "FileIo.h"
#include "GbkText.h"
#include "ModalDriver.h"

#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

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

// The windows as a new start makes them, on the same state folder.
void restart()
{
    delete Form2;
    delete Form1;
    Form2 = nullptr;
    Form1 = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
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
    void invalidGbkBytesComeBack();
    void writeFailuresDisturbNothing_data();
    void writeFailuresDisturbNothing();
    void damagedCopies();
    void offTurnsCopiesOff();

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

// Bytes no GBK character has, from an Open, come back as they were.
void tst_Recovery::invalidGbkBytesComeBack()
{
    const QByteArray odd = "\x81\x20\xff ab\xd6\xd0\r\n\x80\xfe\r\n";
    const QString file = m_dir.filePath(u"odd.txt"_s);
    writeAll(file, odd);
    Form1->RichEdit->setPlainText(u"x"_s);
    Application->Dispatch([&] { Form1->OpenNamedFile(file); });
    QTRY_COMPARE_WITH_TIMEOUT(copies().size(), 1, 5000);
    m_driver.run([] { Form1->close(); });

    restart();
    Form1->OfferRecovery();
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    QVERIFY2(barText().contains(m_dir.filePath(u"odd.txt"_s)), qPrintable(barText()));
    barButton(u"恢复"_s)->click();
    const QString path = m_dir.filePath(u"again.txt"_s);
    QCOMPARE(m_driver.save(path).size(), 0);
    QCOMPARE(readAll(path), QByteArray("x\r\n") + odd);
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
    QCOMPARE(Form1->NoticeBar->Current(), u"recovery"_s);
    QVERIFY2(barText().contains(u"损坏"_s), qPrintable(barText()));
    barButton(u"恢复"_s)->click();
    QCOMPARE(Form1->RichEdit->Text(), Typed);
}

// PENLARK_NO_RECOVERY: nothing is written.
void tst_Recovery::offTurnsCopiesOff()
{
    qputenv("PENLARK_NO_RECOVERY", "1");
    const auto on = qScopeGuard([] { qunsetenv("PENLARK_NO_RECOVERY"); });
    restart();
    type(Form1->RichEdit);
    QTest::qWait(2500);
    m_driver.run([] { Form1->close(); });
    QCOMPARE(copies(), QStringList());
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("PENLARK_RECOVERY_TYPIST"))
        return runTypist(argc, argv);
    return runWindowSuite<tst_Recovery>(argc, argv);
}

#include "tst_recovery.moc"
