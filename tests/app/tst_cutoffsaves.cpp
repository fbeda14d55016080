// SPDX-License-Identifier: MIT
// A save cut off in an earlier run, as the next start finds it: a torn file
// is offered in the notice bar, in Chinese, with its old text put back
// exactly or the file kept as it is; a whole one is tidied without a word;
// the file work runs off the GUI thread.
#include "AppTestMain.h"
#include "CutOffSaves.h"
#include "FileContents.h"
#include "FileIo.h"
#include "FileSaver.h"
#include "NoticeLines.h"
#include "NoticeText.h"
#include "SaveJournal.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using fileio::Step;

namespace {

const QByteArray OldText = [] {
    QByteArray bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += QByteArray(98, char('a' + i % 20)) + "\r\n";
    return bytes;
}();
const QByteArray NewText = QByteArray(OldText).toUpper().left(150000);

// Saves `bytes` over `path` in a child process killed at the nth call of `step`.
bool killedSaving(const QString &path, const QByteArray &bytes, Step step, int nth)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        fileio::setFault([=, calls = 0](Step now) mutable {
            if (now == step && ++calls == nth)
                ::kill(::getpid(), SIGKILL);
            return 0;
        });
        try {
            FileSaver(QFile::encodeName(path).toStdString())
                    .save(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        } catch (...) { }
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

QPushButton *action(int index)
{
    return Form1->NoticeBar->findChild<QPushButton *>(u"noticeAction%1"_s.arg(index));
}

QString noticeText()
{
    const auto *label = Form1->NoticeBar->findChild<QLabel *>(u"noticeText"_s);
    return label ? label->text() : QString();
}

} // namespace

class tst_CutOffSaves : public WindowTest
{
    Q_OBJECT

private slots:
    void torn_data();
    void torn();
    void whole();
    void sharedBar();
    void setAside();
    void restoreRefused();

protected:
    void prepare() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_state = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid() && m_state->isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
        m_path = m_dir->filePath(u"笔记.txt"_s);
        writeAll(m_path, OldText);
        QCOMPARE(::link(QFile::encodeName(m_path).constData(),
                        QFile::encodeName(m_dir->filePath(u"link.txt"_s)).constData()),
                 0);
    }

private:
    QStringList names() const
    {
        return QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QStringList notes() const
    {
        return QDir(m_state->path() + u"/penlark"_s)
                .entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_state;
    QString m_path;
};

void tst_CutOffSaves::torn_data()
{
    QTest::addColumn<QString>("choice"); // "restore", "keep", "close"
    QTest::newRow("恢复: the old bytes back") << u"restore"_s;
    QTest::newRow("keep the file as it is") << u"keep"_s;
    QTest::newRow("closed: offered again at the next start") << u"close"_s;
}

void tst_CutOffSaves::torn()
{
    QFETCH(QString, choice);
    QVERIFY(killedSaving(m_path, NewText, Step::Write, 2));
    const QByteArray torn = readAll(m_path);
    QVERIFY(torn != OldText && torn != NewText);
    const QStringList before = names();
    QCOMPARE(before.size(), 2); // the file and its link; the old bytes are in the save journal
    QCOMPARE(notes().size(), 1);

    // The thread of every system call the recovery makes.
    std::mutex mutex;
    QList<std::thread::id> threads;
    fileio::setFault([&](Step) {
        const std::lock_guard lock(mutex);
        threads.append(std::this_thread::get_id());
        return 0;
    });
    const auto unhook = qScopeGuard([] { fileio::setFault({}); });

    OfferCutOffSaves(Form1->NoticeBar);
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"cut-off-save"_s);
    QVERIFY(Form1->NoticeBar->isVisible());
    QVERIFY2(noticeText().contains(QFileInfo(m_path).fileName()), qPrintable(noticeText()));
    QVERIFY(noticeText().contains(u"中断"_s));
    QVERIFY(noticeText().contains(u"原来的内容"_s));
    QVERIFY(action(0) && action(1));
    QVERIFY(action(0)->text().contains(u"恢复"_s));
    QVERIFY(!action(1)->text().contains(u"恢复"_s));
    // At the window's default width, lines break as sentences, and in the
    // paths only after a "/".
    const auto *label = Form1->NoticeBar->findChild<TNoticeText *>(u"noticeText"_s);
    QTRY_VERIFY(label->width() > Form1->NoticeBar->width() / 3);
    const QString bad = badBreaks(label->text(), label->Lines(), {m_path});
    QVERIFY2(bad.isEmpty(), qPrintable(bad));
    QVERIFY(label->LinesWidth() <= label->contentsRect().width());

    if (choice == u"restore"_s) {
        action(0)->click();
        QTRY_COMPARE(notes(), QStringList());
        QVERIFY(readAll(m_path) == OldText);
        QVERIFY(readAll(m_dir->filePath(u"link.txt"_s)) == OldText);
        QCOMPARE(names(), QStringList({u"link.txt"_s, u"笔记.txt"_s}));
        QTRY_VERIFY(noticeText().contains(u"已恢复"_s));
        // The result goes at the next edit.
        Form1->RichEdit->SetFocus();
        QTest::keyClick(Form1->RichEdit, Qt::Key_A);
        QVERIFY(!Form1->NoticeBar->isVisible());
    } else if (choice == u"keep"_s) {
        action(1)->click();
        QTRY_COMPARE(notes(), QStringList());
        QVERIFY(readAll(m_path) == torn);
        QCOMPARE(names(), QStringList({u"link.txt"_s, u"笔记.txt"_s}));
        QVERIFY(!Form1->NoticeBar->isVisible());
    } else {
        Form1->NoticeBar->findChild<QPushButton *>(u"noticeClose"_s)->click();
        QVERIFY(!Form1->NoticeBar->isVisible());
        QCOMPARE(names(), before);
        QCOMPARE(notes().size(), 1);
        OfferCutOffSaves(Form1->NoticeBar);
        QTRY_COMPARE(Form1->NoticeBar->Current(), u"cut-off-save"_s);
        QVERIFY(readAll(m_path) == torn);
    }
    const std::lock_guard lock(mutex);
    QVERIFY(!threads.isEmpty());
    QVERIFY(!threads.contains(std::this_thread::get_id()));
}

// Killed where the file is whole, the save's leftovers go and nothing is said.
void tst_CutOffSaves::whole()
{
    // At the state folder's sync: the journal has its name, the file is old.
    QVERIFY(killedSaving(m_path, NewText, Step::SyncState, 2));
    QVERIFY(readAll(m_path) == OldText);
    QCOMPARE(notes().size(), 1);
    OfferCutOffSaves(Form1->NoticeBar);
    QTRY_COMPARE(notes(), QStringList());
    QCOMPARE(names(), QStringList({u"link.txt"_s, u"笔记.txt"_s}));
    QTest::qWait(100);
    QVERIFY(!Form1->NoticeBar->isVisible());
}

// A journal that cannot be followed is set aside, and the bar says so,
// naming the journal that holds the old bytes.
void tst_CutOffSaves::setAside()
{
    QVERIFY(killedSaving(m_path, NewText, Step::Write, 2));
    const QString journal = m_state->path() + u"/penlark/"_s + notes().front();
    const QByteArray bytes = readAll(journal);
    // Another file's birth: the note is sound, but not of this file.
    std::optional<SaveNote> note =
            SaveNote::parseFile(bytes.mid(OldText.size()).toStdString(), OldText.size());
    QVERIFY(note);
    note->bornNanoseconds += 1;
    writeAll(journal, OldText + QByteArray::fromStdString(note->text()));
    OfferCutOffSaves(Form1->NoticeBar);
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"cut-off-save-set-aside"_s);
    QVERIFY2(noticeText().contains(u"无法核对"_s), qPrintable(noticeText()));
    QVERIFY2(noticeText().contains(QFileInfo(journal).fileName() + u".set-aside"_s),
             qPrintable(noticeText()));
    QVERIFY(noticeText().contains(u"原来的内容"_s));
    QCOMPARE(notes(), QStringList {QFileInfo(journal).fileName() + u".set-aside"_s});
}

// Putting the old bytes back is refused: the message says the file could
// not be written, not read, and that the old bytes are still kept.
void tst_CutOffSaves::restoreRefused()
{
    QVERIFY(killedSaving(m_path, NewText, Step::Write, 2));
    const QByteArray torn = readAll(m_path);
    fileio::setFault([](Step step) { return step == Step::Restore ? EACCES : 0; });
    const auto unhook = qScopeGuard([] { fileio::setFault({}); });
    OfferCutOffSaves(Form1->NoticeBar);
    QTRY_COMPARE(Form1->NoticeBar->Current(), u"cut-off-save"_s);
    action(0)->click();
    QTRY_VERIFY(noticeText().contains(u"没能恢复"_s));
    QVERIFY2(noticeText().contains(u"没有权限写入"_s), qPrintable(noticeText()));
    QVERIFY2(!noticeText().contains(u"读取"_s), qPrintable(noticeText()));
    QVERIFY(noticeText().contains(u"原来的内容仍另存在"_s));
    QVERIFY(readAll(m_path) == torn);
    QCOMPARE(notes().size(), 1);
}

// The bar is shared: the offer shows at once over an older notice, waits
// behind a newer one and comes back the moment that one is closed, with no
// timer to wait for; the older notice comes back once it is answered.
void tst_CutOffSaves::sharedBar()
{
    QVERIFY(killedSaving(m_path, NewText, Step::Write, 2));
    TNoticeBar *bar = Form1->NoticeBar;
    auto close = [bar] { bar->findChild<QPushButton *>(u"noticeClose"_s)->click(); };
    bar->ShowNotice(u"other"_s, u"另一个提示"_s, {});
    OfferCutOffSaves(bar);
    QTRY_COMPARE(bar->Current(), u"cut-off-save"_s);
    QVERIFY(bar->Holds(u"other"_s));
    bar->ShowNotice(u"later"_s, u"后来的提示"_s, {});
    QCOMPARE(bar->Current(), u"later"_s);
    close();
    QCOMPARE(bar->Current(), u"cut-off-save"_s);
    QVERIFY(noticeText().contains(u"中断"_s));
    action(0)->click();
    QTRY_COMPARE(notes(), QStringList());
    QVERIFY(readAll(m_path) == OldText);
    QTRY_VERIFY(noticeText().contains(u"已恢复"_s));
    close();
    QCOMPARE(bar->Current(), u"other"_s);
    close();
    QVERIFY(!bar->isVisible());
}

PENLARK_WINDOW_TEST_MAIN(tst_CutOffSaves)
#include "tst_cutoffsaves.moc"
