// SPDX-License-Identifier: MIT
// Saving and reading through the file layer when the file system does not
// play along: every step failing, other users' files, links, attributes,
// FIFOs and terminals, a save killed part-way, and names whose bytes are not
// UTF-8.
#include "ByteNamedFolder.h"
#include "FileContents.h"
#include "FileIo.h"
#include "FileNames.h"
#include "SysUtils.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using fileio::Step;

namespace {

// A file error's message without the line of Chinese that explains it below
// the English text (tst_fileerrors checks that line); what follows stays.
QString withoutExplanation(const QString &message)
{
    QStringList lines = message.split(u'\n');
    if (lines.size() > 1)
        lines.removeAt(1);
    return lines.join(u'\n');
}

struct Fault
{
    Step step;
    int nth;         // the first call of the step that fails, from 1
    int errnum;      // 0 kills the process at that call instead
    bool persistent; // every later call of the step fails too
};

} // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Fault>)

namespace {

const uid_t Nobody = 65534;
const gid_t NoGroup = 65534;
const gid_t Team = 4242; // a group only the tests use

struct stat statOf(const QString &path)
{
    struct stat st
    { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_ino = 0;
    return st;
}

QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList(QDir::Hidden | QDir::Files | QDir::System).filter(u".penlark"_s);
}

// Lines of `width` bytes ended by CR LF, each line told apart by its letter.
QByteArray lines(int count, int width, char first)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray(width, char(first + i % 20)) + "\r\n";
    return bytes;
}

// Saves `bytes` (lines ended by CR LF) as the program does; the error's
// message, or an empty string.
QString save(const QString &path, const QByteArray &bytes)
{
    try {
        TextFile file;
        file.AssignFile(path);
        file.Rewrite();
        for (const QByteArray &line : bytes.split('\n')) {
            if (!line.isEmpty())
                file.WriteLn(line.chopped(1).toStdString());
        }
        file.CloseFile();
        return QString();
    } catch (const Exception &e) {
        return withoutExplanation(e.Message());
    }
}

// Reads every line as Open does, with a bound of `maxBytes` a line: the
// lines, or the error's message.
QString load(const QString &path, std::size_t maxBytes = 4 * 65536)
{
    try {
        TextFile file;
        file.AssignFile(path);
        file.Reset();
        QString text;
        std::string line;
        while (file.ReadLn(line, maxBytes, u"too long"_s))
            text += QString::fromLatin1(line) + u'\n';
        file.CloseFile();
        return text;
    } catch (const Exception &e) {
        return withoutExplanation(e.Message());
    }
}

// Makes the listed steps fail, counting every step's calls from now on.
class Faults
{
public:
    explicit Faults(QList<Fault> faults) : m_faults(std::move(faults))
    {
        fileio::setFault([this](Step step) {
            const int call = ++m_calls[int(step)];
            for (const Fault &f : m_faults) {
                if (f.step == step && (call == f.nth || (f.persistent && call > f.nth))) {
                    if (f.errnum == 0)
                        ::kill(::getpid(), SIGKILL);
                    return f.errnum;
                }
            }
            return 0;
        });
    }
    ~Faults() { fileio::setFault({}); }

private:
    QList<Fault> m_faults;
    int m_calls[32] {};
};

bool userAttributesWork(const QString &folder)
{
    const QString probe = folder + u"/probe"_s;
    writeAll(probe, "x");
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

QByteArray attribute(const QString &path, const char *name)
{
    char value[4096];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return n < 0 ? QByteArray("<none>") : QByteArray(value, n);
}

// Runs this test program as `uid`:`gid` with no other groups, to save
// `bytes` under `path` the way the program does; the error's message, or an
// empty string. `fileSizeLimit` limits the files it may write, in bytes.
QString saveAs(uid_t uid, gid_t gid, const QString &path, const QByteArray &bytes,
               const QString &program, long fileSizeLimit = -1)
{
    QStringList args {u"--reuid=%1"_s.arg(uid),
                      u"--regid=%1"_s.arg(gid),
                      u"--clear-groups"_s,
                      program,
                      u"--save"_s,
                      path,
                      QString::fromLatin1(bytes.toHex())};
    QString command = u"setpriv"_s;
    if (fileSizeLimit >= 0) {
        args.prepend(command);
        args.prepend(u"--fsize=%1"_s.arg(fileSizeLimit));
        command = u"prlimit"_s;
    }
    // The user's own state folder, for the note of a save in progress.
    const QString state = QFileInfo(program).absolutePath() + u"/state-%1"_s.arg(uid);
    QDir().mkpath(state);
    ::chown(QFile::encodeName(state).constData(), uid, gid);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_STATE_HOME"_s, state);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(command, args);
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return u"<child failed: %1>"_s.arg(QString::fromLocal8Bit(child.readAllStandardError()));
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

// Runs `action` at the `nth` call of `step`, as something outside the
// program would at that moment; the call itself then runs.
class AtStep
{
public:
    AtStep(Step step, int nth, std::function<void()> action)
    {
        fileio::setFault([=, calls = 0](Step now) mutable {
            if (now == step && ++calls == nth)
                action();
            return 0;
        });
    }
    ~AtStep() { fileio::setFault({}); }
};

// The fs.protected_* sysctls are the machine's, not a process's: another
// test process setting them and putting them back (this suite run twice at
// once) must not do so while a case here counts on them. Held for as long as
// it lives, across processes.
class SysctlLock
{
public:
    SysctlLock()
        : m_fd(::open("/tmp/penlark-tests-sysctl.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                      0600))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~SysctlLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SysctlLock(const SysctlLock &) = delete;
    SysctlLock &operator=(const SysctlLock &) = delete;

private:
    int m_fd;
};

// Sets a sysctl under /proc/sys for as long as it lives, then puts it back.
class Sysctl
{
public:
    Sysctl(const QString &name, const QByteArray &value)
        : m_path(u"/proc/sys/"_s + QString(name).replace(u'.', u'/'))
    {
        m_old = readAll(m_path).trimmed();
        QFile file(m_path);
        m_ok = file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
    }
    ~Sysctl()
    {
        QFile file(m_path);
        if (m_ok && file.open(QIODevice::WriteOnly))
            file.write(m_old);
    }
    bool ok() const { return m_ok; }

private:
    QString m_path;
    QByteArray m_old;
    bool m_ok = false;
};

// A file system of `type` in an image, loop-mounted under `folder`/mnt for as
// long as it lives. Needs root and a loop device.
class LoopMount
{
public:
    LoopMount(const QString &folder, const QString &type, int mebibytes,
              const QStringList &mkfsOptions = {})
        : m_point(folder + u"/mnt"_s)
    {
        const QString image = folder + u"/image"_s;
        QDir().mkpath(m_point);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(mebibytes) << 20)) {
            m_error = u"no image file"_s;
            return;
        }
        file.close();
        QProcess mkfs;
        mkfs.start(u"mkfs."_s + type, QStringList(mkfsOptions) << image);
        if (!mkfs.waitForFinished(60000) || mkfs.exitCode() != 0) {
            m_error = u"mkfs.%1 failed: %2"_s.arg(
                    type, QString::fromLocal8Bit(mkfs.readAllStandardError()));
            return;
        }
        QProcess mount;
        mount.start(u"mount"_s, {u"-o"_s, u"loop"_s, image, m_point});
        if (!mount.waitForFinished(60000) || mount.exitCode() != 0) {
            m_error = u"no loop mount: "_s + QString::fromLocal8Bit(mount.readAllStandardError());
            return;
        }
        m_mounted = true;
    }
    ~LoopMount()
    {
        if (m_mounted)
            QProcess::execute(u"umount"_s, {m_point});
    }
    // Why it is not mounted, or empty.
    QString error() const { return m_error; }
    QString path() const { return m_point; }

private:
    QString m_point;
    QString m_error;
    bool m_mounted = false;
};

int flagsOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = -1;
    if (fd >= 0)
        ::close(fd);
    return flags;
}

unsigned projectOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct fsxattr attributes
    { };
    if (fd >= 0)
        ::ioctl(fd, FS_IOC_FSGETXATTR, &attributes);
    if (fd >= 0)
        ::close(fd);
    return attributes.fsx_projid;
}

bool run(const QString &program, const QStringList &args)
{
    return QProcess::execute(program, args) == 0;
}

// The bytes of every name in a folder, sorted.
QList<QByteArray> entriesOf(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Starts this program's own binary saving `text` over `path` in `child`,
// under strace writing the calls of `trace` to `log`, with `state` as the
// state folder's parent.
void startTracedSave(QProcess &child, const QString &trace, const QString &log,
                     const QString &state, const QString &path, const QByteArray &text)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LeakSanitizer cannot run under ptrace, which strace is.
    environment.insert(u"ASAN_OPTIONS"_s,
                       environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    environment.insert(u"XDG_STATE_HOME"_s, state);
    child.setProcessEnvironment(environment);
    child.start(u"strace"_s,
                {u"-f"_s, u"-qq"_s, u"-e"_s, u"trace="_s + trace, u"-o"_s, log,
                 QFileInfo(u"/proc/self/exe"_s).symLinkTarget(), u"--save"_s, path,
                 QString::fromLatin1(text.toHex())});
}

} // namespace

class tst_SaveFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void faults_data();
    void faults();
    void killed_data();
    void killed();
    void killedWhileHeld_data();
    void killedWhileHeld();
    void kept_data();
    void kept();
    void links();
    void otherUsers_data();
    void otherUsers();
    void fullFileSystem_data();
    void fullFileSystem();
    void bindMountedFile_data();
    void bindMountedFile();
    void streams_data();
    void streams();
    void stickyFolders_data();
    void stickyFolders();
    void changedBeforeSaving_data();
    void changedBeforeSaving();
    void restore_data();
    void restore();
    void withoutProc_data();
    void withoutProc();
    void inodeFlags_data();
    void inodeFlags();
    void copyOnWriteFull();
    void foreignNames_data();
    void foreignNames();
    void foreignNamesMissing();
    void syncs_data();
    void syncs();
    void renameSyncsLast();

private:
    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_state; // the state folder's parent, this test's own
};

void tst_SaveFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->path();
    m_state = std::make_unique<QTemporaryDir>();
    QVERIFY(m_state->isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state->path()));
    // Other users' saves need to reach it.
    QVERIFY(QFile::setPermissions(m_folder,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::ExeOther));
}

// The old text is 200 KB, the new 150 KB, so that writing takes three chunks
// and writing in place ends by cutting the file shorter; "short old file" is
// 10 KB, so that writing in place makes it longer.
void tst_SaveFile::faults_data()
{
    QTest::addColumn<QString>("fixture"); // "file", "hard link", "short hard link", "new"
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<QString>("message"); // empty where the save succeeds
    // The file is a new one, not the old one rewritten; with a message, the
    // save failed after the new file took the old one's place.
    QTest::addColumn<bool>("replaced");

    const auto row = [](const char *name, const char *fixture, QList<Fault> faults,
                        const QString &message, bool replaced) {
        QTest::newRow(name) << QString::fromLatin1(fixture) << faults << message << replaced;
    };
    const QString diskFull = u"Disk full"_s;
    const QString denied = u"File access denied"_s;
    const QString ioError = u"I/O error %1"_s.arg(EIO);
    const QString tooBig = u"I/O error %1"_s.arg(EFBIG);
    const QString cancelled = u"I/O error %1"_s.arg(ECANCELED);

    row("nothing fails: replaced", "file", {}, {}, true);
    row("open EACCES", "file", {{Step::Open, 1, EACCES, false}}, denied, false);
    row("new file ENOSPC → in place", "file", {{Step::CreateNew, 1, ENOSPC, true}}, {}, false);
    row("new file EACCES → in place", "file", {{Step::CreateNew, 1, EACCES, true}}, {}, false);
    row("no unnamed files → a named one", "file", {{Step::CreateNew, 1, EOPNOTSUPP, false}}, {},
        true);
    row("no unnamed files, named one ENOSPC → in place", "file",
        {{Step::CreateNew, 1, EOPNOTSUPP, false}, {Step::CreateNew, 2, ENOSPC, false}}, {}, false);
    row("write 1 ENOSPC → in place", "file", {{Step::Write, 1, ENOSPC, false}}, {}, false);
    row("write 2 ENOSPC and on", "file", {{Step::Write, 2, ENOSPC, true}}, diskFull, false);
    row("write 3 EDQUOT and on", "file", {{Step::Write, 3, EDQUOT, true}}, diskFull, false);
    row("write 2 EFBIG and on", "file", {{Step::Write, 2, EFBIG, true}}, tooBig, false);
    row("write 2 EIO", "file", {{Step::Write, 2, EIO, false}}, ioError, false);
    row("write 2 EPIPE and on", "file", {{Step::Write, 2, EPIPE, true}}, u"I/O error 32"_s, false);
    row("fsync EIO", "file", {{Step::SyncFile, 1, EIO, false}}, ioError, false);
    row("fsync ENOSPC → in place", "file", {{Step::SyncFile, 1, ENOSPC, false}}, {}, false);
    row("fchown EPERM → in place", "file", {{Step::CopyOwner, 1, EPERM, false}}, {}, false);
    row("xattr EPERM → in place", "file", {{Step::CopyAttribute, 1, EPERM, false}}, {}, false);
    row("xattr ENOTSUP → in place", "file", {{Step::CopyAttribute, 1, ENOTSUP, false}}, {}, false);
    row("fchmod EPERM → in place", "file", {{Step::CopyMode, 1, EPERM, false}}, {}, false);
    row("link EPERM → in place", "file", {{Step::LinkNew, 1, EPERM, false}}, {}, false);
    row("link EIO", "file", {{Step::LinkNew, 1, EIO, false}}, ioError, false);
    row("close EIO", "file", {{Step::CloseNew, 1, EIO, false}}, ioError, false);
    row("rename EBUSY → in place", "file", {{Step::Replace, 1, EBUSY, false}}, {}, false);
    row("rename EPERM → in place", "file", {{Step::Replace, 1, EPERM, false}}, {}, false);
    row("rename EXDEV → in place", "file", {{Step::Replace, 1, EXDEV, false}}, {}, false);
    row("rename EACCES and in place write ENOSPC", "file",
        {{Step::Replace, 1, EACCES, false}, {Step::Write, 4, ENOSPC, true}}, diskFull, false);
    row("no exchange → a plain rename", "file", {{Step::Replace, 1, EINVAL, false}}, {}, true);
    // The name went away: writing in place would save into a file nobody sees.
    row("rename ENOENT: not in place", "file", {{Step::Replace, 1, ENOENT, false}},
        u"File not found"_s, false);
    row("cancelled while writing", "file", {{Step::Write, 2, ECANCELED, true}}, cancelled, false);
    row("cancelled at the rename", "file", {{Step::Replace, 1, ECANCELED, true}}, cancelled, false);
    row("folder open EIO → old file back", "file", {{Step::SyncFolder, 1, EIO, false}}, ioError,
        false);
    // The old file's temporary name is gone before the folder's sync, so
    // that no power cut leaves it: the failed sync is said, the new text
    // under the name.
    row("folder fsync EIO: said, new file in place", "file", {{Step::SyncFolder, 2, EIO, false}},
        ioError, true);
    row("folder fsync ENOSPC: said, new file in place", "file",
        {{Step::SyncFolder, 2, ENOSPC, false}}, diskFull, true);
    row("no unnamed files (EINVAL) → a named one", "file", {{Step::CreateNew, 1, EINVAL, false}},
        {}, true);
    row("no unnamed files: folder fsync EIO → old file back", "file",
        {{Step::CreateNew, 1, EOPNOTSUPP, false}, {Step::SyncFolder, 2, EIO, false}}, ioError,
        false);
    row("no unnamed files: folder open EIO → old file back", "file",
        {{Step::CreateNew, 1, EOPNOTSUPP, false}, {Step::SyncFolder, 1, EIO, false}}, ioError,
        false);
    row("no unnamed files: folder fsync ENOSPC → in place", "file",
        {{Step::CreateNew, 1, EOPNOTSUPP, false}, {Step::SyncFolder, 2, ENOSPC, false}}, {}, false);

    row("hard link: in place", "hard link", {}, {}, false);
    row("hard link: cancelled while writing", "hard link", {{Step::Write, 2, ECANCELED, true}},
        cancelled, false);
    row("hard link: write 1 ENOSPC", "hard link", {{Step::Write, 1, ENOSPC, false}}, diskFull,
        false);
    row("hard link: write 2 ENOSPC", "hard link", {{Step::Write, 2, ENOSPC, false}}, diskFull,
        false);
    row("hard link: write 3 EIO", "hard link", {{Step::Write, 3, EIO, false}}, ioError, false);
    row("hard link: read old EIO", "hard link", {{Step::ReadOld, 1, EIO, false}}, ioError, false);
    row("hard link: fsync EIO", "hard link", {{Step::SyncFile, 1, EIO, false}}, ioError, false);
    row("hard link: truncate EIO", "hard link", {{Step::Truncate, 1, EIO, false}}, ioError, false);
    row("hard link: the journal's fsync EIO", "hard link", {{Step::SyncState, 1, EIO, false}},
        ioError, false);
    row("hard link: the state folder's fsync EIO", "hard link", {{Step::SyncState, 2, EIO, false}},
        ioError, false);
    row("short hard link: in place", "short hard link", {}, {}, false);
    row("short hard link: write 2 EFBIG", "short hard link", {{Step::Write, 2, EFBIG, false}},
        tooBig, false);
    row("short hard link: write 3 ENOSPC", "short hard link", {{Step::Write, 3, ENOSPC, false}},
        diskFull, false);

    row("new: nothing fails", "new", {}, {}, true);
    row("new: create ENOSPC", "new", {{Step::CreateNew, 1, ENOSPC, false}}, diskFull, false);
    row("new: create EACCES", "new", {{Step::CreateNew, 1, EACCES, false}}, denied, false);
    row("new: write 2 EIO", "new", {{Step::Write, 2, EIO, false}}, ioError, false);
    row("new: fsync EIO", "new", {{Step::SyncFile, 1, EIO, false}}, ioError, false);
    row("new: link EDQUOT", "new", {{Step::LinkNew, 1, EDQUOT, false}}, diskFull, false);
    row("new: close EIO", "new", {{Step::CloseNew, 1, EIO, false}}, ioError, false);
    row("new: folder fsync EIO", "new", {{Step::SyncFolder, 2, EIO, false}}, ioError, false);
    row("new, no unnamed files", "new", {{Step::CreateNew, 1, EOPNOTSUPP, false}}, {}, true);
    row("new, no unnamed files: write 2 ENOSPC", "new",
        {{Step::CreateNew, 1, EOPNOTSUPP, false}, {Step::Write, 2, ENOSPC, false}}, diskFull,
        false);
    row("new, no unnamed files: folder fsync EIO", "new",
        {{Step::CreateNew, 1, EOPNOTSUPP, false}, {Step::SyncFolder, 2, EIO, false}}, ioError,
        false);
}

void tst_SaveFile::faults()
{
    QFETCH(QString, fixture);
    QFETCH(QList<Fault>, faults);
    QFETCH(QString, message);
    QFETCH(bool, replaced);

    const QString path = m_folder + u"/a.txt"_s;
    const QString other = m_folder + u"/b.txt"_s;
    const QByteArray old = lines(fixture == u"short hard link"_s ? 100 : 2000, 98, 'a');
    const QByteArray text = lines(1500, 98, 'A');
    if (fixture != u"new"_s) {
        writeAll(path, old);
        // Another owner, group, mode and an attribute, all of which a new file must carry.
        QCOMPARE(::chown(QFile::encodeName(path).constData(), Nobody, NoGroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        if (userAttributesWork(m_folder))
            QCOMPARE(::setxattr(QFile::encodeName(path).constData(), "user.mark", "kept", 4, 0), 0);
    }
    if (fixture.contains(u"hard link"_s))
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()),
                 0);
    const struct stat before = statOf(path);
    const QByteArray mark = attribute(path, "user.mark");

    QString result;
    {
        Faults injected(faults);
        result = save(path, text);
    }
    QCOMPARE(result, message);
    QCOMPARE(leftovers(m_folder), QStringList());
    const bool failed = !message.isEmpty();
    if (fixture == u"new"_s) {
        QCOMPARE(QFile::exists(path), !failed);
        if (failed)
            return;
    }
    QCOMPARE(readAll(path), failed && !replaced ? old : text);
    if (fixture.contains(u"hard link"_s))
        QCOMPARE(readAll(other), failed ? old : text);
    const struct stat after = statOf(path);
    if (fixture != u"new"_s) {
        QCOMPARE(after.st_ino != before.st_ino, replaced);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(attribute(path, "user.mark"), mark);
    }
}

// A save killed from outside at a step: what the file holds afterwards, and
// whether the new file's temporary name is left beside it.
void tst_SaveFile::killed_data()
{
    QTest::addColumn<bool>("newFile");
    QTest::addColumn<Fault>("kill");
    QTest::addColumn<bool>("holdsNew");
    QTest::addColumn<bool>("nameLeft");

    QTest::newRow("while writing") << false << Fault {Step::Write, 2, 0, false} << false << false;
    QTest::newRow("at fsync") << false << Fault {Step::SyncFile, 1, 0, false} << false << false;
    QTest::newRow("at fchmod") << false << Fault {Step::CopyMode, 1, 0, false} << false << false;
    // Between naming the new file and the rename, for a moment, its name exists.
    QTest::newRow("at close, named")
            << false << Fault {Step::CloseNew, 1, 0, false} << false << true;
    QTest::newRow("at rename") << false << Fault {Step::Replace, 1, 0, false} << false << true;
    // The folder is opened for its sync before the new file has a name, and
    // the old file's temporary name is removed before that sync.
    QTest::newRow("at folder open")
            << false << Fault {Step::SyncFolder, 1, 0, false} << false << false;
    QTest::newRow("at folder sync")
            << false << Fault {Step::SyncFolder, 2, 0, false} << true << false;
    QTest::newRow("new file, while writing")
            << true << Fault {Step::Write, 2, 0, false} << false << false;
    QTest::newRow("new file, at fsync")
            << true << Fault {Step::SyncFile, 1, 0, false} << false << false;
}

void tst_SaveFile::killed()
{
    QFETCH(bool, newFile);
    QFETCH(Fault, kill);
    QFETCH(bool, holdsNew);
    QFETCH(bool, nameLeft);

    const QString path = m_folder + u"/a.txt"_s;
    const QByteArray old = lines(2000, 98, 'a');
    const QByteArray text = lines(1500, 98, 'A');
    if (!newFile)
        writeAll(path, old);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        Faults injected({kill});
        save(path, text);
        ::_exit(3); // the kill did not come
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the save was not killed");

    if (newFile)
        QCOMPARE(QFile::exists(path), holdsNew);
    else
        QCOMPARE(readAll(path), holdsNew ? text : old);
    QCOMPARE(leftovers(m_folder).size(), nameLeft ? 1 : 0);
}

// A replacing save killed from outside while the fault seam holds it in
// the middle of writing the new file: an unnamed new file leaves no name
// beside the old one and no note; where the folder takes no unnamed files,
// the named one that stands in stays, and the note that explains it.
void tst_SaveFile::killedWhileHeld_data()
{
    QTest::addColumn<int>("noUnnamed"); // CreateNew's first call fails with it; 0 for none
    QTest::addColumn<bool>("nameLeft");
    QTest::newRow("unnamed new file") << 0 << false;
    QTest::newRow("no unnamed files (EOPNOTSUPP)") << int(EOPNOTSUPP) << true;
    QTest::newRow("no unnamed files (EISDIR)") << int(EISDIR) << true;
}

void tst_SaveFile::killedWhileHeld()
{
    QFETCH(int, noUnnamed);
    QFETCH(bool, nameLeft);
    const QString path = m_folder + u"/a.txt"_s;
    const QByteArray old = lines(2000, 98, 'a');
    writeAll(path, old);
    int held[2];
    QCOMPARE(::pipe(held), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(held[0]);
        fileio::setFault([&, creates = 0, writes = 0](Step step) mutable {
            if (step == Step::CreateNew && ++creates == 1)
                return noUnnamed;
            if (step == Step::Write && ++writes == 2) {
                (void)!::write(held[1], "!", 1);
                ::pause();
            }
            return 0;
        });
        save(path, lines(1500, 98, 'A'));
        ::_exit(3); // never held
    }
    ::close(held[1]);
    char byte = 0;
    const ssize_t got = ::read(held[0], &byte, 1);
    ::close(held[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(got, ssize_t(1));
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    QCOMPARE(readAll(path), old);
    QCOMPARE(leftovers(m_folder).size(), nameLeft ? 1 : 0);
    const QStringList notes = QDir(m_state->path() + u"/penlark"_s)
                                      .entryList({u"save-*"_s}, QDir::Files | QDir::Hidden);
    QCOMPARE(notes.size(), nameLeft ? 1 : 0);
}

// What a saved file keeps of the old one, and whether it is a new file.
void tst_SaveFile::kept_data()
{
    QTest::addColumn<QString>("command"); // run on the file before the save, "" for none
    QTest::addColumn<mode_t>("mode");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("0640") << QString() << mode_t(0640) << true;
    QTest::newRow("set-user-ID 4755") << QString() << mode_t(04755) << true;
    QTest::newRow("set-group-ID and sticky 3775") << QString() << mode_t(03775) << true;
    QTest::newRow("ACL for nobody") << u"setfacl -m u:nobody:rw"_s << mode_t(0640) << true;
    QTest::newRow("user attribute") << u"setfattr -n user.colour -v red"_s << mode_t(0600) << true;
}

void tst_SaveFile::kept()
{
    QFETCH(QString, command);
    QFETCH(mode_t, mode);
    QFETCH(bool, replaced);

    const QString path = m_folder + u"/a.txt"_s;
    writeAll(path, "old\r\n");
    QCOMPARE(::chown(QFile::encodeName(path).constData(), Nobody, Team), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
    if (!command.isEmpty()) {
        QStringList args = QProcess::splitCommand(command);
        const QString program = args.takeFirst();
        if (QProcess::execute(program, args << path) != 0)
            QSKIP(qPrintable(u"this file system does not take: "_s + command));
    }
    const struct stat before = statOf(path);
    const QByteArray acl = attribute(path, "system.posix_acl_access");
    const QByteArray colour = attribute(path, "user.colour");

    QCOMPARE(save(path, "new\r\n"), QString());
    QCOMPARE(readAll(path), QByteArray("new\r\n"));
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino != before.st_ino, replaced);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_uid, Nobody);
    QCOMPARE(after.st_gid, Team);
    QCOMPARE(attribute(path, "system.posix_acl_access"), acl);
    QCOMPARE(attribute(path, "user.colour"), colour);
}

void tst_SaveFile::links()
{
    const QByteArray text = "new\r\n";
    const QString sub = m_folder + u"/sub"_s;
    QVERIFY(QDir().mkpath(sub));

    // Through a relative link in another folder to the file it names.
    writeAll(sub + u"/target.txt"_s, "old\r\n");
    QVERIFY(QFile::link(u"sub/target.txt"_s, m_folder + u"/link.txt"_s));
    QCOMPARE(save(m_folder + u"/link.txt"_s, text), QString());
    QVERIFY(QFileInfo(m_folder + u"/link.txt"_s).isSymLink());
    QCOMPARE(readAll(sub + u"/target.txt"_s), text);

    // A dangling link whose save fails leaves no target behind.
    QVERIFY(QFile::link(u"sub/failed.txt"_s, m_folder + u"/failing.txt"_s));
    {
        Faults injected({{Step::Write, 1, EIO, false}});
        QCOMPARE(save(m_folder + u"/failing.txt"_s, text), u"I/O error %1"_s.arg(EIO));
    }
    QVERIFY(!QFileInfo::exists(sub + u"/failed.txt"_s));
    QVERIFY(QFileInfo(m_folder + u"/failing.txt"_s).isSymLink());

    // A dangling link gets its target, and stays a link.
    QVERIFY(QFile::link(u"sub/made.txt"_s, m_folder + u"/dangling.txt"_s));
    QCOMPARE(save(m_folder + u"/dangling.txt"_s, text), QString());
    QVERIFY(QFileInfo(m_folder + u"/dangling.txt"_s).isSymLink());
    QCOMPARE(readAll(sub + u"/made.txt"_s), text);

    // A loop is an error, and stays as it was.
    QVERIFY(QFile::link(u"loop2"_s, m_folder + u"/loop1"_s));
    QVERIFY(QFile::link(u"loop1"_s, m_folder + u"/loop2"_s));
    QCOMPARE(save(m_folder + u"/loop1"_s, text), u"I/O error %1"_s.arg(ELOOP));
    QCOMPARE(QFile::symLinkTarget(m_folder + u"/loop1"_s), m_folder + u"/loop2"_s);

    // A hard link's other name sees the new text.
    writeAll(m_folder + u"/one.txt"_s, "old\r\n");
    QCOMPARE(::link(QFile::encodeName(m_folder + u"/one.txt"_s).constData(),
                    QFile::encodeName(m_folder + u"/two.txt"_s).constData()),
             0);
    QCOMPARE(save(m_folder + u"/one.txt"_s, text), QString());
    QCOMPARE(readAll(m_folder + u"/two.txt"_s), text);

    // A path of 4,000 bytes and more, which leaves no room for a longer temporary name.
    QString deep = m_folder;
    while (deep.size() < 3900)
        deep += u'/' + QString(200, u'd');
    QVERIFY(QDir().mkpath(deep));
    const QString longPath = deep + u'/' + QString(4086 - deep.size() - 1, u'f');
    QCOMPARE(QFile::encodeName(longPath).size(), 4086);
    for (int i = 0; i < 2; ++i) { // made, then replaced
        QCOMPARE(save(longPath, text), QString());
        QCOMPARE(readAll(longPath), text);
    }
    QCOMPARE(leftovers(deep), QStringList());
}

// Saves as another user, who may or may not write the file.
void tst_SaveFile::otherUsers_data()
{
    QTest::addColumn<QString>("folderMode"); // octal, the folder owned by root:Team
    QTest::addColumn<QString>("fileMode");   // octal
    QTest::addColumn<bool>("ownFile");       // the file belongs to the saver, else to root:Team
    QTest::addColumn<bool>("inTeam");        // the saver's group is Team
    QTest::addColumn<long>("fileSizeLimit");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("replaced");

    const QString denied = u"File access denied"_s;
    QTest::newRow("own 0444 file")
            << u"777"_s << u"444"_s << true << false << -1L << denied << false;
    QTest::newRow("root's 0644 file in a 0777 folder")
            << u"777"_s << u"644"_s << false << false << -1L << denied << false;
    QTest::newRow("root's 0664 file in a set-group-ID team folder, saved by a member")
            << u"2775"_s << u"664"_s << false << true << -1L << QString() << false;
    QTest::newRow("root's 0666 file in a sticky 1777 folder")
            << u"1777"_s << u"666"_s << false << false << -1L << QString() << false;
    QTest::newRow("own file in root's 0755 folder")
            << u"755"_s << u"644"_s << true << false << -1L << QString() << false;
    QTest::newRow("own file in root's 0755 folder, over the file-size limit")
            << u"755"_s << u"644"_s << true << false << 4096L << u"I/O error %1"_s.arg(EFBIG)
            << false;
    QTest::newRow("own file in own folder")
            << u"own"_s << u"600"_s << true << false << -1L << QString() << true;
}

void tst_SaveFile::otherUsers()
{
    QFETCH(QString, folderMode);
    QFETCH(QString, fileMode);
    QFETCH(bool, ownFile);
    QFETCH(bool, inTeam);
    QFETCH(long, fileSizeLimit);
    QFETCH(QString, message);
    QFETCH(bool, replaced);

    if (::geteuid() != 0)
        QSKIP("becoming another user needs root");
    // A copy of this program that the other user can run wherever the build is.
    const QString program = m_folder + u"/saver"_s;
    QVERIFY(QFile::copy(u"/proc/self/exe"_s, program));
    QVERIFY(QFile::setPermissions(
            program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));

    const QString folder = m_folder + u"/shared"_s;
    QVERIFY(QDir().mkpath(folder));
    const bool ownFolder = folderMode == u"own"_s;
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), ownFolder ? Nobody : 0,
                     ownFolder ? NoGroup : Team),
             0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(),
                     ownFolder ? 0755 : mode_t(folderMode.toUInt(nullptr, 8))),
             0);
    const QString path = folder + u"/a.txt"_s;
    const QByteArray old = lines(30, 98, 'a');
    const QByteArray text = lines(60, 98, 'A');
    writeAll(path, old);
    QCOMPARE(::chown(QFile::encodeName(path).constData(), ownFile ? Nobody : 0,
                     ownFile ? NoGroup : Team),
             0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode.toUInt(nullptr, 8))), 0);
    const struct stat before = statOf(path);

    QCOMPARE(saveAs(Nobody, inTeam ? Team : NoGroup, path, text, program, fileSizeLimit), message);
    QCOMPARE(readAll(path), message.isEmpty() ? text : old);
    QCOMPARE(leftovers(folder), QStringList());
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino != before.st_ino, replaced);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(after.st_mode, before.st_mode);
}

// A file system with no free inodes takes no new file; one with no free
// blocks takes no longer file.
void tst_SaveFile::fullFileSystem_data()
{
    QTest::addColumn<int>("newLines");
    QTest::addColumn<QString>("message");
    QTest::newRow("no inodes: written in place") << 20 << QString();
    QTest::newRow("no inodes, no room: disk full") << 1000 << u"Disk full"_s;
}

void tst_SaveFile::fullFileSystem()
{
    QFETCH(int, newLines);
    QFETCH(QString, message);

    const QString mountPoint = m_folder + u"/small"_s;
    QVERIFY(QDir().mkpath(mountPoint));
    const QByteArray where = QFile::encodeName(mountPoint);
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=64k,nr_inodes=3") != 0)
        QSKIP(qPrintable(u"a tmpfs of few inodes needs root: "_s + qt_error_string(errno)));
    const auto unmount = qScopeGuard([&] { ::umount2(where.constData(), MNT_DETACH); });

    const QString path = mountPoint + u"/a.txt"_s;
    const QByteArray old = lines(10, 98, 'a');
    writeAll(path, old);
    writeAll(mountPoint + u"/filler"_s, "x"); // the last free inode
    QCOMPARE(save(mountPoint + u"/b.txt"_s, "x\r\n"), u"Disk full"_s);

    const QByteArray text = lines(newLines, 98, 'A');
    QCOMPARE(save(path, text), message);
    QCOMPARE(readAll(path), message.isEmpty() ? text : old);
    QCOMPARE(leftovers(mountPoint), QStringList());
}

// A file bind-mounted on another name is written in place whichever name
// it is saved through, so that both names show the new text.
void tst_SaveFile::bindMountedFile_data()
{
    QTest::addColumn<bool>("throughSource");
    QTest::newRow("through the mount point") << false;
    QTest::newRow("through the source's name") << true;
}

void tst_SaveFile::bindMountedFile()
{
    QFETCH(bool, throughSource);
    const QString path = m_folder + u"/a.txt"_s;
    const QString source = m_folder + u"/source.txt"_s;
    writeAll(path, "old\r\n");
    writeAll(source, "bound\r\n");
    const QByteArray target = QFile::encodeName(path);
    if (::mount(QFile::encodeName(source).constData(), target.constData(), nullptr, MS_BIND,
                nullptr)
        != 0)
        QSKIP(qPrintable(u"a bind mount needs root: "_s + qt_error_string(errno)));
    const auto unmount = qScopeGuard([&] { ::umount2(target.constData(), MNT_DETACH); });

    QCOMPARE(save(throughSource ? source : path, "new\r\n"), QString());
    QCOMPARE(readAll(path), QByteArray("new\r\n"));
    QCOMPARE(readAll(source), QByteArray("new\r\n"));
    QCOMPARE(leftovers(m_folder), QStringList());
}

// FIFOs and terminals end in a bounded time, whoever is or is not at the
// other end.
void tst_SaveFile::streams_data()
{
    QTest::addColumn<QString>("peer"); // a shell command on the FIFO "$1", "" for none
    QTest::addColumn<bool>("saving");
    QTest::addColumn<QString>("result"); // the lines read, or the error's message

    QTest::newRow("open a FIFO with no writer: empty, after a while")
            << QString() << false << QString();
    QTest::newRow("open a FIFO whose writer writes and goes")
            << u"printf 'a\\r\\nb' > \"$1\""_s << false << u"a\nb\n"_s;
    QTest::newRow("open a FIFO whose writer says nothing")
            << u"exec 3> \"$1\"; sleep 30"_s << false << u"I/O error %1"_s.arg(ETIMEDOUT);
    QTest::newRow("open an endless FIFO of CRs")
            << u"tr '\\0' '\\r' < /dev/zero > \"$1\""_s << false << u"too long"_s;
    QTest::newRow("open a terminal that nobody writes")
            << u"/dev/ptmx"_s << false << u"I/O error %1"_s.arg(ETIMEDOUT);
    QTest::newRow("save to a FIFO with no reader")
            << QString() << true << u"I/O error %1"_s.arg(ENXIO);
    QTest::newRow("save to a FIFO whose reader takes all")
            << u"cat \"$1\" > /dev/null"_s << true << QString();
    QTest::newRow("save to a FIFO whose reader quits")
            << u"head -c 1 \"$1\" > /dev/null"_s << true << u"I/O error %1"_s.arg(EPIPE);
    QTest::newRow("save to a FIFO whose reader stops reading")
            << u"exec 3< \"$1\"; sleep 30"_s << true << u"I/O error %1"_s.arg(ETIMEDOUT);
}

void tst_SaveFile::streams()
{
    QFETCH(QString, peer);
    QFETCH(bool, saving);
    QFETCH(QString, result);

    std::signal(SIGPIPE, SIG_IGN); // as the program does
    QString path = m_folder + u"/fifo"_s;
    if (peer.startsWith(u"/dev/"_s)) {
        path = peer;
        peer.clear();
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    QProcess other;
    if (!peer.isEmpty()) {
        other.start(u"sh"_s, {u"-c"_s, peer, u"sh"_s, path});
        QVERIFY(other.waitForStarted());
    }
    const auto stop = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
    });

    QCOMPARE(saving ? save(path, lines(3000, 98, 'A')) : load(path), result);
}

// Another user's link, file or FIFO in a sticky world-writable folder: the
// system's protections refuse root's save as they refuse root's shell; the
// user's own link is followed.
void tst_SaveFile::stickyFolders_data()
{
    QTest::addColumn<QString>("planted"); // "link", "dangling link", "file", "fifo"
    QTest::addColumn<uid_t>("owner");
    QTest::addColumn<QString>("message");

    const QString denied = u"File access denied"_s;
    QTest::newRow("another user's link to root's file") << u"link"_s << Nobody << denied;
    QTest::newRow("another user's dangling link") << u"dangling link"_s << Nobody << denied;
    QTest::newRow("another user's empty file") << u"file"_s << Nobody << denied;
    QTest::newRow("another user's FIFO") << u"fifo"_s << Nobody << denied;
    QTest::newRow("root's own link") << u"link"_s << uid_t(0) << QString();
    QTest::newRow("root's own dangling link") << u"dangling link"_s << uid_t(0) << QString();
}

void tst_SaveFile::stickyFolders()
{
    QFETCH(QString, planted);
    QFETCH(uid_t, owner);
    QFETCH(QString, message);

    if (::geteuid() != 0)
        QSKIP("the protected_* sysctls and other users' files need root");
    const SysctlLock lock; // put back only after the values below are
    Sysctl symlinks(u"fs.protected_symlinks"_s, "1");
    Sysctl regular(u"fs.protected_regular"_s, "1");
    Sysctl fifos(u"fs.protected_fifos"_s, "1");
    if (!symlinks.ok() || !regular.ok() || !fifos.ok())
        QSKIP("the protected_* sysctls cannot be set here");

    const QString sticky = m_folder + u"/tmp"_s;
    QVERIFY(QDir().mkpath(sticky));
    QCOMPARE(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString target = m_folder + u"/passwd"_s;
    const QByteArray old = "root's own\r\n";
    if (planted == u"link"_s)
        writeAll(target, old);
    const QString path = sticky + u"/notes.txt"_s;
    const QByteArray where = QFile::encodeName(path);
    if (planted.contains(u"link"_s))
        QVERIFY(QFile::link(target, path));
    else if (planted == u"file"_s)
        writeAll(path, QByteArray());
    else
        QCOMPARE(::mkfifo(where.constData(), 0666), 0);
    QCOMPARE(::lchown(where.constData(), owner, owner == 0 ? 0 : NoGroup), 0);
    if (!planted.contains(u"link"_s))
        QCOMPARE(::chmod(where.constData(), 0666), 0);

    QCOMPARE(save(path, "root's secret\r\n"), message);
    if (message.isEmpty()) {
        QCOMPARE(readAll(target), QByteArray("root's secret\r\n"));
        QVERIFY(QFileInfo(path).isSymLink());
        return;
    }
    if (planted == u"link"_s)
        QCOMPARE(readAll(target), old);
    else if (planted == u"dangling link"_s)
        QVERIFY(!QFileInfo::exists(target));
    else if (planted == u"file"_s)
        QCOMPARE(readAll(path), QByteArray());
    QCOMPARE(leftovers(sticky), QStringList());
}

// What the name leads to changes between the open and the save, as another
// program could change it: the save fails and touches nothing.
void tst_SaveFile::changedBeforeSaving_data()
{
    QTest::addColumn<QString>("fixture"); // "file", "hard link", "fifo"
    QTest::addColumn<Step>("step");       // the step at which the change comes, Step::Open
    QTest::addColumn<int>("nth");         //   with 0 for between opening and saving
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");

    const QString changed = u"I/O error %1"_s.arg(ESTALE);
    const QString notFound = u"File not found"_s;
    QTest::newRow("swapped for a link after the open")
            << u"file"_s << Step::Open << 0 << u"link"_s << changed;
    QTest::newRow("swapped for another file after the open")
            << u"file"_s << Step::Open << 0 << u"other"_s << changed;
    QTest::newRow("removed after the open")
            << u"file"_s << Step::Open << 0 << u"remove"_s << notFound;
    QTest::newRow("hard link: both names removed after the open")
            << u"hard link"_s << Step::Open << 0 << u"remove"_s << notFound;
    QTest::newRow("removed just before the rename")
            << u"file"_s << Step::Replace << 1 << u"remove"_s << notFound;
    QTest::newRow("swapped for another file just before the rename")
            << u"file"_s << Step::Replace << 1 << u"other"_s << changed;
    QTest::newRow("swapped for a link just before the rename")
            << u"file"_s << Step::Replace << 1 << u"link"_s << changed;
    // The folder, the name's look, then the file itself.
    QTest::newRow("a FIFO that becomes a file before the open")
            << u"fifo"_s << Step::Open << 3 << u"other"_s << changed;
    QTest::newRow("a file that becomes a FIFO before the open")
            << u"file"_s << Step::Open << 3 << u"fifo"_s << changed;
    QTest::newRow("a file that becomes a link before the open")
            << u"file"_s << Step::Open << 3 << u"link"_s << changed;
}

void tst_SaveFile::changedBeforeSaving()
{
    QFETCH(QString, fixture);
    QFETCH(Step, step);
    QFETCH(int, nth);
    QFETCH(QString, change);
    QFETCH(QString, message);

    const QString path = m_folder + u"/a.txt"_s;
    const QString second = m_folder + u"/b.txt"_s;
    const QString other = m_folder + u"/other.txt"_s;
    const QByteArray old = lines(30, 98, 'a');
    const QByteArray others = "another program's\r\n";
    const QByteArray where = QFile::encodeName(path);
    if (fixture == u"fifo"_s)
        QCOMPARE(::mkfifo(where.constData(), 0600), 0);
    else
        writeAll(path, old);
    if (fixture == u"hard link"_s)
        QCOMPARE(::link(where.constData(), QFile::encodeName(second).constData()), 0);
    writeAll(other, others);
    // A FIFO's reader, so that opening it for writing does not wait.
    QProcess reader;
    if (fixture == u"fifo"_s) {
        reader.start(u"sh"_s, {u"-c"_s, u"exec 3< \"$1\"; sleep 30"_s, u"sh"_s, path});
        QVERIFY(reader.waitForStarted());
    }
    const auto stop = qScopeGuard([&] {
        reader.kill();
        reader.waitForFinished();
    });

    // The old file is moved away, so that it still has a name, or removed.
    const QString moved = m_folder + u"/moved.txt"_s;
    auto doChange = [&] {
        if (change == u"remove"_s)
            QFile::remove(path);
        else
            QCOMPARE(::rename(where.constData(), QFile::encodeName(moved).constData()), 0);
        if (fixture == u"hard link"_s)
            QFile::remove(second);
        if (change == u"link"_s)
            QVERIFY(QFile::link(other, path));
        else if (change == u"other"_s)
            QVERIFY(QFile::copy(other, path));
        else if (change == u"fifo"_s)
            QCOMPARE(::mkfifo(where.constData(), 0600), 0);
    };
    const QByteArray text = lines(20, 98, 'A');
    QString result, explained;
    try {
        TextFile file;
        file.AssignFile(path);
        {
            AtStep at(step, nth, doChange);
            file.Rewrite();
        }
        if (nth == 0)
            doChange();
        for (const QByteArray &line : text.split('\n')) {
            if (!line.isEmpty())
                file.WriteLn(line.chopped(1).toStdString());
        }
        AtStep at(step, nth, doChange);
        file.CloseFile();
    } catch (const Exception &e) {
        result = withoutExplanation(e.Message());
        explained = e.Message().section(u'\n', 1, 1);
    }
    QCOMPARE(result, message);
    // The Chinese says what happened: another program changed the file, and
    // the save wrote nothing over it.
    if (message == u"I/O error %1"_s.arg(ESTALE))
        QVERIFY2(explained.contains(u"被别的程序改动了，所以没有覆盖它"_s), qPrintable(explained));
    QCOMPARE(readAll(other), others);
    if (change == u"other"_s)
        QCOMPARE(readAll(path), others);
    if (change != u"remove"_s && fixture != u"fifo"_s)
        QCOMPARE(readAll(moved), old);
    else if (change == u"remove"_s)
        QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(leftovers(m_folder), QStringList());
}

// A write in place that fails after cutting the file shorter puts the old
// text back, however long the part it cut off; where putting it back fails
// as well, the error says so and where a copy of the old text is.
void tst_SaveFile::restore_data()
{
    QTest::addColumn<int>("oldMiB"); // the old text, most of which the new length cuts off
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<bool>("damaged");

    // One fsync makes the new bytes and the new length durable.
    const Fault truncateSync {Step::SyncFile, 1, EIO, false};
    const Fault restore {Step::Restore, 2, EIO, true};
    QTest::newRow("small tail: fsync after the truncate fails")
            << 1 << QList {truncateSync} << false;
    QTest::newRow("80 MiB tail: fsync after the truncate fails")
            << 80 << QList {truncateSync} << false;
    QTest::newRow("small tail: the restore fails as well")
            << 1 << QList {truncateSync, restore} << true;
    QTest::newRow("80 MiB tail: the restore fails as well")
            << 80 << QList {truncateSync, restore} << true;
}

void tst_SaveFile::restore()
{
    QFETCH(int, oldMiB);
    QFETCH(QList<Fault>, faults);
    QFETCH(bool, damaged);

    const QString path = m_folder + u"/a.txt"_s;
    const QString second = m_folder + u"/b.txt"_s;
    // Lines told apart, so that a part put back in the wrong place shows.
    QByteArray old;
    old.reserve(qsizetype(oldMiB) << 20);
    for (int i = 0; old.size() < (qsizetype(oldMiB) << 20); ++i)
        old += QByteArray::number(i).rightJustified(98, '.') + "\r\n";
    writeAll(path, old);
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()), 0);

    QString result;
    {
        Faults injected(faults);
        result = save(path, lines(10, 98, 'A'));
    }
    const QString ioError = u"I/O error %1"_s.arg(EIO);
    if (!damaged) {
        QCOMPARE(result, ioError);
        QVERIFY(readAll(path) == old);
        QCOMPARE(leftovers(m_folder), QStringList());
        return;
    }
    const QString prefix = ioError + u"\n文件可能已损坏，原来的内容另存在 "_s;
    QVERIFY2(result.startsWith(prefix), qPrintable(result));
    const QString kept = result.mid(prefix.size());
    const auto remove = qScopeGuard([&] { QFile::remove(kept); });
    // The save journal: the old bytes first, the note after them.
    QVERIFY(readAll(kept).startsWith(old));
    QCOMPARE(QFileInfo(kept).absolutePath(), m_state->path() + u"/penlark"_s);
}

// Without /proc a new file is still named: by its descriptor where the
// system allows it (root), else as a named file from the start.
void tst_SaveFile::withoutProc_data()
{
    QTest::addColumn<uid_t>("user");
    QTest::newRow("root") << uid_t(0);
    QTest::newRow("another user") << Nobody;
}

void tst_SaveFile::withoutProc()
{
    QFETCH(uid_t, user);
    if (::geteuid() != 0)
        QSKIP("a mount namespace without /proc needs root");
    QCOMPARE(::chmod(QFile::encodeName(m_folder).constData(), 0777), 0);
    const QString made = m_folder + u"/made.txt"_s;
    const QString replaced = m_folder + u"/replaced.txt"_s;
    writeAll(replaced, "old\r\n");
    QCOMPARE(::chown(QFile::encodeName(replaced).constData(), user, user == 0 ? 0 : NoGroup), 0);
    const ino_t before = statOf(replaced).st_ino;

    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0
            || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::umount2("/proc", MNT_DETACH) != 0)
            ::_exit(2);
        if (::access("/proc/self/fd", F_OK) == 0)
            ::_exit(3);
        if (user != 0 && (::setgid(NoGroup) != 0 || ::setuid(user) != 0))
            ::_exit(4);
        const bool ok = save(made, "made\r\n").isEmpty() && save(replaced, "new\r\n").isEmpty();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        QSKIP("no mount namespace here");
    QCOMPARE(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    QCOMPARE(readAll(made), QByteArray("made\r\n"));
    QCOMPARE(readAll(replaced), QByteArray("new\r\n"));
    QVERIFY(statOf(replaced).st_ino != before);
    QCOMPARE(leftovers(m_folder), QStringList());
}

// Inode flags and the project carry over to the new file, or the file is
// written in place; a folder that cannot remove names gets none to remove.
void tst_SaveFile::inodeFlags_data()
{
    QTest::addColumn<QString>("fileFlags"); // chattr's, on the old file
    QTest::addColumn<QString>("folderFlags");
    QTest::addColumn<QList<Fault>>("faults");
    QTest::addColumn<bool>("replaced");

    QTest::newRow("+S +d +A and a project") << u"+SdA"_s << QString() << QList<Fault> {} << true;
    QTest::newRow("+S, flags refused: in place")
            << u"+S"_s << QString() << QList<Fault> {{Step::CopyFlags, 1, EPERM, false}} << false;
    QTest::newRow("none in a +S folder: not taken from the folder")
            << QString() << u"+S"_s << QList<Fault> {} << true;
    QTest::newRow("append-only folder: in place")
            << QString() << u"+a"_s << QList<Fault> {} << false;
}

void tst_SaveFile::inodeFlags()
{
    QFETCH(QString, fileFlags);
    QFETCH(QString, folderFlags);
    QFETCH(QList<Fault>, faults);
    QFETCH(bool, replaced);

    if (::geteuid() != 0)
        QSKIP("a loop-mounted ext4 image needs root");
    LoopMount ext4(m_folder, u"ext4"_s, 16, {u"-q"_s});
    if (!ext4.error().isEmpty())
        QSKIP(qPrintable(ext4.error()));
    const QString folder = ext4.path() + u"/notes"_s;
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/a.txt"_s;
    writeAll(path, "old\r\n");
    if (!fileFlags.isEmpty()) {
        QVERIFY(run(u"chattr"_s, {fileFlags, path}));
        // A project needs a kernel with quotas; without, the file has none to carry.
        if (replaced)
            run(u"chattr"_s, {u"-p"_s, u"42"_s, path});
    }
    if (!folderFlags.isEmpty())
        QVERIFY(run(u"chattr"_s, {folderFlags, folder}));
    const auto clear = qScopeGuard([&] { run(u"chattr"_s, {u"-a"_s, folder}); });
    const int flags = flagsOf(path);
    const unsigned project = projectOf(path);
    const ino_t before = statOf(path).st_ino;

    QString result;
    {
        Faults injected(faults);
        result = save(path, "new\r\n");
    }
    QCOMPARE(result, QString());
    QCOMPARE(readAll(path), QByteArray("new\r\n"));
    QCOMPARE(statOf(path).st_ino != before, replaced);
    QCOMPARE(flagsOf(path), flags);
    QCOMPARE(projectOf(path), project);
    QCOMPARE(leftovers(folder), QStringList());
}

// A nearly full btrfs takes no new file and no overwrite either: the save
// fails, and the old file stays whole rather than written in place.
void tst_SaveFile::copyOnWriteFull()
{
    if (::geteuid() != 0)
        QSKIP("a loop-mounted btrfs image needs root");
    LoopMount btrfs(m_folder, u"btrfs"_s, 128, {u"-q"_s, u"--mixed"_s});
    if (!btrfs.error().isEmpty())
        QSKIP(qPrintable(btrfs.error()));
    const QString path = btrfs.path() + u"/a.txt"_s;
    const QByteArray old = lines(4700, 98, 'a'); // 460 KB
    writeAll(path, old);
    QVERIFY(run(u"sync"_s, {}));
    // Fills the rest, then syncs so that the space is really gone.
    {
        QFile filler(btrfs.path() + u"/filler"_s);
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, 'f');
        while (filler.write(block) == block.size() && filler.flush())
            ;
        filler.close();
        for (int i = 0; i < 3; ++i) {
            QFile more(btrfs.path() + u"/more%1"_s.arg(i));
            if (more.open(QIODevice::WriteOnly))
                while (more.write(QByteArray(4096, 'm')) == 4096 && more.flush())
                    ;
        }
        QVERIFY(run(u"sync"_s, {}));
    }
    const QString result = save(path, lines(500, 98, 'A'));
    QCOMPARE(result, u"Disk full"_s);
    QVERIFY(readAll(path) == old);
    QCOMPARE(leftovers(btrfs.path()), QStringList());
}

void tst_SaveFile::foreignNames_data()
{
    // The folder under the test's folder ("" for none) and the file's name,
    // as bytes; the file is a link to `target` when that is not empty.
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("target");

    const QByteArray gbkNotes = filenames::strictGbk(u"读书笔记.txt"_s);
    QTest::newRow("UTF-8") << QByteArray() << u"读书笔记.txt"_s.toUtf8() << QByteArray();
    QTest::newRow("GBK") << QByteArray() << gbkNotes << QByteArray();
    QTest::newRow("neither") << QByteArray() << "a\xFF\xFE.txt"_ba << QByteArray();
    QTest::newRow("GBK in a GBK folder")
            << filenames::strictGbk(u"资料"_s) << gbkNotes << QByteArray();
    QTest::newRow("GBK link to a GBK file")
            << QByteArray() << gbkNotes << filenames::strictGbk(u"原文.txt"_s);
}

// A name in any bytes opens and saves that file: in place of it, its mode
// kept, no other name made beside it.
void tst_SaveFile::foreignNames()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, target);

    const ByteNamedFolder fixture;
    QByteArray base = fixture.path();
    if (!folder.isEmpty()) {
        fixture.makeFolder(folder);
        base = fixture.path(folder);
    }
    const QByteArray path = base + '/' + name;
    const QByteArray file = target.isEmpty() ? path : base + '/' + target;
    fixture.write(file.mid(fixture.path().size() + 1), "old\r\n");
    QCOMPARE(::chmod(file.constData(), 0604), 0);
    if (!target.isEmpty())
        QCOMPARE(::symlink(target.constData(), path.constData()), 0);
    const QList<QByteArray> before = entriesOf(base);

    const QString fileName = filenames::fromBytes(path);
    QCOMPARE(load(fileName), u"old\n"_s);
    QCOMPARE(save(fileName, "new\r\n"), QString());
    QCOMPARE(fixture.read(file.mid(fixture.path().size() + 1)), QByteArray("new\r\n"));
    QCOMPARE(entriesOf(base), before);
    struct stat st
    { };
    QCOMPARE(::lstat(path.constData(), &st), 0);
    QCOMPARE(S_ISLNK(st.st_mode), !target.isEmpty());
    QCOMPARE(::stat(file.constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
    QCOMPARE(load(fileName), u"new\n"_s);
}

// A missing name is told apart from a missing folder, whatever their bytes.
void tst_SaveFile::foreignNamesMissing()
{
    const ByteNamedFolder fixture;
    const QByteArray base = fixture.path();
    const QByteArray folder = filenames::strictGbk(u"资料"_s);
    fixture.makeFolder(folder);
    const QByteArray missing = filenames::strictGbk(u"无此文件.txt"_s);

    const QString inFolder = filenames::fromBytes(base + '/' + folder + '/' + missing);
    QCOMPARE(load(inFolder), EInOutError(EInOutError::FileNotFound).Message());
    const QString noFolder = filenames::fromBytes(base + "/\xFF/" + missing);
    QCOMPARE(load(noFolder), EInOutError(EInOutError::PathNotFound).Message());
    QCOMPARE(save(noFolder, "x\r\n"), EInOutError(EInOutError::PathNotFound).Message());
    QCOMPARE(entriesOf(base), QList<QByteArray> {folder});
}

// What a save costs in syncs, counted by strace in a child that saves: a
// new file and a replaced one two (the file, its folder), a write in place
// three (the save journal, the state folder, the file), however much shorter
// the new text is.
void tst_SaveFile::syncs_data()
{
    QTest::addColumn<QString>("fixture"); // "new", "file", "hard link"
    QTest::addColumn<int>("newLines");
    QTest::addColumn<int>("syncs");
    QTest::newRow("a new file") << u"new"_s << 60 << 2;
    QTest::newRow("a file renamed into place") << u"file"_s << 60 << 2;
    QTest::newRow("in place, longer") << u"hard link"_s << 60 << 3;
    QTest::newRow("in place, shorter") << u"hard link"_s << 10 << 3;
}

void tst_SaveFile::syncs()
{
    QFETCH(QString, fixture);
    QFETCH(int, newLines);
    QFETCH(int, syncs);
    if (QStandardPaths::findExecutable(u"strace"_s).isEmpty())
        QSKIP("strace is not installed");
    const QString path = m_folder + u"/a.txt"_s;
    if (fixture != u"new"_s)
        writeAll(path, lines(30, 98, 'a'));
    if (fixture == u"hard link"_s)
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                        QFile::encodeName(m_folder + u"/b.txt"_s).constData()),
                 0);
    const QString log = m_folder + u"/syncs.log"_s;
    QProcess child;
    startTracedSave(child, u"fsync,fdatasync,sync_file_range,sync,syncfs"_s, log, m_state->path(),
                    path, lines(newLines, 98, 'A'));
    QVERIFY(child.waitForFinished(30000));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), QString());
    QCOMPARE(readAll(path), lines(newLines, 98, 'A'));
    const QList<QByteArray> calls = readAll(log).trimmed().split('\n');
    QCOMPARE(calls.size(), syncs);
}

// A file renamed into place: the old file's temporary name and the note of
// the save go before the folder's sync, the last sync of the save, so that
// one sync makes both removals durable with the rename and no power cut
// after the save leaves either behind.
void tst_SaveFile::renameSyncsLast()
{
    if (QStandardPaths::findExecutable(u"strace"_s).isEmpty())
        QSKIP("strace is not installed");
    const QString path = m_folder + u"/a.txt"_s;
    writeAll(path, lines(30, 98, 'a'));
    const QString log = m_folder + u"/calls.log"_s;
    QProcess child;
    startTracedSave(child, u"fsync,linkat,renameat2,unlinkat"_s, log, m_state->path(), path,
                    lines(60, 98, 'A'));
    QVERIFY(child.waitForFinished(30000));
    QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
    QCOMPARE(readAll(path), lines(60, 98, 'A'));
    QCOMPARE(leftovers(m_folder), QStringList());

    const QList<QByteArray> calls = readAll(log).trimmed().split('\n');
    qsizetype temp = -1, note = -1, lastSync = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const QByteArray &call = calls[i];
        if (call.contains("unlinkat(") && call.contains("\".penlark-save-"))
            temp = i;
        else if (call.contains("unlinkat(") && call.contains("\"save-"))
            note = i;
        else if (call.contains("fsync("))
            lastSync = i;
    }
    QVERIFY2(temp >= 0 && note >= 0, readAll(log).constData());
    QVERIFY2(temp < lastSync && note < lastSync, readAll(log).constData());
}

int main(int argc, char *argv[])
{
    // The child that saves as another user: prints the error's message, or nothing.
    if (argc == 4 && qstrcmp(argv[1], "--save") == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // as the program does
        const QString message = save(QFile::decodeName(argv[2]), QByteArray::fromHex(argv[3]));
        std::printf("%s\n", qPrintable(message));
        return 0;
    }
    tst_SaveFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savefile.moc"
