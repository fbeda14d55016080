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
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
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

struct Fault
{
    Step step;
    int nth;         // the first call of the step that fails, from 1
    int errnum;      // 0 kills the process at that call instead
    bool persistent; // every later call of the step fails too
};

} // namespace

Q_DECLARE_METATYPE(Fault)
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
        return e.Message();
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
        return e.Message();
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
    QProcess child;
    child.start(command, args);
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return u"<child failed: %1>"_s.arg(QString::fromLocal8Bit(child.readAllStandardError()));
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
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
    void kept_data();
    void kept();
    void links();
    void otherUsers_data();
    void otherUsers();
    void fullFileSystem_data();
    void fullFileSystem();
    void bindMountedFile();
    void streams_data();
    void streams();
    void foreignNames_data();
    void foreignNames();
    void foreignNamesMissing();

private:
    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_SaveFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->path();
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
    QTest::addColumn<bool>("replaced");   // the saved file is a new one, not the old one rewritten

    const auto row = [](const char *name, const char *fixture, QList<Fault> faults,
                        const QString &message, bool replaced) {
        QTest::newRow(name) << QString::fromLatin1(fixture) << faults << message << replaced;
    };
    const QString diskFull = u"Disk full"_s;
    const QString denied = u"File access denied"_s;
    const QString ioError = u"I/O error %1"_s.arg(EIO);
    const QString tooBig = u"I/O error %1"_s.arg(EFBIG);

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
    row("folder fsync EIO → old file back", "file", {{Step::SyncFolder, 2, EIO, false}}, ioError,
        false);
    row("folder open EIO → old file back", "file", {{Step::SyncFolder, 1, EIO, false}}, ioError,
        false);
    row("folder fsync ENOSPC → in place", "file", {{Step::SyncFolder, 2, ENOSPC, false}}, {},
        false);

    row("hard link: in place", "hard link", {}, {}, false);
    row("hard link: write 1 ENOSPC", "hard link", {{Step::Write, 1, ENOSPC, false}}, diskFull,
        false);
    row("hard link: write 2 ENOSPC", "hard link", {{Step::Write, 2, ENOSPC, false}}, diskFull,
        false);
    row("hard link: write 3 EIO", "hard link", {{Step::Write, 3, EIO, false}}, ioError, false);
    row("hard link: read old EIO", "hard link", {{Step::ReadOld, 1, EIO, false}}, ioError, false);
    row("hard link: fsync EIO", "hard link", {{Step::SyncFile, 1, EIO, false}}, ioError, false);
    row("hard link: truncate EIO", "hard link", {{Step::Truncate, 1, EIO, false}}, ioError, false);
    row("hard link: fsync after truncate EIO", "hard link", {{Step::SyncFile, 2, EIO, false}},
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
    QCOMPARE(readAll(path), failed ? old : text);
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
    // After the rename the old file has the temporary name until it is removed.
    QTest::newRow("at folder sync")
            << false << Fault {Step::SyncFolder, 1, 0, false} << true << true;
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

void tst_SaveFile::bindMountedFile()
{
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

    // The name cannot be renamed over (EBUSY), but the file can be written.
    QCOMPARE(save(path, "new\r\n"), QString());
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
