// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"
#include "FolderListing.h"

#include <QObject>
#include <QString>

#include <memory>

class FolderModel;
class QCompleter;
class QLineEdit;
class QStringListModel;

// The name field's completion: the entries of the folder the text names so
// far, as they read. For the folder the dialog lists, the model's entries,
// taken again only when they change; for another folder (a path typed with
// a slash), a listing of its own on a work::Call, made once for each folder
// typed and not again for each key.
//
// Return with the list showing takes the name and confirms it at once, as
// it does with the list shut: QCompleter's own handling only shuts the list,
// and a habitual second Return could land in the document after the dialog.
class FolderCompleter : public QObject
{
    Q_OBJECT

public:
    FolderCompleter(QLineEdit *edit, FolderModel *model);
    ~FolderCompleter() override;

    // The text in the name field changed to `typed`.
    void update(const QString &typed);

signals:
    // Return was pressed with the list showing: the name field holds the
    // completion highlighted, or else the text typed.
    void accepted();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void takeListing(bool late);

    QLineEdit *m_edit;
    FolderModel *m_model;
    QCompleter *m_completer;
    QStringListModel *m_completions;
    enum class Shown { Nothing, ListedFolder, OtherFolder } m_shown = Shown::Nothing;
    bool m_stale = true; // the listed folder's entries changed since taken
    // The other folder: the text before its last slash, the folder it
    // names, and its listing while it comes.
    QString m_prefix;
    QString m_folder;
    std::shared_ptr<folders::Listing> m_listing;
    std::shared_ptr<work::Call<void>> m_call;
};
