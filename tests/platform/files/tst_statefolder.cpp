// SPDX-License-Identifier: MIT
// The state folder is read one way everywhere: open, lock, confirm that the
// name still leads to the file locked; only the program's own files go.
#include "RecoveryCopies.h"
#include "StateFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using fileio::UniqueFd;

namespace {

const uid_t Nobody = 65534;
const gid_t NoGroup = 65534;

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ino_t inodeOf(const QString &path)
{
    struct stat st
    { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class tst_StateFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lockNamed_data();
    void lockNamed();
    void removeAbandoned_data();
    void removeAbandoned();
    void liveCopiesAreNotFound();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

void tst_StateFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir->path()));
    const UniqueFd folder = statefolder::open();
    QVERIFY(folder.valid());
    m_folder = m_dir->filePath(u"penlark"_s);
}

void tst_StateFolder::cleanup()
{
    statefolder::setLockHookForTests({});
}

// What happens to the name between the open and the lock, and what the lock
// then answers: the file the name leads to at the end, never the one
// opened first.
void tst_StateFolder::lockNamed_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("errnum"); // 0: locked
    QTest::addColumn<bool>("newer"); // the file locked is the one renamed over the name

    QTest::newRow("nothing") << u"nothing"_s << 0 << false;
    QTest::newRow("a live writer's new version, locked by it")
            << u"locked version"_s << EWOULDBLOCK << false;
    QTest::newRow("a new version nobody holds") << u"free version"_s << 0 << true;
    QTest::newRow("removed") << u"removed"_s << ENOENT << false;
    QTest::newRow("renamed over at every try") << u"always"_s << ESTALE << false;
}

void tst_StateFolder::lockNamed()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, errnum);
    QFETCH(bool, newer);

    const QString name = u"recovery-aaaaaaaa"_s;
    const QString path = QDir(m_folder).filePath(name);
    writeAll(path, "first");
    const QString next = QDir(m_folder).filePath(u"next"_s);
    writeAll(next, "second");
    const ino_t second = inodeOf(next);
    UniqueFd writer;
    if (meanwhile == u"locked version"_s) {
        writer = UniqueFd(::open(QFile::encodeName(next).constData(), O_RDONLY | O_CLOEXEC));
        QCOMPARE(::flock(writer.get(), LOCK_EX | LOCK_NB), 0);
    }
    int calls = 0;
    statefolder::setLockHookForTests([&](const std::string &locked) {
        QCOMPARE(QString::fromStdString(locked), name);
        ++calls;
        if (meanwhile == u"removed"_s)
            QVERIFY(QFile::remove(path));
        else if (meanwhile == u"always"_s) {
            writeAll(next, "again");
            QCOMPARE(::rename(QFile::encodeName(next).constData(),
                              QFile::encodeName(path).constData()),
                     0);
        } else if (meanwhile != u"nothing"_s && calls == 1)
            QCOMPARE(::rename(QFile::encodeName(next).constData(),
                              QFile::encodeName(path).constData()),
                     0);
    });

    const UniqueFd folder = statefolder::open();
    struct stat st
    { };
    errno = 0;
    const UniqueFd file =
            statefolder::lockNamed(folder.get(), name.toStdString(), LOCK_EX | LOCK_NB, &st);
    QCOMPARE(file.valid() ? 0 : errno, errnum);
    if (errnum == 0) {
        QCOMPARE(st.st_ino == second, newer);
        QCOMPARE(st.st_ino, inodeOf(path));
    }
}

// Only a temporary file writeFile made and no one holds any more is
// removed; whatever else carries such a name stays, and so does what it
// leads to.
void tst_StateFolder::removeAbandoned_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");

    QTest::newRow("an abandoned temporary file") << u"abandoned"_s << true;
    QTest::newRow("one its writer still holds") << u"held"_s << false;
    QTest::newRow("a symbolic link to a file elsewhere") << u"symlink"_s << false;
    QTest::newRow("a hard link to a file elsewhere") << u"hardlink"_s << false;
    QTest::newRow("another user's file") << u"foreign"_s << false;
    QTest::newRow("a folder") << u"folder"_s << false;
    QTest::newRow("a name the program does not make") << u"name"_s << false;
}

void tst_StateFolder::removeAbandoned()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);

    const QString name = kind == u"name"_s ? u".tmp-abandoned"_s : u".tmp-abcd1234"_s;
    const QString path = QDir(m_folder).filePath(name);
    const QString elsewhere = m_dir->filePath(u"elsewhere.txt"_s);
    writeAll(elsewhere, "the user's own text");
    UniqueFd holder;
    if (kind == u"symlink"_s) {
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == u"hardlink"_s) {
        QCOMPARE(::link(QFile::encodeName(elsewhere).constData(),
                        QFile::encodeName(path).constData()),
                 0);
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkdir(path));
    } else {
        writeAll(path, "cut off");
        if (kind == u"foreign"_s)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), Nobody, NoGroup), 0);
        if (kind == u"held"_s) {
            holder = UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
            QCOMPARE(::flock(holder.get(), LOCK_EX), 0);
        }
    }

    const UniqueFd folder = statefolder::open();
    statefolder::removeAbandoned(folder.get());
    QCOMPARE(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(), removed);
    QCOMPARE(readAll(elsewhere), QByteArray("the user's own text"));
}

// A copy whose writer still runs is never found by another, however many
// it keeps; once the writer has gone, every one is found, headers only.
void tst_StateFolder::liveCopiesAreNotFound()
{
    {
        recoverycopies::Keeper keeper;
        recoverycopies::Snapshot snapshot;
        for (const char16_t *text : {u"一", u"二", u"三"}) {
            snapshot.text = text;
            keeper.write(snapshot);
            keeper.keepAndBegin();
        }
        QCOMPARE(QDir(m_folder).entryList({u"recovery-*"_s}).size(), 3);
        QCOMPARE(recoverycopies::findLeft().copies.size(), std::size_t(0));
    }
    recoverycopies::Found found = recoverycopies::findLeft();
    QCOMPARE(found.copies.size(), std::size_t(3));
    for (const recoverycopies::Left &copy : found.copies) {
        QVERIFY(copy.body.empty());
        QVERIFY(!copy.lock);
        QCOMPARE(copy.characters, std::uint64_t(1));
    }
    // Taken, a copy is locked: another Penlark looking now does not find it.
    std::optional<recoverycopies::Left> taken = recoverycopies::take(found.copies.front());
    QVERIFY(taken);
    QCOMPARE(taken->body.size(), std::size_t(4)); // one GBK character and CR LF
    QCOMPARE(recoverycopies::findLeft().copies.size(), std::size_t(2));
    QVERIFY(!recoverycopies::take(found.copies.front()));
}

QTEST_GUILESS_MAIN(tst_StateFolder)

#include "tst_statefolder.moc"
