// SPDX-License-Identifier: MIT
#pragma once

#include "Component.h"

#include <QDeadlineTimer>
#include <QFrame>
#include <QList>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

class QHBoxLayout;
class QPushButton;
class TNoticeText;

// The one bar above the editing area that every non-modal notice shares: a
// text, a button for each thing the user may do about it, and a close
// button. Hidden while it has nothing to say.
//
// The bar keeps the notices waiting for an answer, one of each kind, in the
// order they came. The newest shows at once: it is most often about what
// the user has just done (an Open, an Undo). The others wait behind it, and
// the one shown before comes back when it is closed, answered or withdrawn,
// as the stacked bars of a browser do; so no notice pushes another away for
// good. Showing a notice of a kind that waits replaces that one.
class TNoticeBar : public QFrame, public TComponent
{
    Q_OBJECT

public:
    struct Action
    {
        QString Text;
        std::function<void()> Run;
    };

    TNoticeBar();

    // Shows `text` (plain text, may hold line breaks; see TNoticeText for
    // where its lines break) with one button per action, in order, and a
    // close button. `kind` names the notice, so that its owner can withdraw
    // it later.
    void ShowNotice(const QString &kind, const QString &text, const QList<Action> &actions);
    // Shows `text` as a result to report, with no button but the close one:
    // unlike a notice that waits for an answer, it closes by itself after
    // some seconds or at the next edit of the document (EditMade), shown or
    // waiting.
    void ShowResult(const QString &kind, const QString &text);
    // The document was edited: the results reported go.
    void EditMade();
    // How long a result stays (ten seconds unless set).
    void SetResultLasts(std::chrono::milliseconds lasts) { m_resultLasts = lasts; }
    // Takes the notice of `kind` away, shown or waiting; nothing if there is none.
    void Withdraw(const QString &kind);
    // The kind shown now; empty when hidden.
    QString Current() const;
    // Whether a notice of `kind` is shown or waits to be.
    bool Holds(const QString &kind) const;

    // `path` marked for the text of a notice: its lines break in it only after a "/".
    static QString Path(const QString &path);

    void Loaded() override;
    // As tall as its text needs at the width the bar has.
    QSize sizeHint() const override;

signals:
    // The user closed the notice with the close button (not through an action).
    void Closed(const QString &kind);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Notice
    {
        std::uint64_t id;
        QString kind;
        QString text;
        QList<Action> actions;
        // For a result, when it goes; forever for a notice.
        QDeadlineTimer ends = QDeadlineTimer(QDeadlineTimer::Forever);
    };

    void chooseColours();
    // Makes what the bar shows the newest notice held, or hides it.
    void showNewest();
    void clearActions();
    void erase(const QString &kind);
    // Takes the results that are over away, and waits for the next to end.
    void endResults();

    TNoticeText *m_text;
    QHBoxLayout *m_buttons;
    QPushButton *m_close;
    QList<QPushButton *> m_actions;
    std::vector<Notice> m_held; // oldest first; the last is shown
    std::uint64_t m_shown = 0;  // the id of the notice shown; 0 for none
    std::uint64_t m_lastId = 0;
    int m_hintedHeight = -1;
    std::chrono::milliseconds m_resultLasts = std::chrono::seconds(10);
    QTimer m_resultEnds;
};
