// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The window of the Find and Replace dialogs, laid out as a Chinese desktop's
// common dialogs are. It only collects the texts and tells which button was
// pressed; the options are shown and kept but mean nothing to the search.
//
// Hiding it (Escape, 取消, the title bar's close) keeps the texts and choices
// for the next time it is shown.
class SearchDialog : public QDialog
{
    Q_OBJECT

public:
    // The most GBK bytes a text field takes.
    static constexpr int MaxTextBytes = 255;

    SearchDialog(bool replace, QWidget *parent);

    QLineEdit *findEdit() const { return m_findEdit; }
    QLineEdit *replaceEdit() const { return m_replaceEdit; }
    QPushButton *findNextButton() const { return m_findNext; }
    QPushButton *replaceButton() const { return m_replace; }
    QPushButton *replaceAllButton() const { return m_replaceAll; }
    QPushButton *cancelButton() const { return m_cancel; }
    QCheckBox *wholeWordBox() const { return m_wholeWord; }
    QCheckBox *matchCaseBox() const { return m_matchCase; }
    QRadioButton *upButton() const { return m_up; }
    QRadioButton *downButton() const { return m_down; }

signals:
    void findNextPressed();
    void replacePressed();
    void replaceAllPressed();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateButtons();

    QLineEdit *m_findEdit;
    QLineEdit *m_replaceEdit = nullptr;
    QPushButton *m_findNext;
    QPushButton *m_replace = nullptr;
    QPushButton *m_replaceAll = nullptr;
    QPushButton *m_cancel;
    QCheckBox *m_wholeWord;
    QCheckBox *m_matchCase;
    QRadioButton *m_up = nullptr;
    QRadioButton *m_down = nullptr;
    bool m_selectOnActivation = false;
};
