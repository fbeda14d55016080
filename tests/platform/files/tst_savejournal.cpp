// SPDX-License-Identifier: MIT
// A save cut off at every system call it makes, and killed from outside:
// the file holds its old bytes or its new ones, or, written in place, the
// save journal holds the old bytes; the next start's recovery puts them back
// byte for byte and removes exactly the names the save's note lists. Notes
// that are damaged or name anything else are set aside, touching nothing.
#include "ContentHash.h"
#include "FileContents.h"
#include "FileIo.h"
#include "FileSaver.h"
#include "SaveJournal.h"
#include "StateFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using fileio::Step;

namespace {

// The nth call of a step, counted from 1.
struct StepCall
{
    Step step;
    int nth;
};

} // namespace

Q_DECLARE_METATYPE(StepCall)
Q_DECLARE_METATYPE(QList<StepCall>)

namespace {

const uid_t Nobody = 65534;
const gid_t NoGroup = 65534;

const char *stepName(Step step)
{
    static const char *const names[] = {
            "Open",      "CreateNew",   "Write",         "ReadOld",    "SyncFile",
            "Truncate",  "CopyOwner",   "CopyAttribute", "CopyMode",   "LinkNew",
            "CloseNew",  "Replace",     "SyncFolder",    "Restore",    "CopyFlags",
            "KeepOld",   "Read",        "OpenState",     "WriteState", "SyncState",
            "NameState", "RemoveState", "SyncKept",      "RemoveKept", "ReadCheck"};
    return names[int(step)];
}

// Lines of `width` bytes ended by CR LF, each line told apart by its letter.
QByteArray lines(int count, int width, char first)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray(width, char(first + i % 20)) + "\r\n";
    return bytes;
}

// The old text and the new one differ from the first byte on, and the new
// one is shorter and takes three chunks: written in place, it is torn from
// the first chunk until the truncate.
const QByteArray OldText = lines(2000, 98, 'a');
const QByteArray NewText = lines(1500, 98, 'A');

// Saves as the program does; the error's errno, or 0.
int save(const QString &path, const QByteArray &bytes)
{
    try {
        FileSaver saver(QFile::encodeName(path).toStdString());
        saver.save(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        return 0;
    } catch (const std::system_error &e) {
        return e.code().value();
    }
}

// Runs `action` in a child process while `fault` decides about every step;
// how the child ended: its exit code, or minus the signal that killed it.
int inChild(const fileio::Fault &fault, const std::function<void()> &action)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        fileio::setFault(fault);
        action();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1000;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// A fault that kills the process at the nth call of a step, as a crash or
// a kill from outside would stop it there.
fileio::Fault killAt(StepCall at)
{
    return [at, calls = 0](Step step) mutable {
        if (step == at.step && ++calls == at.nth)
            ::kill(::getpid(), SIGKILL);
        return 0;
    };
}

// Every name in a folder with its bytes: what recovery must leave as it is.
QMap<QString, QByteArray> contentsOf(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden
                                                             | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        contents.insert(entry.fileName(),
                        entry.isSymLink()       ? "-> " + QFile::encodeName(entry.symLinkTarget())
                                : entry.isDir() ? QByteArray("<folder>")
                                                : readAll(entry.filePath()));
    return contents;
}

mode_t modeOf(const QString &path)
{
    struct stat st
    { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whether a copy beside the file holds `bytes`, or a journal in the state
// folder begins with them, its note after them.
bool isCopyOf(const QString &folder, const QByteArray &bytes)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        const QByteArray held = readAll(entry.filePath());
        if (entry.fileName().contains(u".penlark-old-"_s) && held == bytes)
            return true;
        if (entry.fileName().startsWith(u"save-"_s) && held.startsWith(bytes)
            && SaveNote::parseFile(held.mid(bytes.size()).toStdString(),
                                   std::uint64_t(bytes.size())))
            return true;
    }
    return false;
}

// The order of every step call a save makes on `way` ("replace", "in place").
QList<StepCall> callsOfSave(const QString &way)
{
    QTemporaryDir folder, state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const QString path = folder.filePath(u"a.txt"_s);
    writeAll(path, OldText);
    if (way == u"in place"_s)
        ::link(QFile::encodeName(path).constData(),
               QFile::encodeName(folder.filePath(u"b.txt"_s)).constData());
    QList<StepCall> calls;
    int counts[64] {};
    fileio::setFault([&](Step step) {
        calls.append({step, ++counts[int(step)]});
        return 0;
    });
    save(path, NewText);
    fileio::setFault({});
    return calls;
}

} // namespace

class tst_SaveJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cutOff_data();
    void cutOff();
    void powerCut_data();
    void powerCut();
    void killedFromOutside_data();
    void killedFromOutside();
    void restoreCutOff_data();
    void restoreCutOff();
    void keep();
    void changedSince();
    void copyBeside_data();
    void copyBeside();
    void notes_data();
    void notes();
    void heldNote();
    void mountAway();
    void foreignTemp_data();
    void foreignTemp();
    void stateFolder_data();
    void stateFolder();
    void writeFile();
    void hash_data();
    void hash();

private:
    // Writes the old file, a hard link to it when `inPlace`, and names of
    // the save's own patterns that no note lists.
    void prepare(bool inPlace);
    // Cuts a save in place off after its first chunk: a torn file.
    void tear();
    // The checks after a save was cut off, then the next start's recovery.
    void recoverAndCheck(bool inPlace);
    QString statePath() const { return m_state->path() + u"/penlark"_s; }
    QStringList stateFiles() const
    {
        return QDir(statePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_state;
    QString m_folder;
    QString m_path;
    QMap<QString, QByteArray> m_before; // the folder before the save, the file's bytes excepted
};

void tst_SaveJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_state = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid() && m_state->isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
    m_folder = m_dir->path();
    m_path = m_folder + u"/a.txt"_s;
}

void tst_SaveJournal::prepare(bool inPlace)
{
    writeAll(m_path, OldText);
    if (inPlace)
        QCOMPARE(::link(QFile::encodeName(m_path).constData(),
                        QFile::encodeName(m_folder + u"/b.txt"_s).constData()),
                 0);
    // Shaped as what a save leaves, but listed by no note.
    writeAll(m_folder + u"/.penlark-save-zzzzzzzz"_s, "not ours\n");
    writeAll(m_folder + u"/a.txt.penlark-old-zzzzzzzz"_s, "not ours either\n");
    m_before = contentsOf(m_folder);
    m_before.remove(u"a.txt"_s);
    m_before.remove(u"b.txt"_s);
}

void tst_SaveJournal::recoverAndCheck(bool inPlace)
{
    const QByteArray now = readAll(m_path);
    const bool whole = now == OldText || now == NewText;
    // Torn only in place, and then with the old bytes kept whole.
    QVERIFY2(whole || (inPlace && (isCopyOf(m_folder, OldText) || isCopyOf(statePath(), OldText))),
             "the file is torn and no copy holds its old bytes");

    const savejournal::Found found = savejournal::recover();
    QCOMPARE(found.setAside, std::vector<std::string>());
    QCOMPARE(found.torn.size(), std::size_t(whole ? 0 : 1));
    if (!whole) {
        const savejournal::CutOff &cut = found.torn.front();
        QCOMPARE(QByteArray::fromStdString(cut.file), QFile::encodeName(m_path));
        QVERIFY(isCopyOf(statePath(), OldText));
        QCOMPARE(QFileInfo(QFile::decodeName(QByteArray::fromStdString(cut.kept))).path(),
                 statePath());
        savejournal::restore(cut);
        QVERIFY(readAll(m_path) == OldText);
    }
    // Whole, the file is left as it was.
    if (whole)
        QVERIFY(readAll(m_path) == now);
    if (inPlace)
        QVERIFY(readAll(m_folder + u"/b.txt"_s) == readAll(m_path));
    QMap<QString, QByteArray> after = contentsOf(m_folder);
    after.remove(u"a.txt"_s);
    after.remove(u"b.txt"_s);
    QCOMPARE(after, m_before);
    QCOMPARE(stateFiles(), QStringList());
    // A second start finds nothing more to do.
    QVERIFY(savejournal::recover().torn.empty());
}

// A row for every system call of a save, by a new file renamed into place
// and in place (the old file has a second name), in the order it makes them.
void tst_SaveJournal::cutOff_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<StepCall>("at");
    for (const QString &way : {u"replace"_s, u"in place"_s}) {
        const QList<StepCall> calls = callsOfSave(way);
        QVERIFY(!calls.isEmpty());
        for (const StepCall &call : calls)
            QTest::addRow("%s: %s #%d", qPrintable(way), stepName(call.step), call.nth)
                    << (way == u"in place"_s) << call;
    }
}

void tst_SaveJournal::cutOff()
{
    QFETCH(bool, inPlace);
    QFETCH(StepCall, at);
    prepare(inPlace);
    const int ended = inChild(killAt(at), [&] { save(m_path, NewText); });
    QCOMPARE(ended, -SIGKILL);
    recoverAndCheck(inPlace);
}

// A power cut at every step of a save in place, simulated: a file in the
// state folder written since the last sync there loses its bytes, as the
// disk would lose them, while its name stays. Whatever a cut leaves, the
// next start finds the file whole or offers its old bytes, and sets nothing
// aside: the journal's name never reaches the disk before its bytes.
void tst_SaveJournal::powerCut_data()
{
    QTest::addColumn<StepCall>("at");
    const QList<StepCall> calls = callsOfSave(u"in place"_s);
    for (const StepCall &call : calls)
        QTest::addRow("%s #%d", stepName(call.step), call.nth) << call;
}

void tst_SaveJournal::powerCut()
{
    QFETCH(StepCall, at);
    prepare(true);
    const QString state = statePath();
    const int ended = inChild(
            [at, state, calls = 0, written = false](Step step) mutable {
                // Cut before the step's call runs: what was written in the
                // state folder since its last sync is lost.
                if (step == at.step && ++calls == at.nth) {
                    for (const QString &name : QDir(state).entryList(QDir::Files | QDir::Hidden)) {
                        if (written)
                            ::truncate(QFile::encodeName(state + u'/' + name).constData(), 0);
                    }
                    ::kill(::getpid(), SIGKILL);
                }
                if (step == Step::KeepOld || step == Step::WriteState)
                    written = true;
                if (step == Step::SyncState)
                    written = false;
                return 0;
            },
            [&] { save(m_path, NewText); });
    QCOMPARE(ended, -SIGKILL);
    recoverAndCheck(true);
}

// Killed from outside while blocked at a step, and at moments the save
// does not choose: a larger file written in place, killed after a delay.
void tst_SaveJournal::killedFromOutside_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<StepCall>("at"); // nth 0: after `delayUs` from the start
    QTest::addColumn<int>("delayUs");
    QTest::newRow("in place, after the first chunk") << true << StepCall {Step::Write, 2} << 0;
    QTest::newRow("in place, at the fsync") << true << StepCall {Step::SyncFile, 1} << 0;
    QTest::newRow("in place, at the truncate") << true << StepCall {Step::Truncate, 1} << 0;
    QTest::newRow("in place, at the journal's fsync") << true << StepCall {Step::SyncState, 1} << 0;
    QTest::newRow("in place, at the state folder's fsync")
            << true << StepCall {Step::SyncState, 2} << 0;
    QTest::newRow("replace, at the rename") << false << StepCall {Step::Replace, 1} << 0;
    QTest::newRow("replace, at the folder's fsync") << false << StepCall {Step::SyncFolder, 2} << 0;
    for (const int delay : {200, 1000, 3000, 8000, 20000, 50000})
        QTest::addRow("in place, after %d µs", delay) << true << StepCall {Step::Open, 0} << delay;
}

void tst_SaveJournal::killedFromOutside()
{
    QFETCH(bool, inPlace);
    QFETCH(StepCall, at);
    QFETCH(int, delayUs);
    prepare(inPlace);
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        fileio::setFault([&, calls = 0](Step step) mutable {
            if (at.nth > 0 && step == at.step && ++calls == at.nth) {
                (void)!::write(ready[1], "!", 1);
                ::pause();
            }
            return 0;
        });
        if (at.nth == 0)
            (void)!::write(ready[1], "!", 1);
        save(m_path, NewText);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
    ::close(ready[0]);
    if (delayUs > 0)
        ::usleep(useconds_t(delayUs));
    ::kill(child, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A timed kill may come after the save is done; the checks hold then too.
    QVERIFY(WIFSIGNALED(status) || (delayUs > 0 && WEXITSTATUS(status) == 0));
    recoverAndCheck(inPlace);
}

void tst_SaveJournal::tear()
{
    prepare(true);
    QCOMPARE(inChild(killAt({Step::Write, 2}), [&] { save(m_path, NewText); }), -SIGKILL);
    QVERIFY(readAll(m_path) != OldText && readAll(m_path) != NewText);
}

// Putting the old bytes back is cut off at every call it makes: the next
// start offers it again, or finds the file whole, and in the end the old
// bytes are back and nothing is left.
void tst_SaveJournal::restoreCutOff_data()
{
    QTest::addColumn<StepCall>("at");
    init();
    tear();
    const savejournal::Found found = savejournal::recover();
    QCOMPARE(found.torn.size(), std::size_t(1));
    QList<StepCall> calls;
    int counts[64] {};
    fileio::setFault([&](Step step) {
        calls.append({step, ++counts[int(step)]});
        return 0;
    });
    savejournal::restore(found.torn.front());
    fileio::setFault({});
    QVERIFY(calls.size() > 5);
    for (const StepCall &call : calls)
        QTest::addRow("%s #%d", stepName(call.step), call.nth) << call;
}

void tst_SaveJournal::restoreCutOff()
{
    QFETCH(StepCall, at);
    tear();
    const savejournal::Found found = savejournal::recover();
    QCOMPARE(found.torn.size(), std::size_t(1));
    QCOMPARE(inChild(killAt(at), [&] { savejournal::restore(found.torn.front()); }), -SIGKILL);
    recoverAndCheck(true);
    QVERIFY(readAll(m_path) == OldText);
}

// Keeping the torn file as it is removes the copy and the note, and nothing else.
void tst_SaveJournal::keep()
{
    tear();
    const QByteArray torn = readAll(m_path);
    const savejournal::Found found = savejournal::recover();
    QCOMPARE(found.torn.size(), std::size_t(1));
    savejournal::keep(found.torn.front());
    QCOMPARE(readAll(m_path), torn);
    QMap<QString, QByteArray> after = contentsOf(m_folder);
    after.remove(u"a.txt"_s);
    after.remove(u"b.txt"_s);
    QCOMPARE(after, m_before);
    QCOMPARE(stateFiles(), QStringList());
    // Done once, it fails the second time rather than touch anything.
    QVERIFY_THROWS_EXCEPTION(std::system_error, savejournal::keep(found.torn.front()));
    QCOMPARE(readAll(m_path), torn);
}

// A file changed after the start found it torn (saved again, say) is not
// written over: restore refuses, and the copy and the note stay.
void tst_SaveJournal::changedSince()
{
    tear();
    const savejournal::Found found = savejournal::recover();
    QCOMPARE(found.torn.size(), std::size_t(1));
    const QByteArray later = "saved again meanwhile\r\n";
    QTest::qWait(10); // a change time of its own
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(later), later.size());
        QVERIFY(file.resize(later.size()));
    }
    const QStringList notes = stateFiles();
    try {
        savejournal::restore(found.torn.front());
        QFAIL("restored over a file changed since");
    } catch (const std::system_error &e) {
        QCOMPARE(e.code().value(), ESTALE);
    }
    QCOMPARE(readAll(m_path), later);
    QCOMPARE(stateFiles(), notes);
    QVERIFY(readAll(QFile::decodeName(QByteArray::fromStdString(found.torn.front().kept)))
                    .startsWith(OldText));
}

// A state folder that takes no journal: the old text goes to a copy beside
// the file, synced, before the file is written, and no note tells of it.
void tst_SaveJournal::copyBeside_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("the state folder refuses a new name") << u"EACCES"_s;
    QTest::newRow("the state folder has no room") << u"ENOSPC"_s;
    QTest::newRow("the state folder is a file") << u"file"_s;
}

void tst_SaveJournal::copyBeside()
{
    QFETCH(QString, why);
    prepare(true);
    if (why == u"file"_s)
        writeAll(statePath(), "not a folder\n");
    const int errnum = why == u"EACCES"_s ? EACCES : why == u"ENOSPC"_s ? ENOSPC : 0;
    const int ended = inChild(
            [errnum, kill = killAt({Step::Write, 2}), calls = 0](Step step) mutable {
                if (step == Step::KeepOld && ++calls == 1 && errnum != 0)
                    return errnum;
                return kill(step);
            },
            [&] { save(m_path, NewText); });
    QCOMPARE(ended, -SIGKILL);
    QVERIFY(isCopyOf(m_folder, OldText));
    if (why != u"file"_s)
        QCOMPARE(stateFiles(), QStringList());
}

// Notes that are damaged, of another shape, or name what a save does not
// make: each is set aside, and the file, its folder and the state folder's
// other files stay exactly as they were.
void tst_SaveJournal::notes_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("not a note") << u"garbage"_s;
    QTest::newRow("cut short") << u"cut short"_s;
    QTest::newRow("a byte changed") << u"byte"_s;
    QTest::newRow("another version") << u"version"_s;
    QTest::newRow("names the other file as the temporary name") << u"temp b.txt"_s;
    QTest::newRow("a relative folder") << u"folder"_s;
    QTest::newRow("another file's inode") << u"inode"_s;
    QTest::newRow("another file's birth") << u"born"_s;
    QTest::newRow("old bytes that are not the old ones") << u"old bytes changed"_s;
    QTest::newRow("old bytes cut short") << u"old bytes cut short"_s;
    QTest::newRow("no old bytes") << u"no old bytes"_s;
    QTest::newRow("another user's journal") << u"nobody's"_s;
    QTest::newRow("the note is a link to another note") << u"note is a link"_s;
}

void tst_SaveJournal::notes()
{
    QFETCH(QString, change);
    tear();
    const QStringList names = stateFiles();
    QCOMPARE(names.size(), 1);
    const QString notePath = statePath() + u'/' + names.front();
    const QByteArray journal = readAll(notePath);
    QVERIFY(journal.startsWith(OldText));
    const QByteArray old = journal.left(OldText.size());
    const QByteArray text = journal.mid(OldText.size());
    std::optional<SaveNote> note = SaveNote::parse(text.toStdString());
    QVERIFY(note);

    QByteArray forged;
    if (change == u"garbage"_s) {
        forged = "rm -rf /\n";
    } else if (change == u"cut short"_s) {
        forged = journal.left(journal.size() - text.size() / 2);
    } else if (change == u"byte"_s) {
        forged = journal;
        const qsizetype at = forged.lastIndexOf("file ") + 5;
        forged[at] = forged[at] == '1' ? '2' : '1';
    } else if (change == u"version"_s) {
        forged = old + QByteArray(text).replace("journal 1", "journal 2");
    } else if (change == u"old bytes changed"_s) {
        forged = QByteArray(old).replace('a', 'x') + text;
    } else if (change == u"old bytes cut short"_s) {
        forged = old.left(old.size() - 1) + text;
    } else if (change == u"no old bytes"_s) {
        forged = text;
    } else {
        if (change == u"temp b.txt"_s)
            note->temp = "b.txt";
        else if (change == u"folder"_s)
            note->folder = note->folder.substr(1);
        else if (change == u"inode"_s)
            note->inode += 1;
        else if (change == u"born"_s)
            note->bornNanoseconds += 1;
        forged = old + QByteArray::fromStdString(note->text());
    }
    if (change == u"note is a link"_s) {
        QVERIFY(QFile::rename(notePath, statePath() + u"/elsewhere"_s));
        QVERIFY(QFile::link(statePath() + u"/elsewhere"_s, notePath));
    } else {
        writeAll(notePath, forged);
    }
    if (change == u"nobody's"_s)
        QCOMPARE(::chown(QFile::encodeName(notePath).constData(), Nobody, NoGroup), 0);

    const QMap<QString, QByteArray> folder = contentsOf(m_folder);
    QMap<QString, QByteArray> state = contentsOf(statePath());
    const savejournal::Found found = savejournal::recover();
    QVERIFY(found.torn.empty());
    QCOMPARE(found.setAside, std::vector<std::string> {names.front().toStdString() + ".set-aside"});
    QCOMPARE(contentsOf(m_folder), folder);
    state.insert(names.front() + u".set-aside"_s, state.take(names.front()));
    QCOMPARE(contentsOf(statePath()), state);
}

// A note another Penlark holds, saving now, is left be, whatever it says.
void tst_SaveJournal::heldNote()
{
    tear();
    const QStringList names = stateFiles();
    QCOMPARE(names.size(), 1);
    const int held = ::open(QFile::encodeName(statePath() + u'/' + names.front()).constData(),
                            O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto close = qScopeGuard([&] { ::close(held); });
    QCOMPARE(::flock(held, LOCK_EX), 0);
    const QMap<QString, QByteArray> folder = contentsOf(m_folder);
    const QMap<QString, QByteArray> state = contentsOf(statePath());
    const savejournal::Found found = savejournal::recover();
    QVERIFY(found.torn.empty() && found.setAside.empty());
    QCOMPARE(contentsOf(m_folder), folder);
    QCOMPARE(contentsOf(statePath()), state);
}

// A torn file on a drive that is away at one start (its folder there, the
// file missing, or another file on another device in its place) and back at
// the next: the journal waits, untouched, and is offered once the file is
// back. The drive is a tmpfs, mounted in a mount namespace of a child's own.
void tst_SaveJournal::mountAway()
{
    if (::geteuid() != 0)
        QSKIP("mounting needs root");
    const QString drive = m_dir->path() + u"/drive"_s;
    const QString point = m_dir->path() + u"/point"_s;
    QVERIFY(QDir().mkpath(drive) && QDir().mkpath(point));
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Each check ends the child with its own code, for the test to name.
        auto mount = [&](bool on) {
            return on ? QProcess::execute(u"mount"_s, {u"--bind"_s, drive, point}) == 0
                      : QProcess::execute(u"umount"_s, {point}) == 0;
        };
        if (::unshare(CLONE_NEWNS) != 0
            || QProcess::execute(u"mount"_s, {u"--make-rprivate"_s, u"/"_s}) != 0
            || QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"drive"_s, drive}) != 0
            || !mount(true))
            ::_exit(77);
        const QString path = point + u"/a.txt"_s;
        writeAll(path, OldText);
        // A second name keeps the save in place.
        ::link(QFile::encodeName(path).constData(),
               QFile::encodeName(point + u"/b.txt"_s).constData());
        const int ended = inChild(killAt({Step::Write, 2}), [&] { save(path, NewText); });
        if (ended != -SIGKILL)
            ::_exit(2);
        // Away: the folder is there, empty.
        if (!mount(false))
            ::_exit(3);
        savejournal::Found found = savejournal::recover();
        if (!found.torn.empty() || !found.setAside.empty())
            ::_exit(4);
        // Away, with another file of the same name on the folder's own device.
        writeAll(path, "a placeholder\n");
        found = savejournal::recover();
        if (!found.torn.empty() || !found.setAside.empty())
            ::_exit(5);
        QFile::remove(path);
        // Back.
        if (!mount(true))
            ::_exit(6);
        found = savejournal::recover();
        if (found.torn.size() != 1 || !found.setAside.empty())
            ::_exit(7);
        savejournal::restore(found.torn.front());
        ::_exit(readAll(path) == OldText ? 0 : 8);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        QSKIP("this machine cannot mount in a namespace of its own");
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(stateFiles(), QStringList());
}

// A file not the save's own at a replacing save's temporary name, as a
// forged note or a name reused since would have it: left where it is, the
// note set aside. The save's own file there is removed.
void tst_SaveJournal::foreignTemp_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("removed");
    QTest::newRow("the save's own new file") << u"own"_s << true;
    QTest::newRow("another file of the user's") << u"other inode"_s << false;
    QTest::newRow("another user's file, the inode the note names") << u"nobody's"_s << false;
    QTest::newRow("the file with a second name") << u"linked"_s << false;
}

void tst_SaveJournal::foreignTemp()
{
    QFETCH(QString, planted);
    QFETCH(bool, removed);
    prepare(false);
    // Cut off with the new file under its temporary name, before the rename.
    QCOMPARE(inChild(killAt({Step::Replace, 1}), [&] { save(m_path, NewText); }), -SIGKILL);
    const QStringList temps =
            QDir(m_folder)
                    .entryList({u".penlark-save-*"_s}, QDir::Files | QDir::Hidden)
                    .filter(QRegularExpression(u"^\\.penlark-save-(?!zzzzzzzz)"_s));
    QCOMPARE(temps.size(), 1);
    const QString temp = m_folder + u'/' + temps.front();
    QVERIFY(readAll(temp) == NewText);
    if (planted == u"other inode"_s) {
        // Made while the save's file still holds its inode, so that the
        // number is another.
        writeAll(m_folder + u"/other"_s, "the user's own\n");
        QVERIFY(::rename(QFile::encodeName(m_folder + u"/other"_s).constData(),
                         QFile::encodeName(temp).constData())
                == 0);
    } else if (planted == u"nobody's"_s) {
        QCOMPARE(::chown(QFile::encodeName(temp).constData(), Nobody, NoGroup), 0);
    } else if (planted == u"linked"_s) {
        QCOMPARE(::link(QFile::encodeName(temp).constData(),
                        QFile::encodeName(m_folder + u"/c.txt"_s).constData()),
                 0);
    }
    const QByteArray there = readAll(temp);
    const savejournal::Found found = savejournal::recover();
    QVERIFY(found.torn.empty());
    QCOMPARE(QFileInfo::exists(temp), !removed);
    if (!removed) {
        QCOMPARE(readAll(temp), there);
        QCOMPARE(found.setAside.size(), std::size_t(1));
    } else {
        QVERIFY(found.setAside.empty());
        QCOMPARE(stateFiles(), QStringList());
    }
    QVERIFY(readAll(m_path) == OldText);
}

// Where the state folder is, and what it refuses.
void tst_SaveJournal::stateFolder_data()
{
    QTest::addColumn<QString>("xdg");      // $XDG_STATE_HOME, "<unset>" for none
    QTest::addColumn<QString>("planted");  // what is at the state folder's place before
    QTest::addColumn<QString>("expected"); // its path under the test's home, or the errno's name
    QTest::newRow("under XDG_STATE_HOME")
            << u"home/state"_s << QString() << u"home/state/penlark"_s;
    QTest::newRow("no XDG_STATE_HOME")
            << u"<unset>"_s << QString() << u"home/.local/state/penlark"_s;
    QTest::newRow("a relative XDG_STATE_HOME is ignored")
            << u"relative"_s << QString() << u"home/.local/state/penlark"_s;
    QTest::newRow("a link to another folder") << u"home/state"_s << u"link"_s << u"ENOTDIR"_s;
    QTest::newRow("a file") << u"home/state"_s << u"file"_s << u"ENOTDIR"_s;
    QTest::newRow("another user's folder") << u"home/state"_s << u"nobody's"_s << u"EPERM"_s;
    QTest::newRow("a folder others may enter: closed")
            << u"home/state"_s << u"0755"_s << u"home/state/penlark"_s;
}

void tst_SaveJournal::stateFolder()
{
    QFETCH(QString, xdg);
    QFETCH(QString, planted);
    QFETCH(QString, expected);
    const QByteArray home = qgetenv("HOME");
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });
    qputenv("HOME", QFile::encodeName(m_folder + u"/home"_s));
    if (xdg == u"<unset>"_s)
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME",
                xdg.startsWith(u"home"_s) ? QFile::encodeName(m_folder + u'/' + xdg)
                                          : xdg.toUtf8());
    const QString place = m_folder + u"/home/state/penlark"_s;
    QVERIFY(QDir().mkpath(m_folder + u"/home/state"_s));
    QVERIFY(QDir().mkpath(m_folder + u"/elsewhere"_s));
    if (planted == u"link"_s)
        QVERIFY(QFile::link(m_folder + u"/elsewhere"_s, place));
    else if (planted == u"file"_s)
        writeAll(place, "a file\n");
    else if (!planted.isEmpty())
        QVERIFY(QDir().mkdir(place));
    if (planted == u"nobody's"_s)
        QCOMPARE(::chown(QFile::encodeName(place).constData(), Nobody, NoGroup), 0);
    if (planted == u"0755"_s)
        QCOMPARE(::chmod(QFile::encodeName(place).constData(), 0755), 0);

    const fileio::UniqueFd folder = statefolder::open();
    const int errnum = errno;
    if (!expected.startsWith(u"home"_s)) {
        QVERIFY(!folder.valid());
        const QString name = errnum == ELOOP ? u"ELOOP"_s
                : errnum == ENOTDIR          ? u"ENOTDIR"_s
                : errnum == EPERM            ? u"EPERM"_s
                                             : QString::number(errnum);
        QCOMPARE(name, expected);
        QCOMPARE(contentsOf(m_folder + u"/elsewhere"_s), (QMap<QString, QByteArray> {}));
        // Saving in place then keeps the copy beside the file, and says nothing.
        prepare(true);
        QCOMPARE(save(m_path, NewText), 0);
        QVERIFY(readAll(m_path) == NewText);
        QVERIFY(!isCopyOf(m_folder, OldText));
        return;
    }
    QVERIFY2(folder.valid(), strerror(errnum));
    const QString path = m_folder + u'/' + expected;
    QCOMPARE(QString::fromStdString(statefolder::path()), path);
    struct stat st
    { };
    QCOMPARE(::fstat(folder.get(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
}

// A file written whole into the state folder: 0600, replaced whole, no temporary left.
void tst_SaveJournal::writeFile()
{
    const fileio::UniqueFd folder = statefolder::open();
    QVERIFY(folder.valid());
    for (const QByteArray &bytes : {QByteArray("first\n"), QByteArray(200000, 'x')}) {
        const fileio::UniqueFd file = statefolder::writeFile(
                folder.get(), "recovery-1",
                std::string_view(bytes.constData(), std::size_t(bytes.size())), true);
        QVERIFY(file.valid());
        QVERIFY(readAll(statePath() + u"/recovery-1"_s) == bytes);
    }
    QCOMPARE(stateFiles(), QStringList {u"recovery-1"_s});
    QCOMPARE(modeOf(statePath() + u"/recovery-1"_s), mode_t(0600));
    // Cut off at every step, the name holds the old content or the new one.
    for (const Step step : {Step::WriteState, Step::SyncState, Step::NameState}) {
        const int ended = inChild(killAt({step, 1}), [&] {
            statefolder::writeFile(folder.get(), "recovery-1", "third\n", true);
        });
        QCOMPARE(ended, -SIGKILL);
        QVERIFY(readAll(statePath() + u"/recovery-1"_s) == QByteArray(200000, 'x'));
    }
}

// The hash that tells old bytes from new: XXH64's published values, and the
// same value however the bytes come in parts.
void tst_SaveJournal::hash_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("expected"); // 0: compared with the whole at once
    QTest::newRow("empty") << QByteArray() << quint64(0xef46db3751d8e999ULL);
    QTest::newRow("abc") << QByteArray("abc") << quint64(0x44bc2cf5ad770999ULL);
    QTest::newRow("200 KB in parts") << lines(2000, 98, 'a') << quint64(0);
}

void tst_SaveJournal::hash()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, expected);
    const std::string_view all(bytes.constData(), std::size_t(bytes.size()));
    ContentHash whole;
    whole.add(all);
    if (expected != 0)
        QCOMPARE(whole.value(), expected);
    for (const std::size_t part : {1, 7, 31, 33, 4096}) {
        ContentHash parts;
        for (std::size_t at = 0; at < all.size(); at += part)
            parts.add(all.substr(at, part));
        QCOMPARE(parts.value(), whole.value());
    }
    if (!bytes.isEmpty()) {
        ContentHash changed;
        changed.add(QByteArray(bytes).replace(bytes.size() / 2, 1, "\x01").toStdString());
        QVERIFY(changed.value() != whole.value());
    }
}

QTEST_GUILESS_MAIN(tst_SaveJournal)
#include "tst_savejournal.moc"
