// SPDX-License-Identifier: MIT
#pragma once

#include "Call.h"
#include "FileNames.h"
#include "FolderListing.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

// The entries of one folder, listed by the bytes of their names (Qt's file
// system model turns bytes that are not UTF-8 into U+FFFD and cannot find
// such files again). Names are kept as FileNames keeps them. Listing reads
// the folder and each entry's status, never a file's contents: icons and
// types come from the name alone.
//
// Each listing is a work::Call (folders/FolderListing.h) that hands its
// entries over in batches as it reads them: a folder of 100,000 entries
// shows its first ones at once and fills as it is read, and one that does
// not answer (a network mount that hangs) shows empty until it does, the
// dialog answering meanwhile. A listing for a folder since left is
// cancelled and dropped.
//
// The model sorts and filters itself, folders first, names in natural order
// ("a9" before "a10") as Qt's dialog sorts: each name's collation key is
// made once, when its entry arrives, and a filter's patterns are made once
// per change, so that a sort or a filter change on 100,000 entries costs a
// pass over plain keys. A type is found by the name's last suffixes, once
// for every name that ends the same way.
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
    ~FolderModel() override;

    // Shows `folder`. Returns false, changing nothing, when it turns out not
    // to be a folder; a folder that does not answer is taken as one.
    bool setFolder(const QString &folder);
    QString folder() const { return m_folder; }
    // Wildcard patterns the files must match (folders always show).
    void setNameFilters(const QStringList &patterns);
    QStringList nameFilters() const { return m_patterns; }
    void setShowHidden(bool show);
    bool showHidden() const { return m_showHidden; }
    // Lists the folder again; the entries shown stay until the new listing
    // has come whole.
    void refresh();
    // Whether the folder's listing has yet to come whole.
    bool isListing() const { return bool(m_pending); }

    // The row whose name reads as `shown`, or -1.
    int rowOfShown(const QString &shown) const;
    int rowOfName(const QString &name) const;
    // The names of the entries listed so far as they read, in natural
    // order, hidden ones only when shown: for completion.
    QStringList shownByName() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Renames the entry on disk, never over another.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order) override;

    // Waits for a call with the event loop running; false when it was
    // given up on. The dialog sets it; a model on its own waits plainly.
    using Waiter = std::function<bool(work::Handle &call)>;
    void setWaiter(Waiter waiter) { m_waiter = std::move(waiter); }

signals:
    // The folder's listing has come whole, at once or later.
    void listed();
    // The entries' names changed: more came, or others replaced them.
    void namesChanged();
    // A rename failed for a reason the user should read.
    void renameFailed(const QString &message);

private:
    struct Entry
    {
        QString name;
        filenames::Display shown;
        bool folder = false;
        bool hidden = false;
        bool passes = true; // through the filters
        qint64 size = 0;
        qint64 modified = 0;                   // seconds since the epoch
        QString folded;                        // the natural order's key in the "C" locale
        std::unique_ptr<QCollatorSortKey> key; // and in any other (moved, never copied)
        mutable int type = -1;                 // in m_types, once asked
        mutable int typeRank = -1;             // of its type among the types known, by their texts
    };
    // The entries of a listing, with their orders: by name alone (for
    // completion, and the tie-break of every other order) and as sorted.
    struct Table
    {
        std::vector<Entry> entries;
        std::vector<int> byName;
        std::vector<int> rank; // of each entry in byName
        std::vector<int> order;
    };
    struct Type
    {
        QString text;
        QString mimeName;
        QString iconName;
        QString genericIconName;
        QString folded;
        std::optional<QCollatorSortKey> key;
        std::optional<QIcon> icon;
        int rank = 0;
    };
    // A file pattern, made once per filter change.
    struct Pattern
    {
        enum Kind { Any, Suffix, Wildcard } kind = Any;
        QString suffix;
        QRegularExpression expression;
    };
    struct Pending;

    std::unique_ptr<Pending> startListing(bool intoShown);
    // Cancels the listing under way, if any, and stops waiting for it.
    void dropPending();
    void takeArrived();
    // Takes the next entries once the listing has them, or has ended.
    void awaitMore();
    void add(Table &table, std::vector<folders::Item> &items);
    Entry entryOf(const folders::Item &item) const;
    void setKey(Entry &entry) const;
    // Whether entry `x` comes before `y` by name, their places breaking ties.
    bool nameLess(const Entry &a, int x, const Entry &b, int y) const;
    bool sortLess(const Table &table, int a, int b) const;
    void resort(Table &table);
    void rankNames(Table &table);
    // Gives each type known its place in the order of their texts.
    void rankTypes(const Table &table) const;
    void refilter();
    bool passes(const Entry &entry) const;
    // Rebuilds the rows with the view told, keeping its current and
    // selected entries where they go.
    void relayout();
    void rebuildRows();
    int typeOf(const Entry &entry) const;
    QIcon iconFor(const Entry &entry) const;

    QString m_folder;
    QStringList m_patterns;
    std::vector<Pattern> m_compiled;
    bool m_showHidden = false;
    int m_sortColumn = NameColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::unique_ptr<Pending> m_pending;
    std::uint64_t m_listings = 0; // started, so that a late wake-up knows its own
    QTimer *m_nextBatch;          // entries wait to be taken; never a poll
    Waiter m_waiter;
    Table m_shown;
    Table m_next;              // a refresh's listing, until it is whole
    std::vector<int> m_rows;   // the entries that pass, as sorted
    QCollator m_collator;      // in the user's language
    bool m_plainOrder = false; // the "C" locale, which compares plainly
    mutable std::vector<Type> m_types;
    mutable QHash<QString, int> m_typeOfSuffix;
    mutable int m_folderType = -1;
    QFileIconProvider m_iconProvider;
};
