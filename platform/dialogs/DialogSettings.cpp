// SPDX-License-Identifier: MIT
#include "DialogSettings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThreadPool>

#include <atomic>
#include <utility>

namespace dialogsettings {
namespace {

const QString kPlacesKey = QStringLiteral("FileDialog/shortcuts");
const QString kHistoryKey = QStringLiteral("FileDialog/history");

struct State
{
    // The settings file, and what it holds once the writes queued for it
    // have ended.
    QString file;
    Remembered remembered;
    // Writes queued or under way; the writing thread counts them down.
    std::atomic<int> writing {0};
};

State &state()
{
    static State known;
    return known;
}

QThreadPool *&pool()
{
    static QThreadPool *writer = nullptr;
    return writer;
}

QThreadPool *writer()
{
    QThreadPool *&writer = pool();
    if (!writer) {
        writer = new QThreadPool;
        writer->setMaxThreadCount(1); // one write at a time, in the order asked
        // The writing thread uses Qt's settings, so the last write ends
        // before the application and Qt's globals go.
        qAddPostRoutine([] { delete std::exchange(pool(), nullptr); });
    }
    return writer;
}

} // namespace

Remembered read()
{
    State &known = state();
    // Reading the file now would wait for the write under way.
    if (known.writing.load() == 0) {
        const QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
        known.file = settings.fileName();
        known.remembered = {settings.value(kPlacesKey).toStringList(),
                            settings.value(kHistoryKey).toStringList()};
    }
    return known.remembered;
}

void writeHistory(const QStringList &history)
{
    State &known = state();
    if (known.file.isEmpty())
        read();
    known.remembered.history = history;
    known.writing.fetch_add(1);
    writer()->start([file = known.file, history] {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(kHistoryKey, history);
        settings.sync();
        state().writing.fetch_sub(1);
    });
}

void waitForWrites()
{
    if (QThreadPool *writer = pool())
        writer->waitForDone();
}

} // namespace dialogsettings
