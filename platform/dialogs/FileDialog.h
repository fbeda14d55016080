// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"
#include "FolderModel.h"

#include <QDialog>
#include <QIcon>
#include <QStringList>

class FolderCompleter;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QToolButton;
class QTreeView;

namespace work {
class Waiting;
}

// The Open and Save dialog: Qt's widget file dialog in look, labels (Qt's
// own translations) and keys, on FolderModel, so that names in any bytes
// are listed readably and come back exactly.
//
// Its calls on the file system are work::Calls. One that does not answer
// within a moment (a name looked up on a mount that hangs) is waited for
// with the dialog painting and its controls off; Escape gives it up, and the
// application's end (quit, SIGTERM) ends the dialog at once, rejected.
class FileDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { Open, Save };
    explicit FileDialog(Mode mode, QWidget *parent = nullptr);

    // Each entry's shown name and its patterns.
    void setNameFilters(const QStringList &names, const QList<QStringList> &patterns);
    QStringList nameFilters() const { return m_filterNames; }
    void selectNameFilter(int index);
    int selectedNameFilter() const;

    void setDirectory(const QString &folder);
    QString directory() const;
    // Proposes a name in the current folder (or a path).
    void selectFile(const QString &name);
    // The file the name field stands for now.
    QStringList selectedFiles() const;
    // The file confirmed, lossless.
    QString selectedFile() const { return m_selected; }

    void setFileMustExist(bool on) { m_mustExist = on; }
    void setConfirmOverwrite(bool on) { m_confirmOverwrite = on; }
    bool confirmOverwrite() const { return m_confirmOverwrite; }

    void accept() override;
    void done(int result) override;

private:
    void enter(const QString &folder, bool remember = true);
    void goBack();
    void goForward();
    void goUp();
    void activated(const QModelIndex &index);
    void selectionChanged();
    void updateLookIn();
    void listingArrived();
    // Selects the entry `name` now, or when the listing arrives.
    void selectWhenListed(const QString &name, bool edit = false);
    // Waits for a call with the event loop running and the dialog's
    // controls off; false when the user gave up with Escape, or when the
    // application is ending, the dialog then rejected.
    bool await(work::Handle &call);
    // Waits at most a moment, then as await() does.
    bool patiently(work::Handle &call);
    void toggleHidden(bool on);
    void newFolder();
    void showContextMenu(const QPoint &at);
    // The lossless path a text typed in the name field stands for, before
    // a part typed in Chinese is looked for on disk under its GBK bytes.
    QString typedPath(const QString &typed) const;
    bool keyInView(QKeyEvent *event);
    bool eventFilter(QObject *watched, QEvent *event) override;

    Mode m_mode;
    bool m_mustExist = false;
    bool m_confirmOverwrite = true;
    QStringList m_filterNames;
    QList<QStringList> m_filterPatterns;
    QStringList m_back;
    QStringList m_forward;
    QStringList m_history;
    QString m_selected;
    QString m_selectWhenListed;
    bool m_editWhenListed = false;
    work::Waiting *m_waiting = nullptr;

    FolderModel *m_model;
    QComboBox *m_lookIn;
    QToolButton *m_backButton;
    QToolButton *m_forwardButton;
    QToolButton *m_upButton;
    QToolButton *m_newFolderButton;
    QListWidget *m_sidebar;
    QTreeView *m_view;
    QLineEdit *m_nameEdit;
    QComboBox *m_types;
    QDialogButtonBox *m_buttons;
    FolderCompleter *m_completer = nullptr;
    QAction *m_hiddenAction;
    QAction *m_newFolderAction;
    // Made once: each icon the provider makes reads its pictures again, and
    // the folder box has one for every folder of the path.
    QIcon m_folderIcon;
    QIcon m_computerIcon;
};
