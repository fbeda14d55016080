// SPDX-License-Identifier: MIT
#include "ModalDriver.h"

#include "Application.h"
#include "FileDialog.h"
#include "Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// A 5 ms timer looks for the active modal window and answers it while the action that opened it is
// still waiting in that window's own event loop. run() clears the records, sets the deadline and
// keeps the timer going for as long as the action lasts. Each poll() deals with one window, by its
// kind. Queued steps and answers are not cleared between runs, so one left over is taken by a
// later run.
ModalDriver::ModalDriver()
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
}

QList<ModalDriver::Box> ModalDriver::run(const std::function<void()> &action, int timeoutMs)
{
    m_boxes.clear();
    m_timedOut = false;
    m_progressShown = false;
    m_deadline = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    m_timer.start();
    action();
    m_timer.stop();
    return m_boxes;
}

QList<ModalDriver::Box> ModalDriver::save(const QString &path)
{
    // Goes to the end of the queue, so a step left from before would be taken first by the Save
    // dialog.
    answer(choose(path));
    QList<Box> boxes = run([] { Form1->S1->trigger(); });
    // The notice about the extension is dropped only as the first box; anywhere else it stays in
    // the result.
    if (!boxes.isEmpty()
        && boxes.first().message == QStringLiteral("保存时请加上扩展名.txt谢谢合作"))
        boxes.removeFirst();
    return boxes;
}

ModalDriver::Step ModalDriver::cancel()
{
    return [](QWidget *window) {
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    };
}

ModalDriver::Box ModalDriver::read(QMessageBox *box)
{
    const auto *shown = qobject_cast<TMessageBox *>(box);
    return {box->icon(), box->windowTitle(), shown ? shown->Message() : box->text(),
            box->standardButtons(), box->standardButton(box->defaultButton())};
}

void ModalDriver::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        // With nothing modal there is nothing to close, so polling just ends.
        if (QDateTime::currentMSecsSinceEpoch() > m_deadline)
            m_timer.stop();
        return;
    }
    // Comes before the kinds are told apart, so that a progress dialog that hangs is closed too.
    // The timer goes on, and a window underneath is closed by a later poll.
    if (QDateTime::currentMSecsSinceEpoch() > m_deadline) {
        // Close whatever hangs, so the test fails rather than waits for ever.
        m_timedOut = true;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        return;
    }
    if (modal->objectName() == u"fileWorkProgress") {
        m_progressShown = true;
        if (m_onProgress)
            m_onProgress(modal);
        return;
    }
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        m_boxes.append(read(box));
        if (m_onBox)
            m_onBox(box);
        if (!box->isVisible())
            return; // answered by the look
        // OK wins over the queue: a box that has it uses up no answer, whatever other buttons it
        // shows.
        if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
            ok->click();
        } else if (m_boxAnswers.isEmpty()) {
            m_timedOut = true;
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (const auto answer = m_boxAnswers.takeFirst(); answer == QMessageBox::NoButton) {
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            // The answer must be one of the box's own buttons, as button() gives null for any
            // other.
            box->button(answer)->click();
        }
        return;
    }
    if (m_steps.isEmpty()) {
        m_timedOut = true;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        return;
    }
    // Taken off the queue before it runs, so a window it leaves open meets the next step.
    m_steps.takeFirst()(modal);
}

ModalDriver::Step ModalDriver::choose(const QString &path, QString *proposed)
{
    return [path, proposed](QWidget *window) {
        auto *dialog = qobject_cast<FileDialog *>(window);
        // A failed check returns from this step only; the dialog stays open for the next poll.
        QVERIFY(dialog);
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        if (proposed)
            *proposed = QDir(dialog->directory()).filePath(edit->text());
        // As a user types a name: the focused name field drops the selection
        // the dialog proposed, which the offscreen platform's focus does not.
        if (auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("treeView")))
            view->selectionModel()->clearSelection();
        edit->setText(path);
        if (!path.isEmpty())
            QCOMPARE(dialog->selectedFiles(), QStringList {QFileInfo(path).absoluteFilePath()});
        dialog->accept();
        // A dialog that refuses the name stays open after accept(); rejecting it lets the action
        // return.
        if (dialog->isVisible())
            dialog->reject();
    };
}
