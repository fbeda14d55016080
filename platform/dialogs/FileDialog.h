// SPDX-License-Identifier: MIT
#pragma once

#include "Aside.h"
#include "FileNames.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QDateTime>
#include <QDialog>
#include <QFileIconProvider>
#include <QIcon>
#include <QMimeType>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QCompleter;
class QDialogButtonBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QListWidget;
class QStringListModel;
class QTimer;
class QToolButton;
class QTreeView;

// The entries of one folder, listed by the bytes of their names (Qt's file
// system model turns bytes that are not UTF-8 into U+FFFD and cannot find
// such files again). Names are kept as FileNames keeps them. Listing reads
// the folder and each entry's status, never a file's contents: icons and
// types come from the name alone.
//
// Each listing runs on a thread of its own (see Aside.h). A folder that
// answers within a moment is shown at once; one that does not (a network
// mount that hangs) shows empty until its listing arrives, and the dialog
// goes on answering meanwhile. A listing for a folder since left is dropped.
class FolderModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, SizeColumn, TypeColumn, ModifiedColumn, ColumnCount };
    enum Role {
        FileNameRole = Qt::UserRole + 1, // the name, lossless
        ShownNameRole,                   // the name as it reads, without a mark
        IsFolderRole,
        SortRole,
    };

    explicit FolderModel(QObject *parent = nullptr);

    // Shows `folder`. Returns false, changing nothing, when it turns out not
    // to be a folder; a folder that does not answer is taken as one.
    bool setFolder(const QString &folder);
    QString folder() const { return m_folder; }
    // Wildcard patterns the files must match (folders always show).
    void setNameFilters(const QStringList &patterns);
    QStringList nameFilters() const { return m_patterns; }
    void setShowHidden(bool show);
    bool showHidden() const { return m_showHidden; }
    // Lists the folder again.
    void refresh();
    // Whether the folder's listing has yet to arrive.
    bool isListing() const { return bool(m_pending); }

    // The row whose name reads as `shown`, or -1.
    int rowOfShown(const QString &shown) const;
    int rowOfName(const QString &name) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Renames the entry on disk.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // The entries of a folder by name, as shown and lossless, for completion.
    struct Entry
    {
        QString name;
        filenames::Display shown;
        bool folder = false;
        qint64 size = 0;
        QDateTime modified;
        QMimeType mime; // by the name, for files
    };
    // A folder's entries as read on a listing thread: bytes and numbers only.
    struct Listing
    {
        bool folder = false; // the path names a folder (or a link to one)
        struct Item
        {
            std::string name;
            bool folder = false;
            qint64 size = 0;
            qint64 modified = 0; // seconds since the epoch
        };
        std::vector<Item> items;
    };
    static Listing read(const std::string &path);
    static QList<Entry> entriesOf(const Listing &listing);

    // Waits, with the event loop running, until `ready` says the answer has
    // come; false when the user gave up. The dialog sets it; a model on its
    // own waits plainly.
    using Waiter = std::function<bool(const std::function<bool()> &ready)>;
    void setWaiter(Waiter waiter) { m_waiter = std::move(waiter); }

signals:
    // The folder's listing is shown, at once or on arrival.
    void listed();

private:
    // Shows `listing` if it has come; else waits for `job`, showing no
    // entries meanwhile when `clearMeanwhile`.
    void take(std::shared_ptr<aside::Job<Listing>> job, const std::optional<Listing> &listing,
              bool clearMeanwhile);
    void arrived();
    void show(const Listing &listing);
    void refilter();
    bool passes(const Entry &entry) const;
    QIcon iconFor(const Entry &entry) const;
    QString typeOf(const Entry &entry) const;

    QString m_folder;
    QStringList m_patterns;
    bool m_showHidden = false;
    std::shared_ptr<aside::Job<Listing>> m_pending;
    QTimer *m_poll;
    Waiter m_waiter;
    QList<Entry> m_all; // as listed, before the filters
    QList<Entry> m_entries;
    mutable QHash<QString, QIcon> m_icons;
    QFileIconProvider m_iconProvider;
};

// Folders first, then names in natural order ("a9" before "a10"), as
// Qt's dialog sorts.
class FolderSortModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit FolderSortModel(QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // In the user's language; the "C" locale compares plainly, numbers too.
    QCollator m_collator;
};

// The Open and Save dialog: Qt's widget file dialog in look, labels (Qt's
// own translations) and keys, on FolderModel, so that names in any bytes
// are listed readably and come back exactly.
class FileDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode { Open, Save };
    FileDialog(Mode mode, QWidget *parent = nullptr);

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
    void updateCompletion(const QString &typed);
    void completionArrived(bool late);
    void listingArrived();
    // Selects the entry `name` now, or when the listing arrives.
    void selectWhenListed(const QString &name, bool edit = false);
    // Waits for a call on another thread with the event loop running and the
    // dialog's controls off; false when the user gave up with Escape.
    bool await(const std::function<bool()> &ready);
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
    QEventLoop *m_waiting = nullptr;
    bool m_gaveUp = false;

    // The completion's listing on its way, for the text before its last slash.
    std::shared_ptr<aside::Job<FolderModel::Listing>> m_completionJob;
    QString m_completionPrefix;
    bool m_completionFolders = false;
    QTimer *m_completionPoll = nullptr;

    FolderModel *m_model;
    FolderSortModel *m_sorted;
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
    QCompleter *m_completer;
    QStringListModel *m_completions;
    QAction *m_hiddenAction;
    QAction *m_newFolderAction;
};
