// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"
#include "RecoveryCopies.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TNoticeBar;
class TRichEdit;

// Keeps a copy of the unsaved document in the state folder, so that closing
// the window without a question, a crash, a kill or a power cut loses no
// text, and offers the copies that Penlarks no longer running left.
//
// While the text differs from what was last opened into an empty document
// or saved, a copy is written about two seconds after the typing pauses,
// and at least every ten seconds while it goes on; each write runs off the
// GUI thread, one at a time, and a key never waits for it. Nothing is
// written while nothing changes. A copy that cannot be written is said once
// in the notice bar; editing goes on.
class DocumentRecovery : public QObject
{
    Q_OBJECT

public:
    struct Window
    {
        TRichEdit *edit;
        TNoticeBar *bar;
        // The file the document came from, as the caption names it; empty for none.
        std::function<QString()> source;
        // Puts a left copy's lines into the editing area.
        std::function<void(const std::vector<std::string> &lines)> restore;
    };

    DocumentRecovery(Window window, QObject *parent);
    ~DocumentRecovery() override;

    // The text now is what a file holds (opened into an empty document, or
    // saved): its copy goes.
    void MarkClean();
    // The text leaves the editing area unsaved (New): its copy stays, and
    // the next text has a copy of its own.
    void LeftUnsaved();
    // Writes the text's copy now if it is due, waiting at most a second: the
    // window closes, or the program ends.
    void Flush();
    // Looks for the copies left, off the GUI thread, and offers each in the
    // notice bar, newest first.
    void OfferLeft();

private:
    // What the keeper is asked to do, in order, one call at a time.
    struct Task
    {
        enum Kind { Write, Remove, Keep } kind;
        // A write's text, taken when it was asked for; none to take it when it starts.
        std::shared_ptr<const recoverycopies::Snapshot> snapshot;
    };
    void changed();
    void due();
    void ask(Task task);
    void startNext();
    void poll();
    std::shared_ptr<const recoverycopies::Snapshot> snapshot() const;
    void offerNext();
    void failed(int errnum);

    Window m_window;
    std::shared_ptr<recoverycopies::Keeper> m_keeper;
    bool m_enabled;
    bool m_due = false; // the text changed since its copy was written
    bool m_saidFailure = false;
    QTimer m_pause;   // fires once the typing pauses
    QTimer m_longest; // fires while the typing goes on
    QTimer m_poll;    // while a call runs
    std::deque<Task> m_tasks;
    std::unique_ptr<work::Call<void>> m_running;
    Task::Kind m_runningKind = Task::Write;
    std::unique_ptr<work::Call<recoverycopies::Found>> m_finding;
    std::vector<recoverycopies::Left> m_offers;
    // Restored copies, removed once the text is saved or copied anew.
    std::vector<recoverycopies::Left> m_restored;
    QString m_folder;
};
