// SPDX-License-Identifier: MIT
#pragma once

#include "Component.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

// The one bar above the editing area that every non-modal notice shares: a
// text, a button for each thing the user may do about it, and a close
// button. Hidden while it has nothing to say; a new notice replaces the one
// shown.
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

    // Shows `text` (plain text, may hold line breaks) with one button per
    // action, in order, and a close button. `kind` names the notice, so that
    // its owner can withdraw it later.
    void ShowNotice(const QString &kind, const QString &text, const QList<Action> &actions);
    // Hides the bar if the notice shown is of `kind`; nothing otherwise.
    void Withdraw(const QString &kind);
    // The kind shown now; empty when hidden.
    QString Current() const { return m_kind; }

    void Loaded() override;
    // As tall as its text needs at the width the bar has.
    QSize sizeHint() const override;

signals:
    // The user closed the notice with the close button (not through an action).
    void Closed(const QString &kind);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void clearActions();
    void hideNotice();

    QLabel *m_text;
    QHBoxLayout *m_buttons;
    QPushButton *m_close;
    QList<QPushButton *> m_actions;
    QString m_kind;
    int m_hintedHeight = -1;
};
