// SPDX-License-Identifier: MIT
#include "DialogSettings.h"

#include "Call.h"
#include "Leftovers.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <chrono>
#include <memory>
#include <vector>

namespace dialogsettings {
namespace {

const QString kPlacesKey = QStringLiteral("FileDialog/shortcuts");
const QString kHistoryKey = QStringLiteral("FileDialog/history");

struct State
{
    // What the settings hold once the writes queued for them have ended.
    Remembered remembered;
    std::shared_ptr<folders::Turns> turns = std::make_shared<folders::Turns>();
    std::vector<std::unique_ptr<work::Call<int>>> writes;
};

State &state()
{
    static State known;
    return known;
}

// Drops the writes that have ended; whether one is still queued or running.
bool writing()
{
    auto &writes = state().writes;
    std::erase_if(writes, [](const auto &write) { return write->ended(); });
    return !writes.empty();
}

// The settings file, without opening it: QSettings reads its file when it
// is made, so the one asked is for a name no file has, in the same folder
// (QSettings::setPath moves it, as the tests do).
QString settingsFile()
{
    const QSettings none(QSettings::UserScope, QStringLiteral("penlark-names-the-folder"));
    const QString name = none.fileName();
    return name.left(name.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("QtProject.conf");
}

// Where the private folder goes: the runtime folder's memory file system
// where there is one, so that no disk is waited on.
QString privateParent()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

// This run's private folder, locked while the run lives (folders/
// Leftovers.h) and removed at its end; a killed run's is removed by the next.
class RunFolder
{
public:
    RunFolder()
        : m_path(QFile::decodeName(QByteArray::fromStdString(
                folders::makeRunFolder(QFile::encodeName(privateParent()).toStdString()))))
    { }
    ~RunFolder()
    {
        if (!m_path.isEmpty())
            folders::removeRunFolder(QFile::encodeName(m_path).toStdString());
    }
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;
    QString path() const { return m_path; }

private:
    QString m_path;
};

// A private copy of the settings that Qt's INI reader and writer work on.
QString privateCopy()
{
    static const RunFolder folder;
    // A new name each time: QSettings keeps what it read of a file by name.
    static int made = 0;
    if (folder.path().isEmpty())
        return {};
    return folder.path() + QStringLiteral("/copy-%1.conf").arg(++made);
}

Remembered parsed(const std::string &bytes)
{
    const QString copy = privateCopy();
    QFile file(copy);
    if (copy.isEmpty() || !file.open(QIODevice::WriteOnly)
        || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        return {};
    file.close();
    Remembered remembered;
    {
        const QSettings settings(copy, QSettings::IniFormat);
        remembered = {settings.value(kPlacesKey).toStringList(),
                      settings.value(kHistoryKey).toStringList()};
    }
    QFile::remove(copy);
    return remembered;
}

// The line Qt's INI writer makes of the history, key and value.
std::string historyLine(const QStringList &history)
{
    const QString copy = privateCopy();
    if (copy.isEmpty())
        return {};
    {
        QSettings settings(copy, QSettings::IniFormat);
        settings.setValue(kHistoryKey, history);
        settings.sync();
    }
    QFile file(copy);
    QByteArray line;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &written : file.readAll().split('\n')) {
            if (written.startsWith("history="))
                line = written;
        }
    }
    file.close();
    QFile::remove(copy);
    return line.toStdString();
}

void waitAtEnd()
{
    // The last write closing a dialog asked for, unless it is stuck: the
    // program ends within a second whatever the disk does.
    const auto until = std::chrono::steady_clock::now() + work::withinEnd(std::chrono::seconds(1));
    for (const auto &write : state().writes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !write->wait(left))
            break;
    }
}

} // namespace

void tidyLeftovers()
{
    static const bool started = [] {
        const std::string settings = QFile::encodeName(settingsFile()).toStdString();
        // Left to end by itself: nothing waits for it, the program's end neither.
        work::Call<void> tidying(
                settings,
                folders::tidyLeftoversCall(QFile::encodeName(privateParent()).toStdString(),
                                           settings));
        return true;
    }();
    Q_UNUSED(started);
}

Remembered read()
{
    tidyLeftovers();
    State &known = state();
    // Reading the file now would find it as it was before the writes.
    if (writing())
        return known.remembered;
    const std::string file = QFile::encodeName(settingsFile()).toStdString();
    work::Call<folders::SettingsRead> reading(file, folders::readSettingsCall(file));
    known.remembered = {};
    if (reading.wait(work::Patience)) {
        const folders::SettingsRead found = reading.take();
        if (found.error == 0)
            known.remembered = parsed(found.bytes);
    }
    return known.remembered;
}

void writeHistory(const QStringList &history)
{
    State &known = state();
    known.remembered.history = history;
    const std::string line = historyLine(history);
    if (line.empty())
        return;
    static const bool atEnd = [] {
        qAddPostRoutine(waitAtEnd);
        return true;
    }();
    Q_UNUSED(atEnd);
    writing();
    const std::string file = QFile::encodeName(settingsFile()).toStdString();
    known.writes.push_back(std::make_unique<work::Call<int>>(
            file, folders::writeSettingsCall(known.turns, file, "FileDialog", "history", line)));
}

void waitForWrites()
{
    for (const auto &write : state().writes)
        work::awaitPlainly(*write);
    state().writes.clear();
}

} // namespace dialogsettings
