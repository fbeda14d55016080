// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

// Answers the modal boxes and dialogs that a command opens, from the test.
//
// Message boxes are recorded and answered with OK; a question (a box without
// OK) takes the next answer given with answerBox(), and with none left is
// answered with Escape and the run marked as timed out. Other modal windows (file,
// font and colour dialogs) are taken by the steps given with answer(), in the
// order they appear; each step gets the window and must close it. A dialog
// with no step left, or one still open at the time-out, is cancelled and the
// run marked as timed out. The progress dialog of file work closes itself and
// takes no step; onProgress() sees it at each poll while it shows.
class ModalDriver : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QMessageBox::Icon icon;
        QString title;
        QString message; // as the program gave it, a CR where it has one
        // An error's first line: the platform's English text, above the
        // Chinese that explains it.
        QString english() const { return message.section(u'\n', 0, 0); }
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    using Step = std::function<void(QWidget *)>;

    ModalDriver();

    void answer(Step step) { m_steps.append(std::move(step)); }
    // How to answer the next question: press `button`, or with NoButton
    // press Enter, which takes the box's default answer.
    void answerBox(QMessageBox::StandardButton button) { m_boxAnswers.append(button); }
    // Called with each message box before it is answered; a box it closes
    // stays answered.
    void onBox(std::function<void(QMessageBox *)> look) { m_onBox = std::move(look); }

    // Runs `action` and answers what it opens; returns the boxes seen.
    QList<Box> run(const std::function<void()> &action, int timeoutMs = 10000);

    // Runs the main window's Save with `path` typed into its dialog; the
    // boxes seen after the notice about the extension.
    QList<Box> save(const QString &path);

    // A step that presses a dialog's Cancel (or rejects it).
    static Step cancel();
    // A step that types `path` into the Open or Save dialog and confirms it;
    // with `proposed`, it first notes the folder and name the dialog proposed.
    static Step choose(const QString &path, QString *proposed = nullptr);
    // A message box as the program shows it.
    static Box read(QMessageBox *box);

    void onProgress(std::function<void(QWidget *)> look) { m_onProgress = std::move(look); }

    bool timedOut() const { return m_timedOut; }
    bool progressShown() const { return m_progressShown; }
    int pendingSteps() const { return int(m_steps.size() + m_boxAnswers.size()); }

private:
    void poll();

    QTimer m_timer;
    QList<Step> m_steps;
    QList<QMessageBox::StandardButton> m_boxAnswers;
    std::function<void(QMessageBox *)> m_onBox;
    std::function<void(QWidget *)> m_onProgress;
    bool m_progressShown = false;
    QList<Box> m_boxes;
    qint64 m_deadline = 0;
    bool m_timedOut = false;
};
