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
#include <optional>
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
class WindowRecoveryCopies : public QObject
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

    WindowRecoveryCopies(Window window, QObject *parent);
    ~WindowRecoveryCopies() override;

    // The text now is what a file holds (opened into an empty document, or
    // undone back to it): its copy goes.
    void MarkClean();
    // The text was saved: its copy goes, and so do the copies restored into it.
    void Saved();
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
    // What the keeper is asked to do, in order. Each document (each New
    // begins one) has a number, and so has each snapshot taken of its text.
    struct Task
    {
        recoverycopies::Order order;
        std::uint64_t document = 0;
        std::uint64_t taken = 0; // the snapshot's number, once it is taken
    };
    // A left copy restored into a document, kept until that document's
    // text is saved or a copy of it taken after the restore has landed.
    struct Restored
    {
        std::shared_ptr<const recoverycopies::Left> copy;
        std::uint64_t document;
        std::uint64_t takenBefore; // the last snapshot taken before the restore
    };
    using Results = std::vector<int>;

    void changed();
    void due();
    void ask(Task task);
    void startNext();
    void ended(const std::shared_ptr<work::Call<Results>> &call);
    void release(std::uint64_t document, std::optional<std::uint64_t> landed);
    void discard(std::shared_ptr<const recoverycopies::Left> copy);
    std::shared_ptr<const recoverycopies::Snapshot> snapshot();
    void found(recoverycopies::Found found);
    void offerNext();
    void offer(recoverycopies::Left copy);
    void restore();
    void failed(int errnum);

    Window m_window;
    std::shared_ptr<recoverycopies::Keeper> m_keeper;
    bool m_enabled;
    bool m_due = false; // the text changed since its copy was written
    bool m_saidFailure = false;
    QTimer m_pause;   // fires once the typing pauses
    QTimer m_longest; // fires while the typing goes on
    std::uint64_t m_document = 0;
    std::uint64_t m_taken = 0;
    std::deque<Task> m_tasks;
    std::vector<Task> m_batch; // carried out now
    std::shared_ptr<work::Call<Results>> m_running;
    bool m_finding = false;
    bool m_taking = false;
    // Copies left to offer, their headers only; the one offered now, its text read.
    std::deque<recoverycopies::Left> m_offers;
    std::shared_ptr<const recoverycopies::Left> m_offered;
    std::vector<Restored> m_restored;
    // The file the text was last opened from into an empty document or saved to.
    QString m_cleanSource;
    QString m_folder;
};
