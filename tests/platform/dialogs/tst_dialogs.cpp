// SPDX-License-Identifier: MIT
// The file dialog: its types (the combo box shows each entry's name alone,
// opens on FilterIndex, and a confirmed choice becomes the next
// FilterIndex), and names in any bytes: listed readably, chosen by keyboard
// and returned byte for byte. A folder that does not answer (a hung network
// mount) leaves the dialog painting and answering keys.
#include "ByteNamedFolder.h"
#include "Call.h"
#include "DialogSettings.h"
#include "Dialogs.h"
#include "FileDialog.h"
#include "FileNames.h"
#include "FolderCalls.h"
#include "FolderCompleter.h"
#include "FolderModel.h"
#include "Leftovers.h"
#include "SettingsFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QCompleter>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Calls `step` with the file dialog once it is shown; the step must close it.
void whenShown(const std::function<void(FileDialog *)> &step)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (auto *dialog = qobject_cast<FileDialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            step(dialog);
        }
    });
    timer->start(10);
}

// Runs each step on the next modal window to show (the file dialog, then
// any box it opens), each from a timer of its own: a step that opens a box
// waits inside it for the next step.
void whenShownInTurn(QList<std::function<void(QWidget *)>> steps, QWidget *after = nullptr)
{
    if (steps.isEmpty())
        return;
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, steps, after]() mutable {
        QWidget *shown = QApplication::activeModalWidget();
        if (!shown || shown == after)
            return;
        timer->stop();
        timer->deleteLater();
        const auto step = steps.takeFirst();
        whenShownInTurn(steps, shown);
        step(shown);
    });
    timer->start(10);
}

const QString kFilter = u"text file (*.txt)|*.txt|all file (*.*)|*.*"_s;

// Folders and files named in UTF-8, GBK and neither, made at test time.
struct Fixture
{
    ByteNamedFolder folder;
    const QByteArray gbkFolder = filenames::strictGbk(u"资料"_s);
    const QByteArray gbkFile = filenames::strictGbk(u"读书笔记.txt"_s);
    const QByteArray utf8File = u"笔记.txt"_s.toUtf8();
    const QByteArray invalidFile = "a\xFF\xFE.txt";
    const QByteArray inGbkFolder = gbkFolder + '/' + u"内.txt"_s.toUtf8();

    Fixture()
    {
        folder.makeFolder(gbkFolder);
        for (const QByteArray &name : {gbkFile, utf8File, invalidFile, inGbkFolder})
            folder.write(name, "x\r\n");
        folder.write("noext", "x\r\n");
        folder.write(".hidden.txt", "x\r\n");
    }
    // Where a dialog opens: the folder, with no name proposed.
    QString start() const { return filenames::fromBytes(folder.path()) + u'/'; }
};

// Types `text` into `widget` a key at a time; QTest::keyClicks takes ASCII only.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QStringList shownNames(FileDialog *dialog)
{
    auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        names.append(view->model()->index(row, 0).data().toString());
    return names;
}

// Makes every file-system call the dialog makes under `slow` (the folder
// and anything in it) wait until open() is called: a network mount that
// hangs. Opened when it goes, unless left shut, which leaves its calls
// waiting for good, as a hung mount does when the program ends. A gate not
// left shut also opens by itself after 5 s, so that a dialog that waits on
// its GUI thread fails the checks in place of hanging the test.
class SlowFolder
{
public:
    explicit SlowFolder(const QByteArray &slow) : m_gate(std::make_shared<Gate>())
    {
        work::setHookForTests([gate = m_gate, slow = slow.toStdString()](const std::string &path) {
            if (path.compare(0, slow.size(), slow) != 0)
                return;
            std::unique_lock lock(gate->mutex);
            ++gate->waiting;
            const auto late = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!gate->open) {
                if (gate->forGood)
                    gate->opened.wait(lock);
                else if (gate->opened.wait_until(lock, late) == std::cv_status::timeout)
                    break;
            }
        });
    }
    ~SlowFolder()
    {
        work::setHookForTests({});
        const std::lock_guard lock(m_gate->mutex);
        if (!m_gate->forGood) {
            m_gate->open = true;
            m_gate->opened.notify_all();
        }
    }
    void open()
    {
        const std::lock_guard lock(m_gate->mutex);
        m_gate->open = true;
        m_gate->opened.notify_all();
    }
    void leaveShut()
    {
        const std::lock_guard lock(m_gate->mutex);
        m_gate->forGood = true;
    }
    // How many calls have reached the folder.
    int waiting() const
    {
        const std::lock_guard lock(m_gate->mutex);
        return m_gate->waiting;
    }

private:
    // Shared with the calls' threads, which may outlive this.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        bool forGood = false; // left shut
        int waiting = 0;
    };
    std::shared_ptr<Gate> m_gate;
};

// The longest wait between ticks of a 50 ms timer: how long the window
// could not paint.
class Ticks
{
public:
    Ticks()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = qMax(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 longest() const { return qMax(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace

class tst_Dialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void chosenTypeIsKept_data();
    void chosenTypeIsKept();
    void namesListed();
    void sorting_data();
    void sorting();
    void byKeyboard_data();
    void byKeyboard();
    void overwritePrompt_data();
    void overwritePrompt();
    void mustExist();
    void selectedFilesLookedUpOnACall_data();
    void selectedFilesLookedUpOnACall();
    void rowsInChinese();
    void completion();
    void oneReturnWithCompletionShowing_data();
    void oneReturnWithCompletionShowing();
    void completionReusesTheListing();
    void newFolder();
    void iconsFromNamesOnly();
    void slowFolderLeavesDialogAnswering_data();
    void slowFolderLeavesDialogAnswering();
    void listingOfFolderLeftIsDropped();
    void hungListingWakesNothing();
    void slowNameCanBeWaitedOnOrGivenUp_data();
    void slowNameCanBeWaitedOnOrGivenUp();
    void recentFoldersNeverWaitForTheDisk();
    void recentFoldersKeepTheRest();
    void iniLine_data();
    void iniLine();
    void settingsFileNotRegular_data();
    void settingsFileNotRegular();
    void bigFolderFillsInBatches();
    void renameNeverReplaces_data();
    void renameNeverReplaces();
    void quitWhileWaiting_data();
    void quitWhileWaiting();
    void threadsRefused();
    // Run by the two above in a child process of their own; skipped here.
    void inChildQuit_data();
    void inChildQuit();
    void inChildWithoutThreads();
    void killedRunsTidied();
    void inChildUsingSettings();

private:
    // The dialogs' settings, kept out of the user's own.
    QTemporaryDir m_settings;
};

void tst_Dialogs::initTestCase()
{
    QVERIFY(m_settings.isValid());
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_settings.path());
}

void tst_Dialogs::cleanupTestCase()
{
    dialogsettings::waitForWrites(); // before the folder they go to
}

void tst_Dialogs::chosenTypeIsKept_data()
{
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<int>("choice"); // a combo row, or -1 to leave it
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("expected");

    QTest::newRow("first, all files chosen → 2") << 1 << 1 << true << 2;
    QTest::newRow("second, text files chosen → 1") << 2 << 0 << true << 1;
    QTest::newRow("second, left → 2") << 2 << -1 << true << 2;
    QTest::newRow("first, all files chosen, cancelled → 1") << 1 << 1 << false << 1;
}

void tst_Dialogs::chosenTypeIsKept()
{
    QFETCH(int, filterIndex);
    QFETCH(int, choice);
    QFETCH(bool, confirm);
    QFETCH(int, expected);

    QTemporaryDir dir;
    TSaveDialog save;
    save.setProperty("Filter", u"text file (*.txt)|*.txt|all file (*.*)|*.*"_s);
    save.setProperty("FilterIndex", filterIndex);

    QStringList shown;
    int openedOn = -1;
    whenShown([&](FileDialog *dialog) {
        auto *types = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s);
        QVERIFY(types);
        for (int i = 0; i < types->count(); ++i)
            shown.append(types->itemText(i));
        openedOn = types->currentIndex();
        if (choice >= 0) {
            types->setCurrentIndex(choice);
            emit types->activated(choice);
        }
        dialog->findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(dir.filePath(u"a.txt"_s));
        if (confirm)
            dialog->accept();
        else
            dialog->reject();
    });
    QCOMPARE(save.Execute(), confirm);

    QCOMPARE(shown, (QStringList {u"text file (*.txt)"_s, u"all file (*.*)"_s}));
    QCOMPARE(openedOn, filterIndex - 1);
    QCOMPARE(save.property("FilterIndex").toInt(), expected);
}

// Each name reads as it should: UTF-8 as it is, GBK decoded and marked,
// other bytes as \xNN; folders first; the types and hidden files as chosen.
void tst_Dialogs::namesListed()
{
    const Fixture fixture;
    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", fixture.start());

    QStringList texts;
    QStringList all;
    QStringList hidden;
    QString gbkTip;
    QString utf8Tip;
    whenShown([&](FileDialog *dialog) {
        auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
        texts = shownNames(dialog);
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            if (index.data().toString().startsWith(u"读"_s))
                gbkTip = index.data(Qt::ToolTipRole).toString();
            if (index.data().toString().startsWith(u"笔"_s))
                utf8Tip = index.data(Qt::ToolTipRole).toString();
        }
        auto *types = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s);
        types->setCurrentIndex(1);
        all = shownNames(dialog);
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(view, Qt::Key_H, Qt::ControlModifier);
        hidden = shownNames(dialog);
        dialog->reject();
    });
    QVERIFY(!open.Execute());

    QCOMPARE(texts.value(0), u"资料 [GBK]"_s);
    texts.sort();
    QCOMPARE(texts,
             (QStringList {u"a\\xFF\\xFE.txt"_s, u"笔记.txt"_s, u"读书笔记.txt [GBK]"_s,
                           u"资料 [GBK]"_s}));
    QVERIFY(!gbkTip.isEmpty());
    QVERIFY(utf8Tip.isEmpty());
    QVERIFY(all.contains(u"noext"_s));
    QVERIFY(!all.contains(u".hidden.txt"_s));
    QVERIFY(hidden.contains(u".hidden.txt"_s));
}

void tst_Dialogs::sorting_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("name, folders first")
            << int(FolderModel::NameColumn) << Qt::AscendingOrder
            << QStringList {u"b"_s, u"a9.txt"_s, u"a10.txt"_s, u"c.txt"_s};
    QTest::newRow("size, largest first")
            << int(FolderModel::SizeColumn) << Qt::DescendingOrder
            << QStringList {u"c.txt"_s, u"a10.txt"_s, u"a9.txt"_s, u"b"_s};
}

// Names in natural order ("a9" before "a10"), folders first; sizes by value.
void tst_Dialogs::sorting()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, expected);

    // Natural order needs a language; the tests run in the "C" locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    const ByteNamedFolder folder;
    folder.makeFolder("b");
    folder.write("a9.txt", "12");
    folder.write("a10.txt", "123");
    folder.write("c.txt", "1234");
    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", filenames::fromBytes(folder.path()) + u'/');
    QStringList names;
    whenShown([&](FileDialog *dialog) {
        dialog->findChild<QTreeView *>(u"treeView"_s)->sortByColumn(column, order);
        names = shownNames(dialog);
        dialog->reject();
    });
    QVERIFY(!open.Execute());
    QCOMPARE(names, expected);
}

void tst_Dialogs::byKeyboard_data()
{
    // Steps: "type <text>" into the name field, "find <text>" typed in the
    // list, and the keys "return", "backspace" and "alt-left" in the list
    // ("return in name" in the name field).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("chosen"); // under the fixture folder

    const Fixture names;
    QTest::newRow("GBK name typed")
            << QStringList {u"type 读书笔记.txt"_s, u"return in name"_s} << names.gbkFile;
    QTest::newRow("path typed through a GBK folder")
            << QStringList {u"type 资料/内.txt"_s, u"return in name"_s} << names.inGbkFolder;
    QTest::newRow("GBK name found in the list")
            << QStringList {u"find 读"_s, u"return"_s} << names.gbkFile;
    QTest::newRow("name in neither found in the list")
            << QStringList {u"find a"_s, u"return"_s} << names.invalidFile;
    QTest::newRow("into a GBK folder and a file there")
            << QStringList {u"find 资"_s, u"return"_s, u"find 内"_s, u"return"_s}
            << names.inGbkFolder;
    QTest::newRow("in and back up with Backspace")
            << QStringList {u"find 资"_s, u"return"_s, u"backspace"_s, u"find 笔"_s, u"return"_s}
            << names.utf8File;
    QTest::newRow("in and back with Alt+Left")
            << QStringList {u"find 资"_s, u"return"_s, u"alt-left"_s, u"find 读"_s, u"return"_s}
            << names.gbkFile;
    QTest::newRow("name typed as it is listed")
            << QStringList {u"type a\\xFF\\xFE.txt"_s, u"return in name"_s} << names.invalidFile;
}

void tst_Dialogs::byKeyboard()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, chosen);

    const Fixture fixture;
    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", fixture.start());
    whenShown([&](FileDialog *dialog) {
        auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
        auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith(u"type "_s)) {
                edit->clear();
                typeText(edit, step.mid(5));
            } else if (step.startsWith(u"find "_s)) {
                view->setFocus();
                typeText(view, step.mid(5));
                QTest::qWait(10);
            } else if (step == u"return in name"_s) {
                QTest::keyClick(edit, Qt::Key_Return);
            } else if (step == u"return"_s) {
                QTest::keyClick(view, Qt::Key_Return);
            } else if (step == u"backspace"_s) {
                QTest::keyClick(view, Qt::Key_Backspace);
            } else if (step == u"alt-left"_s) {
                QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
            }
            // The list's search starts afresh after a pause.
            QTest::qWait(QApplication::keyboardInputInterval() + 50);
        }
        if (dialog->isVisible())
            dialog->reject();
    });
    QVERIFY(open.Execute());
    QCOMPARE(filenames::toBytes(open.FileName()), fixture.folder.path(chosen));
}

void tst_Dialogs::overwritePrompt_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("replaced") << true;
    QTest::newRow("kept") << false;
}

// Saving over a GBK-named file asks first, naming it as it reads.
void tst_Dialogs::overwritePrompt()
{
    QFETCH(bool, replace);

    const Fixture fixture;
    TSaveDialog save;
    save.setProperty("Filter", kFilter);
    save.setProperty("FileName", fixture.start());
    save.setProperty("Options", QVariant::fromValue(Vcl::TOpenOptions(Vcl::ofOverwritePrompt)));
    QString asked;
    whenShownInTurn({[](QWidget *dialog) {
                         auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
                         edit->setText(u"读书笔记.txt"_s);
                         QTest::keyClick(edit, Qt::Key_Return);
                         if (dialog->isVisible())
                             static_cast<QDialog *>(dialog)->reject();
                     },
                     [&](QWidget *window) {
                         auto *box = qobject_cast<QMessageBox *>(window);
                         QVERIFY(box);
                         asked = box->text();
                         box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                     }});
    QCOMPARE(save.Execute(), replace);
    QVERIFY(asked.contains(u"/读书笔记.txt"_s));
    if (replace)
        QCOMPARE(filenames::toBytes(save.FileName()), fixture.folder.path(fixture.gbkFile));
}

// With ofFileMustExist a missing name is refused and the dialog stays.
void tst_Dialogs::mustExist()
{
    const Fixture fixture;
    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", fixture.start());
    open.setProperty("Options", QVariant::fromValue(Vcl::TOpenOptions(Vcl::ofFileMustExist)));
    QString told;
    bool stayed = false;
    whenShownInTurn({[&](QWidget *dialog) {
                         auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
                         edit->setText(u"无此文件.txt"_s);
                         QTest::keyClick(edit, Qt::Key_Return);
                         stayed = dialog->isVisible();
                         edit->setText(u"读书笔记.txt"_s);
                         QTest::keyClick(edit, Qt::Key_Return);
                         if (dialog->isVisible())
                             static_cast<QDialog *>(dialog)->reject();
                     },
                     [&](QWidget *window) {
                         auto *box = qobject_cast<QMessageBox *>(window);
                         QVERIFY(box);
                         told = box->text();
                         box->accept();
                     }});
    QVERIFY(open.Execute());
    QVERIFY(stayed);
    QVERIFY(told.contains(u"无此文件.txt"_s));
    QCOMPARE(filenames::toBytes(open.FileName()), fixture.folder.path(fixture.gbkFile));
}

// Under a Chinese locale, with Qt's translations loaded as the program loads
// them, every column and header reads in Chinese: a folder's type too,
// which Qt's translations leave as "Folder".
void tst_Dialogs::rowsInChinese()
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    QTranslator qt;
    QVERIFY(qt.load(QLocale(QLocale::Chinese, QLocale::China), u"qtbase"_s, u"_"_s,
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&qt);
    const auto untranslate = qScopeGuard([&qt] { QCoreApplication::removeTranslator(&qt); });

    const Fixture fixture;
    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", fixture.start());
    QStringList headers;
    QHash<QString, QStringList> rows; // the name's column: the other three
    whenShown([&](FileDialog *dialog) {
        QAbstractItemModel *model = dialog->findChild<QTreeView *>(u"treeView"_s)->model();
        for (int column = 0; column < model->columnCount(); ++column)
            headers.append(model->headerData(column, Qt::Horizontal).toString());
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList texts;
            for (int column = 1; column < model->columnCount(); ++column)
                texts.append(model->index(row, column).data().toString());
            rows.insert(model->index(row, 0).data(FolderModel::ShownNameRole).toString(), texts);
        }
        dialog->reject();
    });
    QVERIFY(!open.Execute());

    const QRegularExpression latin(u"[A-Za-z]"_s);
    QCOMPARE(headers.size(), int(FolderModel::ColumnCount));
    for (const QString &header : std::as_const(headers))
        QVERIFY2(!header.isEmpty() && !header.contains(latin), qPrintable(header));
    QVERIFY2(rows.contains(u"资料"_s), qPrintable(rows.keys().join(u'\n')));
    QCOMPARE(rows.value(u"资料"_s).value(1), u"文件夹"_s);
    QCOMPARE(rows.value(u"资料"_s).value(0), QString());
    const QStringList file = rows.value(u"笔记.txt"_s);
    QCOMPARE(file.value(0), u"3 字节"_s);
    QCOMPARE(file.value(1), u"纯文本文档"_s);
    const QDateTime modified =
            QFileInfo(QString::fromUtf8(fixture.folder.path(fixture.utf8File))).lastModified();
    QCOMPARE(file.value(2),
             QLocale(QLocale::Chinese, QLocale::China)
                     .toString(QDateTime::fromSecsSinceEpoch(modified.toSecsSinceEpoch()),
                               QLocale::ShortFormat));
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        for (const QString &text : it.value())
            QVERIFY2(!text.contains(latin), qPrintable(it.key() + u": "_s + text));
    }
}

void tst_Dialogs::selectedFilesLookedUpOnACall_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected"); // under the fixture folder
    QTest::addColumn<bool>("hangs");          // the folder does not answer

    const Fixture names;
    QTest::newRow("GBK name") << u"读书笔记.txt"_s << names.gbkFile << false;
    QTest::newRow("through a GBK folder") << u"资料/内.txt"_s << names.inGbkFolder << false;
    QTest::newRow("missing folder") << u"无此/内.txt"_s << u"无此/内.txt"_s.toUtf8() << false;
    QTest::newRow("folder that hangs, as typed")
            << u"资料/内.txt"_s << u"资料/内.txt"_s.toUtf8() << true;
}

// The name the field stands for is looked up on a call, never on the GUI
// thread: a folder that hangs gives the name as typed after a moment.
void tst_Dialogs::selectedFilesLookedUpOnACall()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    QFETCH(bool, hangs);

    const Fixture fixture;
    std::optional<SlowFolder> hung;
    std::atomic<int> lookups {0};
    if (hangs) {
        hung.emplace(fixture.folder.path(u"资料"_s.toUtf8()));
    } else {
        work::setHookForTests(
                [&lookups, path = fixture.folder.path().toStdString()](const std::string &subject) {
                    if (subject.compare(0, path.size(), path) == 0)
                        ++lookups;
                });
    }
    const auto noHook = qScopeGuard([] { work::setHookForTests({}); });
    FileDialog dialog(FileDialog::Open);
    dialog.setDirectory(filenames::fromBytes(fixture.folder.path()));
    const int before = lookups;
    dialog.findChild<QLineEdit *>(u"fileNameEdit"_s)->setText(typed);
    QElapsedTimer clock;
    clock.start();
    const QStringList files = dialog.selectedFiles();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(files.size(), 1);
    QCOMPARE(filenames::toBytes(files.first()), fixture.folder.path(expected));
    if (hangs)
        QVERIFY(hung->waiting() > 0);
    else
        QCOMPARE(lookups - before, 1);
}

// Completion offers names as they read, in the folder typed so far.
void tst_Dialogs::completion()
{
    const Fixture fixture;
    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", fixture.start());
    QStringList here;
    QStringList inFolder;
    whenShown([&](FileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        auto *completer = edit->completer();
        const auto offered = [completer] {
            QStringList texts;
            QAbstractItemModel *model = completer->completionModel();
            for (int row = 0; row < model->rowCount(); ++row)
                texts.append(model->index(row, 0).data().toString());
            return texts;
        };
        edit->clear();
        typeText(edit, u"资"_s);
        here = offered();
        edit->clear();
        typeText(edit, u"资料/"_s);
        inFolder = offered();
        dialog->reject();
    });
    QVERIFY(!open.Execute());
    QCOMPARE(here, QStringList {u"资料"_s});
    QCOMPARE(inFolder, QStringList {u"资料/内.txt"_s});
}

void tst_Dialogs::oneReturnWithCompletionShowing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("downs"); // Down keys in the list before Return
    QTest::addColumn<QByteArray>("chosen");

    const Fixture names;
    QTest::newRow("typed name") << u"读书笔记.txt"_s << 0 << names.gbkFile;
    QTest::newRow("typed beginning of a name missing") << u"读"_s << 0 << QByteArray("读");
    QTest::newRow("completion highlighted") << u"笔"_s << 1 << names.utf8File;
    QTest::newRow("completion in a folder typed") << u"资料/"_s << 1 << names.inGbkFolder;
}

// With the completion list showing, one Return confirms the dialog with the
// name typed, or with the completion highlighted in the list. The keys go
// to the list, as they do when it shows.
void tst_Dialogs::oneReturnWithCompletionShowing()
{
    QFETCH(QString, typed);
    QFETCH(int, downs);
    QFETCH(QByteArray, chosen);

    const Fixture fixture;
    TSaveDialog save;
    save.setProperty("Filter", kFilter);
    save.setProperty("FileName", fixture.start());
    bool listShown = false;
    bool closedAfterOne = false;
    whenShown([&](FileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QAbstractItemView *list = edit->completer()->popup();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        edit->setFocus();
        edit->clear();
        typeText(edit, typed);
        QTRY_VERIFY(list->isVisible());
        listShown = true;
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        closedAfterOne = !dialog->isVisible();
        if (dialog->isVisible())
            dialog->reject();
    });
    QVERIFY(save.Execute());
    QVERIFY(listShown);
    QVERIFY(closedAfterOne);
    QCOMPARE(filenames::toBytes(save.FileName()), fixture.folder.path(chosen));
}

// Keys typed into the name field complete from the entries the dialog has
// listed, without listing the folder again; a change to the folder (a new
// folder made in it) is offered from then on.
void tst_Dialogs::completionReusesTheListing()
{
    const Fixture fixture;
    std::atomic<int> listings {0};
    work::setHookForTests(
            [&listings, path = fixture.folder.path().toStdString()](const std::string &subject) {
                if (subject == path)
                    ++listings;
            });
    const auto noHook = qScopeGuard([] { work::setHookForTests({}); });
    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", fixture.start());
    int before = -1;
    int whileTyping = -1;
    QStringList typed;
    QStringList afterNew;
    whenShown([&](FileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        const auto offered = [edit] {
            QStringList texts;
            QAbstractItemModel *model = edit->completer()->completionModel();
            for (int row = 0; row < model->rowCount(); ++row)
                texts.append(model->index(row, 0).data().toString());
            return texts;
        };
        before = listings;
        edit->clear();
        typeText(edit, u"笔记"_s);
        typed = offered();
        edit->clear();
        typeText(edit, u"no"_s);
        whileTyping = listings;
        dialog->findChild<QToolButton *>(u"newFolderButton"_s)->click();
        QTRY_VERIFY(!dialog->findChild<FolderModel *>()->isListing());
        edit->clear();
        typeText(edit, u"N"_s);
        afterNew = offered();
        dialog->reject();
    });
    QVERIFY(!open.Execute());
    QVERIFY(before > 0);
    QCOMPARE(whileTyping, before);
    QCOMPARE(typed, QStringList {u"笔记.txt"_s});
    QVERIFY2(afterNew.contains(QCoreApplication::translate("QFileDialog", "New Folder")),
             qPrintable(afterNew.join(u'\n')));
}

// A new folder is made in the listed folder and named in place.
void tst_Dialogs::newFolder()
{
    const ByteNamedFolder folder;
    folder.makeFolder(filenames::strictGbk(u"旧"_s));
    TSaveDialog save;
    save.setProperty("Filter", kFilter);
    save.setProperty("FileName", filenames::fromBytes(folder.path()) + u'/');
    QList<QByteArray> made;
    QList<QByteArray> renamed;
    bool refused = true;
    whenShown([&](FileDialog *dialog) {
        auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
        dialog->findChild<QToolButton *>(u"newFolderButton"_s)->click();
        made = folder.names();
        const QModelIndex current = view->currentIndex();
        QVERIFY(view->model()->setData(current, u"笔记本"_s));
        renamed = folder.names();
        // Not over another entry, GBK-named or not.
        refused = !view->model()->setData(view->currentIndex(), u"旧"_s)
                && !view->model()->setData(view->currentIndex(), u"a/b"_s);
        dialog->reject();
    });
    QVERIFY(!save.Execute());
    const QByteArray old = filenames::strictGbk(u"旧"_s);
    QCOMPARE(made,
             (QList<QByteArray> {QCoreApplication::translate("QFileDialog", "New Folder").toUtf8(),
                                 old}));
    QCOMPARE(renamed, (QList<QByteArray> {old, u"笔记本"_s.toUtf8()}));
    QVERIFY(refused);
}

// The dialogs' icons and types come from names and kinds, never from a
// file's first bytes: reading those on the GUI thread hangs the dialog on a
// file that never answers (/proc/kmsg, a hung network mount).
void tst_Dialogs::iconsFromNamesOnly()
{
    QTemporaryDir dir;
    // PNG's signature in a file whose name says nothing.
    const QString picture = dir.filePath(u"picture"_s);
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
    file.close();
    QFile notes(dir.filePath(u"notes.txt"_s));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.close();

    QString pictureType;
    QString textType;
    TOpenDialog open;
    open.setProperty("FileName", picture);
    whenShown([&](FileDialog *dialog) {
        auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
        const QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString name = model->index(row, FolderModel::NameColumn).data().toString();
            const QString type = model->index(row, FolderModel::TypeColumn).data().toString();
            if (name == u"picture")
                pictureType = type;
            else if (name == u"notes.txt")
                textType = type;
        }
        dialog->reject();
    });
    QVERIFY(!open.Execute());
    QVERIFY2(!pictureType.contains(u"PNG"_s, Qt::CaseInsensitive), qPrintable(pictureType));
    // The name still tells what it can.
    QCOMPARE(textType, QMimeDatabase().mimeTypeForName(u"text/plain"_s).comment());
}

// Entering a folder that does not answer shows it empty, with the dialog
// still painting and answering keys, and lists it when it answers; the
// completion's list comes the same way.
void tst_Dialogs::slowFolderLeavesDialogAnswering_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("opened in it") << u"start"_s;
    QTest::newRow("chosen in the list") << u"activate"_s;
    QTest::newRow("completion") << u"complete"_s;
}

void tst_Dialogs::slowFolderLeavesDialogAnswering()
{
    QFETCH(QString, how);
    const ByteNamedFolder folder;
    folder.makeFolder("slow");
    folder.write("slow/inside.txt", "x\r\n");
    folder.write("here.txt", "x\r\n");
    const QString slow = filenames::fromBytes(folder.path("slow"));
    SlowFolder hung(folder.path("slow"));

    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName",
                     how == u"start" ? slow + u'/' : filenames::fromBytes(folder.path()) + u'/');
    QString shownWhileHung = u"(not reached)"_s;
    QStringList listedWhileHung;
    QStringList offeredWhileHung;
    QStringList listedAfter;
    QStringList offeredAfter;
    bool busyWhileHung = false;
    bool busyAfter = true;
    qint64 longestWait = -1;
    whenShown([&](FileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
        const auto offered = [edit] {
            QStringList texts;
            QAbstractItemModel *model = edit->completer()->completionModel();
            for (int row = 0; row < model->rowCount(); ++row)
                texts.append(model->index(row, 0).data().toString());
            return texts;
        };
        const Ticks ticks;
        if (how == u"activate") {
            const QStringList names = shownNames(dialog);
            const QModelIndex index = view->model()->index(int(names.indexOf(u"slow"_s)), 0);
            view->setCurrentIndex(index);
            QTest::keyClick(view, Qt::Key_Return);
        } else if (how == u"complete") {
            edit->clear();
            typeText(edit, u"slow/"_s);
        }
        QTest::qWait(1500);
        shownWhileHung = dialog->directory();
        listedWhileHung = shownNames(dialog);
        offeredWhileHung = offered();
        busyWhileHung = view->viewport()->cursor().shape() == Qt::BusyCursor;
        longestWait = ticks.longest();
        hung.open();
        QTRY_VERIFY(!dialog->findChild<FolderModel *>()->isListing());
        if (how == u"complete")
            QTRY_VERIFY(!offered().isEmpty());
        listedAfter = shownNames(dialog);
        offeredAfter = offered();
        busyAfter = view->viewport()->cursor().shape() == Qt::BusyCursor;
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QVERIFY(!open.Execute());
    QVERIFY(hung.waiting() > 0);
    QVERIFY2(longestWait < 1000, qPrintable(QString::number(longestWait)));
    QVERIFY(!busyAfter);
    if (how == u"complete") {
        QCOMPARE(shownWhileHung, filenames::fromBytes(folder.path()));
        QCOMPARE(listedWhileHung, (QStringList {u"slow"_s, u"here.txt"_s}));
        QVERIFY(offeredWhileHung.isEmpty());
        QCOMPARE(offeredAfter, QStringList {u"slow/inside.txt"_s});
        return;
    }
    QCOMPARE(shownWhileHung, slow);
    QVERIFY(listedWhileHung.isEmpty());
    QVERIFY(busyWhileHung);
    QCOMPARE(listedAfter, QStringList {u"inside.txt"_s});
}

// A listing that arrives for a folder the dialog has since left changes
// nothing.
void tst_Dialogs::listingOfFolderLeftIsDropped()
{
    const ByteNamedFolder folder;
    folder.makeFolder("slow");
    folder.write("slow/inside.txt", "x\r\n");
    folder.write("here.txt", "x\r\n");
    SlowFolder hung(folder.path("slow"));

    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", filenames::fromBytes(folder.path()) + u'/');
    QString shown;
    QStringList listed;
    whenShown([&](FileDialog *dialog) {
        dialog->setDirectory(filenames::fromBytes(folder.path("slow")));
        QTest::keyClick(dialog->findChild<QTreeView *>(u"treeView"_s), Qt::Key_Backspace);
        hung.open();
        QTest::qWait(500);
        shown = dialog->directory();
        listed = shownNames(dialog);
        dialog->reject();
    });
    QVERIFY(!open.Execute());
    QCOMPARE(shown, filenames::fromBytes(folder.path()));
    QCOMPARE(listed, (QStringList {u"slow"_s, u"here.txt"_s}));
}

// Choosing a file in a folder that does not answer waits with the dialog
// painting and its controls off. The answer, when it comes, goes on as
// ever; Escape gives up the wait and leaves the dialog open as it was.
// A call given up on and never answered is left waiting as the test
// program ends, as on a mount that stays hung.
namespace {

// Counts the timer events delivered to `watched` or its children: the GUI
// thread's wake-ups on their own behalf. (A look after another call's wake
// comes as a queued call, and would come without them too.)
class WakeCount : public QObject
{
public:
    explicit WakeCount(QObject *watched) : m_watched(watched)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~WakeCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::Timer)
            return false;
        for (QObject *object = receiver; object; object = object->parent()) {
            if (object == m_watched) {
                ++m_count;
                break;
            }
        }
        return false;
    }

private:
    QObject *m_watched;
    int m_count = 0;
};

} // namespace

// A listing that hangs in the kernel costs no wake-ups: the model and the
// completion are told when entries come, and ask nothing meanwhile.
void tst_Dialogs::hungListingWakesNothing()
{
    const ByteNamedFolder folder;
    folder.makeFolder("slow");
    folder.write("slow/inside.txt", "x");
    SlowFolder hung(folder.path("slow"));
    QObject owner;
    auto *model = new FolderModel(&owner);
    auto *edit = new QLineEdit;
    const std::unique_ptr<QLineEdit> editOwner(edit);
    auto *completer = new FolderCompleter(edit, model);
    completer->setParent(&owner);
    QVERIFY(model->setFolder(filenames::fromBytes(folder.path("slow"))));
    QVERIFY(model->isListing());
    completer->update(filenames::fromBytes(folder.path("slow")) + u"/"_s);
    QTRY_COMPARE(hung.waiting(), 2);

    const WakeCount wakes(&owner);
    QTest::qWait(400);
    // A 20 ms poll would have woken twenty times.
    QCOMPARE(wakes.count(), 0);

    hung.open();
    QTRY_VERIFY(!model->isListing());
    QCOMPARE(model->rowCount(), 1);
}

void tst_Dialogs::slowNameCanBeWaitedOnOrGivenUp_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("givenUp");
    QTest::newRow("file, answered") << u"inside.txt"_s << false;
    QTest::newRow("folder, answered") << u"sub"_s << false;
    QTest::newRow("file, given up") << u"inside.txt"_s << true;
}

void tst_Dialogs::slowNameCanBeWaitedOnOrGivenUp()
{
    QFETCH(QString, typed);
    QFETCH(bool, givenUp);
    const ByteNamedFolder folder;
    folder.makeFolder("slow");
    folder.makeFolder("slow/sub");
    folder.write("slow/inside.txt", "x\r\n");
    folder.write("slow/sub/deep.txt", "x\r\n");
    const QString slow = filenames::fromBytes(folder.path("slow"));
    SlowFolder hung(folder.path("slow/" + typed.toUtf8()));
    if (givenUp)
        hung.leaveShut();

    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", slow + u'/');
    const QObject stillWaiting; // gone when the test is
    bool controlsOff = false;
    bool openAfter = false;
    bool controlsBack = false;
    QString textAfter;
    QString folderAfter;
    QStringList listedAfter;
    qint64 longestWait = -1;
    whenShown([&](FileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        edit->setText(typed);
        const Ticks ticks;
        QTimer::singleShot(1500, dialog, [&, dialog, edit] {
            controlsOff = !edit->isEnabled();
            longestWait = ticks.longest();
            if (!givenUp) {
                hung.open();
                return;
            }
            QTest::keyClick(dialog, Qt::Key_Escape);
            // Should Escape not end the wait, the answer ends it, so the
            // checks below fail in place of a hang.
            QTimer::singleShot(3000, &stillWaiting, [&hung] { hung.open(); });
        });
        QTest::keyClick(edit, Qt::Key_Return);
        if (!dialog->isVisible())
            return; // the file was chosen
        openAfter = true;
        controlsBack = edit->isEnabled();
        textAfter = edit->text();
        folderAfter = dialog->directory();
        listedAfter = shownNames(dialog);
        dialog->reject();
    });
    const bool chosen = open.Execute();
    QVERIFY(hung.waiting() > 0);
    QVERIFY(controlsOff);
    QVERIFY2(longestWait < 1000, qPrintable(QString::number(longestWait)));
    if (typed == u"inside.txt" && !givenUp) {
        QVERIFY(chosen);
        QCOMPARE(filenames::toBytes(open.FileName()), folder.path("slow/inside.txt"));
        return;
    }
    QVERIFY(!chosen);
    QVERIFY(openAfter);
    QVERIFY(controlsBack);
    if (givenUp) {
        // As it was before Enter.
        QCOMPARE(textAfter, typed);
        QCOMPARE(folderAfter, slow);
    } else {
        QCOMPARE(textAfter, QString());
        QCOMPARE(folderAfter, slow + u"/sub"_s);
        QCOMPARE(listedAfter, QStringList {u"deep.txt"_s});
    }
}

// Closing a dialog never waits for its recent folders to reach the disk.
// Here the settings file stays locked by another (as its sync on a busy disk
// would hold it): the dialog still closes at once, the next one opened
// meanwhile already offers the folder, and the settings hold it once the
// lock goes. The lock also goes by itself after 5 s, so that a dialog that
// waits for it on its GUI thread fails these checks in place of hanging.
void tst_Dialogs::recentFoldersNeverWaitForTheDisk()
{
    const Fixture fixture;
    const QString visited = filenames::fromBytes(fixture.folder.path(fixture.gbkFolder));
    dialogsettings::waitForWrites();
    QLockFile lock(m_settings.filePath(u"QtProject.conf.lock"_s));
    QVERIFY(lock.tryLock(0));
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread unlocker([&] {
        std::unique_lock held(mutex);
        ended.wait_for(held, std::chrono::seconds(5), [&] { return done; });
        lock.unlock();
    });
    const auto unlock = [&] {
        {
            std::lock_guard held(mutex);
            done = true;
        }
        ended.notify_all();
        if (unlocker.joinable())
            unlocker.join();
    };
    const auto unlocked = qScopeGuard(unlock);

    QElapsedTimer clock;
    qint64 closing = 0;
    qint64 opening = 0;
    QStringList offered;
    {
        FileDialog first(FileDialog::Open);
        first.setDirectory(visited);
        clock.start();
        first.done(QDialog::Rejected);
        closing = clock.elapsed();

        clock.start();
        FileDialog next(FileDialog::Open);
        opening = clock.elapsed();
        next.setDirectory(fixture.start());
        const auto *lookIn = next.findChild<QComboBox *>(u"lookInCombo"_s);
        for (int i = 0; i < lookIn->count(); ++i)
            offered.append(lookIn->itemData(i).toString());
        clock.start();
        next.done(QDialog::Rejected);
        closing = qMax(closing, clock.elapsed());
    }
    QVERIFY2(closing < 1000, qPrintable(u"closing took %1 ms"_s.arg(closing)));
    QVERIFY2(opening < 1000, qPrintable(u"opening took %1 ms"_s.arg(opening)));
    QVERIFY2(offered.contains(visited), qPrintable(offered.join(u'\n')));

    unlock();
    dialogsettings::waitForWrites();
    const QSettings written(m_settings.filePath(u"QtProject.conf"_s), QSettings::IniFormat);
    // Each folder's bytes percent-encoded, the last visited last.
    const auto url = [](const QByteArray &path) {
        return u"file://"_s + QString::fromLatin1(path.toPercentEncoding("/"));
    };
    const QStringList history = written.value(u"FileDialog/history"_s).toStringList();
    QVERIFY2(history.contains(url(fixture.folder.path(fixture.gbkFolder))),
             qPrintable(history.join(u'\n')));
    QCOMPARE(history.last(), url(fixture.folder.path()));
}

namespace {

// Set in a child process that runs one test function alone.
const char *const kChild = "PENLARK_DIALOGS_CHILD";

// Runs `function` of this program in a child process; its output when it
// fails.
QString failureInChild(const QString &function)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChild), u"1"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Under AddressSanitizer: the leak check at the end needs a thread of
    // its own, which a child at its thread limit cannot have.
    environment.insert(u"ASAN_OPTIONS"_s,
                       environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {function});
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        return u"the child did not end:\n"_s + QString::fromUtf8(child.readAll());
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
        || !output.contains(u"PASS   : tst_Dialogs::"_s))
        return u"exit code %1:\n"_s.arg(child.exitCode()) + output;
    return {};
}

// Moves the settings file aside for a test and puts it back after.
class SettingsAside
{
public:
    explicit SettingsAside(const QString &folder)
        : m_file(folder + u"/QtProject.conf"_s), m_kept(m_file + u".kept"_s)
    {
        dialogsettings::waitForWrites();
        QFile::remove(m_kept);
        QFile::rename(m_file, m_kept);
    }
    ~SettingsAside()
    {
        dialogsettings::waitForWrites();
        QFile::remove(m_file);
        QFile::rename(m_kept, m_file);
    }
    QString file() const { return m_file; }

private:
    QString m_file;
    QString m_kept;
};

} // namespace

// The history goes into the settings file as it is: the other programs'
// settings and the dialog's places stay as they were.
void tst_Dialogs::recentFoldersKeepTheRest()
{
    const SettingsAside aside(m_settings.path());
    {
        QSettings before(aside.file(), QSettings::IniFormat);
        before.setValue(u"Qt/filedialog"_s, u"kept, \"quoted\""_s);
        before.setValue(u"FileDialog/shortcuts"_s, QStringList {u"file:"_s, u"file:///srv"_s});
        before.setValue(u"FileDialog/history"_s, QStringList {u"file:///old"_s});
        before.setValue(u"FileDialog/qtVersion"_s, u"6.4.2"_s);
    }
    const Fixture fixture;
    {
        FileDialog dialog(FileDialog::Open);
        const auto *sidebar = dialog.findChild<QListWidget *>(u"sidebar"_s);
        QCOMPARE(sidebar->count(), 2);
        QCOMPARE(sidebar->item(1)->data(Qt::UserRole).toString(), u"/srv"_s);
        dialog.setDirectory(fixture.start());
        dialog.done(QDialog::Rejected);
    }
    dialogsettings::waitForWrites();
    const QSettings after(aside.file(), QSettings::IniFormat);
    QCOMPARE(after.value(u"Qt/filedialog"_s).toString(), u"kept, \"quoted\""_s);
    QCOMPARE(after.value(u"FileDialog/shortcuts"_s).toStringList(),
             (QStringList {u"file:"_s, u"file:///srv"_s}));
    QCOMPARE(after.value(u"FileDialog/qtVersion"_s).toString(), u"6.4.2"_s);
    const QStringList history = after.value(u"FileDialog/history"_s).toStringList();
    QCOMPARE(history.first(), u"file:///old"_s);
    QCOMPARE(history.last(),
             u"file://"_s + QString::fromLatin1(fixture.folder.path().toPercentEncoding("/")));
}

void tst_Dialogs::iniLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray line = "history=file:///new";
    QTest::newRow("empty") << QByteArray() << "[FileDialog]\n" + line + "\n";
    QTest::newRow("other sections only")
            << QByteArray("[Qt]\nstyle=x\n") << "[Qt]\nstyle=x\n\n[FileDialog]\n" + line + "\n";
    QTest::newRow("key replaced, the rest kept")
            << QByteArray("[FileDialog]\nhistory=file:///old\nshortcuts=file:\n\n[Qt]\nhistory=q\n")
            << "[FileDialog]\n" + line + "\nshortcuts=file:\n\n[Qt]\nhistory=q\n";
    QTest::newRow("key added at the section's end")
            << QByteArray("[FileDialog]\nhistoryX=1\nshortcuts=file:\n\n[Qt]\nstyle=x\n")
            << "[FileDialog]\nhistoryX=1\nshortcuts=file:\n" + line + "\n\n[Qt]\nstyle=x\n";
    QTest::newRow("a key written twice, once left")
            << QByteArray("[FileDialog]\nhistory = a\nhistory=b\n")
            << "[FileDialog]\n" + line + "\n";
}

// The history line goes into the settings as Qt's INI reader finds it,
// nothing else changed.
void tst_Dialogs::iniLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const std::string written = folders::withIniLine(before.toStdString(), "FileDialog", "history",
                                                     "history=file:///new");
    QCOMPARE(QByteArray::fromStdString(written), after);
}

void tst_Dialogs::settingsFileNotRegular_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("FIFO") << false;
    QTest::newRow("link to a FIFO") << true;
}

// A settings file that is not a regular file (here a FIFO no one writes
// to, whose open() would wait for a writer) is never opened: Open answers
// at once with Qt's default places and no history, closing it writes
// nothing there, and the FIFO stays. Should the dialog wait for the FIFO
// all the same, a writer comes after 5 s, so that the checks fail in
// place of a hang.
void tst_Dialogs::settingsFileNotRegular()
{
    QFETCH(bool, throughLink);
    const SettingsAside aside(m_settings.path());
    const QByteArray fifo = QFile::encodeName(m_settings.filePath(u"fifo"_s));
    QVERIFY(::mkfifo(throughLink ? fifo.constData() : QFile::encodeName(aside.file()).constData(),
                     0600)
            == 0);
    if (throughLink)
        QVERIFY(::symlink(fifo.constData(), QFile::encodeName(aside.file()).constData()) == 0);
    const auto removeFifo = qScopeGuard([&] { ::unlink(fifo.constData()); });
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread writer([&] {
        std::unique_lock held(mutex);
        if (!ended.wait_for(held, std::chrono::seconds(5), [&] { return done; })) {
            const int fd = ::open(QFile::encodeName(aside.file()).constData(), O_RDWR);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::close(fd);
        }
    });
    const auto stopWriter = qScopeGuard([&] {
        {
            std::lock_guard held(mutex);
            done = true;
        }
        ended.notify_all();
        writer.join();
    });

    const Fixture fixture;
    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", fixture.start());
    QElapsedTimer clock;
    qint64 shownAfter = -1;
    QStringList places;
    whenShown([&](FileDialog *dialog) {
        shownAfter = clock.elapsed();
        const auto *sidebar = dialog->findChild<QListWidget *>(u"sidebar"_s);
        for (int i = 0; i < sidebar->count(); ++i)
            places.append(sidebar->item(i)->data(Qt::UserRole).toString());
        dialog->reject();
    });
    clock.start();
    QVERIFY(!open.Execute());
    const qint64 closedAfter = clock.elapsed();
    dialogsettings::waitForWrites();
    const qint64 writtenAfter = clock.elapsed();
    QVERIFY2(shownAfter >= 0 && shownAfter < 1000, qPrintable(QString::number(shownAfter)));
    QVERIFY2(closedAfter < 1000, qPrintable(QString::number(closedAfter)));
    QVERIFY2(writtenAfter < 1000, qPrintable(QString::number(writtenAfter)));
    QCOMPARE(places, (QStringList {u"/"_s, QDir::homePath()}));
    struct stat st
    { };
    QVERIFY(::stat(QFile::encodeName(aside.file()).constData(), &st) == 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

// A folder of many entries fills the list a batch at a time, in order
// however the batches fall; a filter change and a sort keep it whole.
void tst_Dialogs::bigFolderFillsInBatches()
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    const ByteNamedFolder folder;
    constexpr int Count = 5000;
    for (int i = 1; i <= Count; ++i)
        folder.write("f" + QByteArray::number(i) + (i % 2 ? ".txt" : ".log"), "");
    folder.makeFolder("zz");
    FolderModel model;
    QSignalSpy listed(&model, &FolderModel::listed);
    QList<int> filled; // the rows after each change while the listing comes
    const auto count = [&] {
        if (listed.isEmpty())
            filled.append(model.rowCount());
    };
    QObject::connect(&model, &FolderModel::layoutChanged, count);
    QObject::connect(&model, &FolderModel::modelReset, count);
    QVERIFY(model.setFolder(filenames::fromBytes(folder.path())));
    QVERIFY(model.isListing());
    QTRY_COMPARE(listed.count(), 1);
    filled.removeAll(0);
    QVERIFY2(filled.size() > 1, qPrintable(QString::number(filled.size())));
    QCOMPARE(model.rowCount(), Count + 1);
    const auto names = [&model] {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown.append(model.index(row, 0).data(FolderModel::ShownNameRole).toString());
        return shown;
    };
    QStringList expected {u"zz"_s};
    for (int i = 1; i <= Count; ++i)
        expected.append(u"f%1%2"_s.arg(i).arg(i % 2 ? u".txt"_s : u".log"_s));
    QCOMPARE(names(), expected);

    model.setNameFilters({u"*.txt"_s});
    QStringList texts {u"zz"_s};
    for (int i = 1; i <= Count; i += 2)
        texts.append(u"f%1.txt"_s.arg(i));
    QCOMPARE(names(), texts);
    model.setNameFilters({u"F1?.TXT"_s, u"f2*.log"_s});
    const QStringList some = names();
    QCOMPARE(some.mid(0, 7),
             (QStringList {u"zz"_s, u"f2.log"_s, u"f11.txt"_s, u"f13.txt"_s, u"f15.txt"_s,
                           u"f17.txt"_s, u"f19.txt"_s}));
    QCOMPARE(some.size(), 1 + 5 + (1 + 5 + 50 + 500));

    model.setNameFilters({});
    model.sort(FolderModel::NameColumn, Qt::DescendingOrder);
    std::reverse(expected.begin(), expected.end());
    QCOMPARE(names(), expected);
    model.sort(FolderModel::TypeColumn, Qt::AscendingOrder);
    const QStringList byType = names();
    QCOMPARE(byType.size(), Count + 1);
    const auto typeOf = [&model](int row) {
        return model.index(row, FolderModel::TypeColumn).data().toString();
    };
    for (int row = 1; row < model.rowCount(); ++row)
        QVERIFY(QCollator().compare(typeOf(row - 1), typeOf(row)) <= 0);
}

void tst_Dialogs::renameNeverReplaces_data()
{
    QTest::addColumn<int>("fault"); // what the rename fails with; 0: a file appears first
    QTest::addColumn<bool>("told");
    QTest::newRow("a file appears between the check and the rename") << 0 << false;
    QTest::newRow("no RENAME_NOREPLACE (EINVAL)") << EINVAL << true;
    QTest::newRow("no renameat2 (ENOSYS)") << ENOSYS << true;
}

// The rename never takes the place of a file, even one that appears after
// the check that the name is free; a file system that cannot promise that
// gets no rename and a clear word.
void tst_Dialogs::renameNeverReplaces()
{
    QFETCH(int, fault);
    QFETCH(bool, told);
    const ByteNamedFolder folder;
    folder.write("old.txt", "old");
    folders::setFaultForTests([&](folders::Step step) {
        if (step == folders::Step::Rename && fault == 0)
            folder.write("new.txt", "theirs");
        return fault;
    });
    const auto noFault = qScopeGuard([] { folders::setFaultForTests({}); });
    FolderModel model;
    QSignalSpy failed(&model, &FolderModel::renameFailed);
    QVERIFY(model.setFolder(filenames::fromBytes(folder.path())));
    QTRY_VERIFY(!model.isListing());
    QVERIFY(!model.setData(model.index(model.rowOfName(u"old.txt"_s), 0), u"new.txt"_s));
    QCOMPARE(folder.read("old.txt"), QByteArray("old"));
    QCOMPARE(failed.count(), told ? 1 : 0);
    if (told) {
        QVERIFY(!QFile::exists(filenames::fromBytes(folder.path("new.txt"))));
        QVERIFY(failed.at(0).at(0).toString().contains(u"safely"_s));
    } else {
        QCOMPARE(folder.read("new.txt"), QByteArray("theirs"));
    }
    QCOMPARE(model.rowOfName(u"new.txt"_s), -1);
    QVERIFY(model.rowOfName(u"old.txt"_s) >= 0);

    folders::setFaultForTests({});
    QVERIFY(model.setData(model.index(model.rowOfName(u"old.txt"_s), 0), u"other.txt"_s));
    QCOMPARE(folder.read("other.txt"), QByteArray("old"));
}

void tst_Dialogs::quitWhileWaiting_data()
{
    QTest::addColumn<QString>("waiting");
    QTest::newRow("listing") << u"listing"_s;
    QTest::newRow("lookup") << u"lookup"_s;
}

// The application asked to end while the dialog waits for a folder that
// does not answer: the dialog ends at once, rejected, and nothing crashes.
// In a child process, whose end is the point.
void tst_Dialogs::quitWhileWaiting()
{
    QFETCH(QString, waiting);
    const QString failure = failureInChild(u"inChildQuit:"_s + waiting);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_Dialogs::inChildQuit_data()
{
    quitWhileWaiting_data();
}

void tst_Dialogs::inChildQuit()
{
    if (!qEnvironmentVariableIsSet(kChild))
        QSKIP("runs in a child process of its own");
    QFETCH(QString, waiting);
    const ByteNamedFolder folder;
    folder.makeFolder("slow");
    folder.write("slow/inside.txt", "x\r\n");
    SlowFolder hung(folder.path("slow"));
    hung.leaveShut();

    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    const QString start = filenames::fromBytes(folder.path("slow")) + u'/';
    open.setProperty("FileName", start);
    QElapsedTimer clock;
    bool listingWhenAsked = false;
    whenShown([&](FileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QTimer::singleShot(300, [&, dialog] {
            listingWhenAsked = dialog->findChild<FolderModel *>()->isListing();
            clock.start();
            QCoreApplication::exit(0);
        });
        if (waiting == u"lookup") {
            edit->setText(u"inside.txt"_s);
            QTest::keyClick(edit, Qt::Key_Return);
        }
    });
    QVERIFY(!open.Execute());
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(listingWhenAsked);
    QVERIFY(hung.waiting() > 0);
    QCOMPARE(open.FileName(), start);
}

// Where no thread can be made (the user's processes at their limit), the
// dialog's calls run in place: it lists, completes, looks names up, makes
// and renames folders as ever. In a child process, which leaves root for
// an unprivileged user whose limit holds.
void tst_Dialogs::threadsRefused()
{
    const QString failure = failureInChild(u"inChildWithoutThreads"_s);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_Dialogs::inChildWithoutThreads()
{
    if (!qEnvironmentVariableIsSet(kChild))
        QSKIP("runs in a child process of its own");
    // Nobody, with no more processes or threads than it has now; root's
    // settings folder goes first, as nobody could not remove it.
    QVERIFY(m_settings.remove());
    QVERIFY(::setgroups(0, nullptr) == 0);
    QVERIFY(::setresgid(65534, 65534, 65534) == 0);
    QVERIFY(::setresuid(65534, 65534, 65534) == 0);
    const rlimit none {1, 1};
    QVERIFY(::setrlimit(RLIMIT_NPROC, &none) == 0);
    pthread_t thread;
    const int made = ::pthread_create(
            &thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr);
    if (made == 0)
        ::pthread_join(thread, nullptr);
    QCOMPARE(made, EAGAIN);

    QTemporaryDir settings;
    QVERIFY(settings.isValid());
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settings.path());
    const Fixture fixture;
    TOpenDialog open;
    open.setProperty("Filter", kFilter);
    open.setProperty("FileName", fixture.start());
    QStringList listed;
    QStringList offered;
    QList<QByteArray> names;
    whenShown([&](FileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
        listed = shownNames(dialog);
        edit->clear();
        typeText(edit, u"资料/"_s);
        QAbstractItemModel *completions = edit->completer()->completionModel();
        for (int row = 0; row < completions->rowCount(); ++row)
            offered.append(completions->index(row, 0).data().toString());
        dialog->findChild<QToolButton *>(u"newFolderButton"_s)->click();
        QVERIFY(view->model()->setData(view->currentIndex(), u"新"_s));
        names = fixture.folder.names();
        edit->setText(u"读书笔记.txt"_s);
        QTest::keyClick(edit, Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject();
    });
    QVERIFY(open.Execute());
    QCOMPARE(filenames::toBytes(open.FileName()), fixture.folder.path(fixture.gbkFile));
    QVERIFY2(listed.contains(u"读书笔记.txt [GBK]"_s), qPrintable(listed.join(u'\n')));
    QCOMPARE(offered, QStringList {u"资料/内.txt"_s});
    QVERIFY(names.contains(u"新"_s.toUtf8()));
}

namespace {

const char *const kSettingsFolder = "PENLARK_DIALOGS_SETTINGS";

// A run of this program that has used the dialog's settings and lives on
// until killed.
class SettingsRun
{
public:
    SettingsRun(const QString &runtime, const QString &settings)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChild), u"1"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        environment.insert(QString::fromLatin1(kSettingsFolder), settings);
        m_child.setProcessEnvironment(environment);
        m_child.start(QCoreApplication::applicationFilePath(), {u"inChildUsingSettings"_s});
    }
    ~SettingsRun() { kill(); }
    // Whether the run has made its things and waits.
    bool ready()
    {
        while (!m_output.contains("READY") && m_child.waitForReadyRead(10000))
            m_output += m_child.readAllStandardOutput();
        return m_output.contains("READY");
    }
    qint64 pid() const { return m_child.processId(); }
    void kill()
    {
        if (m_child.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_child.processId()), SIGKILL);
        m_child.waitForFinished();
    }

private:
    QProcess m_child;
    QByteArray m_output;
};

QStringList entriesOf(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                               | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// What a killed run left of the dialog's settings (its private folder, a
// settings write's temporary file and its lock) is tidied by the next run;
// a live run's things, another user's, links and names this program does
// not make stay. The runs are children of this test, killed with SIGKILL.
void tst_Dialogs::killedRunsTidied()
{
    QTemporaryDir runtime;
    QTemporaryDir settings;
    QVERIFY(runtime.isValid() && settings.isValid());
    SettingsRun killed(runtime.path(), settings.path());
    QVERIFY(killed.ready());
    SettingsRun live(runtime.path(), settings.path());
    QVERIFY(live.ready());
    const QString killedPid = QString::number(killed.pid());
    const QString livePid = QString::number(live.pid());
    killed.kill();

    const auto runFolder = [&runtime](const QString &pid) {
        const QStringList found = QDir(runtime.path())
                                          .entryList({u"penlark-settings-"_s + pid + u"-??????"_s},
                                                     QDir::Dirs | QDir::Hidden);
        return found.size() == 1 ? found.first() : QString();
    };
    const QString killedFolder = runFolder(killedPid);
    const QString liveFolder = runFolder(livePid);
    QVERIFY2(!killedFolder.isEmpty(), qPrintable(entriesOf(runtime.path()).join(u' ')));
    QVERIFY(!liveFolder.isEmpty());

    // What a kill in the middle of a settings write leaves, as the write
    // names it; and the same for the live run, whose write is under way.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QString conf = settings.filePath(u"QtProject.conf"_s);
    write(conf + u".penlark-"_s + killedPid + u"-Ab12Cd"_s, "[FileDialog]\n");
    write(conf + u".lock"_s,
          killedPid.toLatin1() + "\ntst_dialogs\n" + QSysInfo::machineHostName().toLatin1() + "\n");
    write(conf + u".penlark-"_s + livePid + u"-Xy34Zw"_s, "[FileDialog]\n");
    // Not to be touched: another user's folder and file, links, an earlier
    // Penlark's folder while a run lives, and names this program never makes.
    const QString foreign = runtime.filePath(u"penlark-settings-"_s + killedPid + u"-Fo1234"_s);
    QVERIFY(QDir().mkdir(foreign));
    QVERIFY(::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0);
    const QString foreignTemporary = conf + u".penlark-"_s + killedPid + u"-Fo5678"_s;
    write(foreignTemporary, "x");
    QVERIFY(::chown(QFile::encodeName(foreignTemporary).constData(), 65534, 65534) == 0);
    QTemporaryDir pointed;
    write(pointed.filePath(u"copy-1.conf"_s), "x");
    QVERIFY(QFile::link(pointed.path(),
                        runtime.filePath(u"penlark-settings-"_s + killedPid + u"-Ln1234"_s)));
    QVERIFY(QFile::link(pointed.filePath(u"copy-1.conf"_s),
                        conf + u".penlark-"_s + killedPid + u"-Ln5678"_s));
    QVERIFY(QDir().mkdir(runtime.filePath(u"penlark-settings-Old123"_s)));
    QVERIFY(QDir().mkdir(runtime.filePath(u"penlark-settings-mine"_s)));
    write(conf + u".Qt1234"_s, "x");

    const QStringList before = entriesOf(runtime.path()) + entriesOf(settings.path());
    folders::tidyLeftovers(QFile::encodeName(runtime.path()).toStdString(),
                           QFile::encodeName(conf).toStdString());
    QStringList gone = before;
    for (const QString &left : entriesOf(runtime.path()) + entriesOf(settings.path()))
        gone.removeOne(left);
    gone.sort();
    QStringList expected {killedFolder, u"QtProject.conf.lock"_s,
                          u"QtProject.conf.penlark-"_s + killedPid + u"-Ab12Cd"_s};
    expected.sort();
    QCOMPARE(gone, expected);
    QVERIFY(QFile::exists(pointed.filePath(u"copy-1.conf"_s)));

    // Once the live run is killed too, its things go. (The earlier
    // Penlark's folder goes only while no other run of this program lives
    // on the machine, which another build's tests may be.)
    live.kill();
    folders::tidyLeftovers(QFile::encodeName(runtime.path()).toStdString(),
                           QFile::encodeName(conf).toStdString());
    QVERIFY(!QFileInfo::exists(runtime.filePath(liveFolder)));
    QVERIFY(!QFileInfo::exists(conf + u".penlark-"_s + livePid + u"-Xy34Zw"_s));
    QVERIFY(QFileInfo::exists(foreign));
    QVERIFY(QFileInfo::exists(foreignTemporary));
    QVERIFY(QFileInfo::exists(runtime.filePath(u"penlark-settings-mine"_s)));
}

void tst_Dialogs::inChildUsingSettings()
{
    if (!qEnvironmentVariableIsSet(kChild))
        QSKIP("runs in a child process of its own");
    const QString folder = qEnvironmentVariable(kSettingsFolder);
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder);
    dialogsettings::writeHistory({u"file:///tmp"_s});
    dialogsettings::waitForWrites();
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

QTEST_MAIN(tst_Dialogs)
#include "tst_dialogs.moc"
