// SPDX-License-Identifier: MIT
#include "FolderModel.h"

#include "FolderCalls.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QMimeDatabase>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Entries made into rows at a time: a batch costs the GUI thread a few
// milliseconds, and the rest wait for a later turn of the event loop.
constexpr std::size_t BatchSize = 1000;

// Added for display alone: the edit, sort and shown-name roles give the text without it, so the
// mark cannot end up in a new name.
const QString kGbkMark = QStringLiteral(" [GBK]");

// Looks the text up in the translation context of Qt's own file model, so text and comment must
// match Qt's source strings exactly to be found.
QString modelText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("QFileSystemModel", text, comment);
}

std::string bytesOf(const QString &path)
{
    return filenames::toBytes(path).toStdString();
}

// What names the same type end with: the last two suffixes ("x.tar.gz"
// and "y.tar.gz" alike), or the whole name when it has no dot.
QString typeSuffix(const QString &name)
{
    const qsizetype last = name.lastIndexOf(QLatin1Char('.'));
    if (last < 0)
        return name;
    // "x.tar.gz" has its last dot at 5 and the one before at 1, which gives ".tar.gz"; "a.txt" has
    // one dot and gives ".txt". The test for last > 0 matters for ".bashrc": a start of -1 would
    // make lastIndexOf() search from the end again.
    const qsizetype before = last > 0 ? name.lastIndexOf(QLatin1Char('.'), last - 1) : -1;
    return name.mid(before >= 0 ? before : last);
}

} // namespace

// A listing under way. The listing is shared with the call that fills it, and the number tells a
// late wake whether this is still the listing it was meant for.
struct FolderModel::Pending
{
    std::shared_ptr<folders::Listing> listing;
    std::unique_ptr<work::Call<void>> call;
    std::uint64_t number = 0;
    bool intoShown = true; // else into m_next, shown once whole
};

FolderModel::FolderModel(QObject *parent)
    : QAbstractTableModel(parent), m_nextBatch(new QTimer(this)), m_waiter(work::awaitPlainly)
{
    m_nextBatch->setSingleShot(true);
    connect(m_nextBatch, &QTimer::timeout, this, &FolderModel::takeArrived);
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // In the C locale names are compared as case-folded text, elsewhere by collation keys.
    // setKey(), nameLess() and the types' keys all go by this one flag, so it must not change once
    // entries exist.
    m_plainOrder = m_collator.locale().language() == QLocale::C;
}

FolderModel::~FolderModel()
{
    dropPending();
}

// Gives up the listing under way, if there is one. The timer stops too, or a batch planned for the
// old listing would be taken early from the next. Rows and m_next are left as they are; the
// callers clear them.
void FolderModel::dropPending()
{
    m_nextBatch->stop();
    if (!m_pending)
        return;
    m_pending->call->cancel();
    m_pending.reset();
}

std::unique_ptr<FolderModel::Pending> FolderModel::startListing(bool intoShown)
{
    auto pending = std::make_unique<Pending>();
    pending->number = ++m_listings;
    pending->listing = std::make_shared<folders::Listing>();
    pending->intoShown = intoShown;
    const std::string path = bytesOf(m_folder);
    pending->call = std::make_unique<work::Call<void>>(path, folders::list(pending->listing, path));
    return pending;
}

bool FolderModel::setFolder(const QString &folder)
{
    // startListing() reads m_folder, so the new folder is set just for that call and then put
    // back. Until the new path is known not to be a non-folder, the model keeps its folder, its
    // rows and any listing still coming.
    const QString left = std::exchange(m_folder, folder);
    std::unique_ptr<Pending> pending = startListing(true);
    m_folder = left;
    // A folder that answers within a moment is shown whole at once (the
    // reading hands over its first entries at its end or after a few
    // hundred), a big one by its first entries, and one that hangs empty.
    pending->listing->waitFor(1, work::Patience);
    // Nothing of the model has changed yet, so a refusal leaves the old folder in view. A folder
    // that has not answered by now is not refused.
    if (pending->listing->kind() == folders::Listing::Kind::NotFolder)
        return false;
    dropPending();
    m_folder = folder;
    m_pending = std::move(pending);
    beginResetModel();
    m_shown = {};
    m_next = {};
    m_rows.clear();
    endResetModel();
    emit namesChanged();
    takeArrived();
    return true;
}

void FolderModel::refresh()
{
    if (m_folder.isEmpty())
        return;
    // If the folder's first listing is still filling the rows, the new one starts over in the same
    // way, from empty. Otherwise it gathers in m_next while the old rows stay in view, and takes
    // their place once whole.
    const bool intoShown = m_pending && m_pending->intoShown;
    dropPending();
    m_next = {};
    m_pending = startListing(intoShown);
    if (intoShown) {
        beginResetModel();
        m_shown = {};
        m_rows.clear();
        endResetModel();
    }
    // The result does not matter here: takeArrived() takes what has come by now and arranges for
    // the rest.
    m_pending->call->wait(work::Patience);
    takeArrived();
}

// Takes at most one batch and then chooses how to go on: the timer if more may be waiting,
// awaitMore() if the listing is still running, or the end, where a refresh is swapped in and
// listed() is emitted.
void FolderModel::takeArrived()
{
    if (!m_pending)
        return;
    Pending &pending = *m_pending;
    // Ended first: whatever it added before it ended is then taken below.
    const bool ended = pending.call->ended() || pending.listing->finished();
    QElapsedTimer cost;
    cost.start();
    std::vector<folders::Item> items = pending.listing->take(BatchSize);
    // A full batch may have been the last: with exactly 1000 entries the next turn takes none and
    // goes on to the checks below. 2500 entries come as 1000, 1000 and 500.
    const bool more = items.size() == BatchSize;
    if (!items.empty()) {
        if (pending.intoShown) {
            // The first rows come with a reset, as there is no row yet whose index must be kept.
            // Later batches go through relayout(), which carries the view's persistent indexes
            // along.
            const bool wasEmpty = m_rows.empty();
            if (wasEmpty)
                beginResetModel();
            add(m_shown, items);
            if (wasEmpty) {
                rebuildRows();
                endResetModel();
            } else {
                relayout();
            }
            emit namesChanged();
        } else {
            add(m_next, items);
        }
    }
    if (more) {
        // The view lays the rows out again after each batch, which costs as
        // much again as the batch: the window has as long to answer input
        // before the next.
        m_nextBatch->start(int(std::max<qint64>(2 * cost.elapsed(), 0)));
        return;
    }
    if (!ended) {
        awaitMore();
        return;
    }
    // Copied out first, because the reset destroys the object that `pending` refers to.
    const bool intoShown = pending.intoShown;
    m_pending.reset();
    if (!intoShown) {
        beginResetModel();
        m_shown = std::exchange(m_next, {});
        // refilter() reaches only m_shown, so entries gathered in m_next may carry an answer from
        // before a change of the filters. Their order needs no such repair, since sort() keeps
        // m_next sorted as well.
        for (Entry &entry : m_shown.entries)
            entry.passes = passes(entry);
        rebuildRows();
        endResetModel();
        emit namesChanged();
    }
    emit listed();
}

void FolderModel::awaitMore()
{
    // Told, not asked: the listing's thread wakes the GUI thread at each
    // batch it hands over and at its end (work::wake), and only then is the
    // listing looked at; one that hangs wakes no one. A listing since left
    // stops being looked at with the next wake.
    const auto current = [this, number = m_pending->number] {
        return m_pending && m_pending->number == number;
    };
    // The condition is also true once the listing has been replaced, so that the wait ends; the
    // action then finds it is not current and does nothing.
    work::whenReady(
            this,
            [current, listing = m_pending->listing] { return !current() || listing->ready(); },
            [this, current] {
                // With the timer running the next batch is already planned, and taking it now
                // would cut short the pause left for input.
                if (current() && !m_nextBatch->isActive())
                    takeArrived();
            });
}

// Keeps the lossless name for calls on the file system and the readable one for display, sorting
// and filters. The item's name must not be empty, since its first byte is read. passes() comes
// last because it reads the hidden and folder flags and the shown text.
FolderModel::Entry FolderModel::entryOf(const folders::Item &item) const
{
    Entry entry;
    entry.name =
            filenames::fromBytes(QByteArrayView(item.name.data(), qsizetype(item.name.size())));
    entry.shown = filenames::displayComponent(entry.name);
    entry.folder = item.folder;
    entry.hidden = item.name.front() == '.';
    entry.size = item.size;
    entry.modified = item.modified;
    setKey(entry);
    entry.passes = passes(entry);
    return entry;
}

// The key is derived from the shown text, so it has to be made again whenever that text changes,
// as setData() does after a rename.
void FolderModel::setKey(Entry &entry) const
{
    if (m_plainOrder)
        entry.folded = entry.shown.text.toCaseFolded();
    else
        entry.key = std::make_unique<QCollatorSortKey>(m_collator.sortKey(entry.shown.text));
}

// Entries with equal keys, such as "A" and "a" when folded, go by their place in the table. So no
// two different entries compare equal, and sorting gives the same order each time.
bool FolderModel::nameLess(const Entry &a, int x, const Entry &b, int y) const
{
    const int order = m_plainOrder ? a.folded.compare(b.folded) : a.key->compare(*b.key);
    return order < 0 || (order == 0 && x < y);
}

// Orders two entries by the current column. Descending order swaps the two sides instead of
// negating the result, so it is the exact reverse, ties included, and stays a valid strict order.
// The name ranks must be up to date, and so must the type ranks when sorting by type.
bool FolderModel::sortLess(const Table &table, int a, int b) const
{
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    const Entry &left = table.entries[std::size_t(descending ? b : a)];
    const Entry &right = table.entries[std::size_t(descending ? a : b)];
    const int leftRank = table.rank[std::size_t(descending ? b : a)];
    const int rightRank = table.rank[std::size_t(descending ? a : b)];
    switch (m_sortColumn) {
    case SizeColumn: {
        // A folder counts as -1 and so comes before an empty file of 0 bytes.
        const qint64 x = left.folder ? -1 : left.size;
        const qint64 y = right.folder ? -1 : right.size;
        if (x != y)
            return x < y;
        break;
    }
    case ModifiedColumn:
        if (left.modified != right.modified)
            return left.modified < right.modified;
        break;
    case TypeColumn:
        // Ranks stand in for the types' texts, so a comparison costs two integers rather than a
        // collation.
        if (left.typeRank != right.typeRank)
            return left.typeRank < right.typeRank;
        break;
    default:
        if (left.folder != right.folder)
            return left.folder;
        break;
    }
    // Equal keys go by name.
    return leftRank < rightRank;
}

// Appends the items and works them into the table's sorted lists. Those lists hold positions in
// `entries`, which stay valid because entries are only appended here. Just the new positions are
// sorted and then merged in: 1000 new entries beside 3000 old ones cost a sort of 1000 and one
// pass over 4000.
void FolderModel::add(Table &table, std::vector<folders::Item> &items)
{
    const int first = int(table.entries.size());
    for (const folders::Item &item : items)
        table.entries.push_back(entryOf(item));
    std::vector<int> fresh(items.size());
    // A table of 1000 entries gives its next ones the positions 1000, 1001 and so on.
    for (std::size_t i = 0; i < fresh.size(); ++i)
        fresh[i] = first + int(i);
    // Both ranges must be sorted by the same `less` for the merge to hold. `more` is taken by
    // value, since the same positions are needed again for the second list.
    const auto merged = [](std::vector<int> &into, std::vector<int> more, const auto &less) {
        std::sort(more.begin(), more.end(), less);
        std::vector<int> both;
        both.reserve(into.size() + more.size());
        std::merge(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(both),
                   less);
        into.swap(both);
    };
    merged(table.byName, fresh, [&](int a, int b) {
        return nameLess(table.entries[std::size_t(a)], a, table.entries[std::size_t(b)], b);
    });
    // The new ranks keep the order of the entries already sorted.
    rankNames(table);
    if (m_sortColumn == TypeColumn) {
        // A type not known before changes the others' ranks.
        const std::size_t known = m_types.size();
        // Finding each new entry's type may append to m_types; the growth in size is what shows
        // that a type was not known before.
        for (const int entry : fresh)
            typeOf(table.entries[std::size_t(entry)]);
        if (m_types.size() != known) {
            rankTypes(table);
            resort(table);
            return;
        }
        for (const int entry : fresh) {
            const Entry &added = table.entries[std::size_t(entry)];
            added.typeRank = m_types[std::size_t(added.type)].rank;
        }
    }
    // This must follow rankNames() and the type ranks above, as sortLess() reads both.
    merged(table.order, std::move(fresh), [&](int a, int b) { return sortLess(table, a, b); });
}

// Makes rank the inverse of byName: with byName {2, 0, 1}, entry 2 gets rank 0, entry 0 rank 1 and
// entry 1 rank 2. It has to run after each change to byName, or ties in sortLess() would go by old
// places.
void FolderModel::rankNames(Table &table)
{
    table.rank.resize(table.entries.size());
    for (std::size_t i = 0; i < table.byName.size(); ++i)
        table.rank[std::size_t(table.byName[i])] = int(i);
}

// Sorts the known types by their texts and copies each one's place into the entries. The first
// loop has to come before the count is taken, because typeOf() may add types.
void FolderModel::rankTypes(const Table &table) const
{
    for (const Entry &entry : table.entries)
        typeOf(entry);
    std::vector<int> types(m_types.size());
    for (std::size_t i = 0; i < types.size(); ++i)
        types[i] = int(i);
    std::sort(types.begin(), types.end(), [this](int a, int b) {
        const Type &x = m_types[std::size_t(a)];
        const Type &y = m_types[std::size_t(b)];
        return m_plainOrder ? x.folded < y.folded : x.key->compare(*y.key) < 0;
    });
    for (std::size_t i = 0; i < types.size(); ++i)
        m_types[std::size_t(types[i])].rank = int(i);
    for (const Entry &entry : table.entries)
        entry.typeRank = m_types[std::size_t(entry.type)].rank;
}

// Builds the order anew from byName, which must be sorted already. The result has to agree with
// sortLess(), because add() merges later batches into it by that comparison.
void FolderModel::resort(Table &table)
{
    table.order.clear();
    table.order.reserve(table.byName.size());
    if (m_sortColumn == NameColumn) {
        // Folders first, each part in the order of the names: no comparing.
        const bool descending = m_sortOrder == Qt::DescendingOrder;
        // The loop runs for {true, false} when ascending and {false, true} when descending.
        // Folders a, b and files c, d come out as a b c d, or as d c b a: the same exact reverse
        // that sortLess() gives.
        for (const bool folders : {!descending, descending}) {
            const auto take = [&](int entry) {
                if (table.entries[std::size_t(entry)].folder == folders)
                    table.order.push_back(entry);
            };
            if (descending)
                std::for_each(table.byName.rbegin(), table.byName.rend(), take);
            else
                std::for_each(table.byName.begin(), table.byName.end(), take);
        }
        return;
    }
    if (m_sortColumn == TypeColumn)
        rankTypes(table);
    table.order = table.byName;
    std::sort(table.order.begin(), table.order.end(),
              [&](int a, int b) { return sortLess(table, a, b); });
}

// Sorts both tables and moves the view's persistent indexes along, so that selection and current
// row stay on their entries. Each index is first turned from a row into an entry, and after
// sorting from the entry into its new row.
void FolderModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount)
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entries;
    for (const QModelIndex &index : before)
        entries.push_back(m_rows[std::size_t(index.row())]);
    resort(m_shown);
    // The listing still being gathered is sorted too: add() merges into it, and it is shown later
    // without another sort.
    resort(m_next);
    rebuildRows();
    // An entry that no longer passes the filters keeps -1, for which index() gives an invalid
    // index, so whatever pointed at it is let go.
    std::vector<int> rowOf(m_shown.entries.size(), -1);
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        rowOf[std::size_t(m_rows[row])] = int(row);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOf[std::size_t(entries[std::size_t(i)])], before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Shows the entries that add() has just put into m_shown. m_rows still describes the old rows at
// this point, so the old indexes can be read through it; the entries' positions did not change,
// which lets them be found again in the new rows.
void FolderModel::relayout()
{
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> entries;
    for (const QModelIndex &index : before)
        entries.push_back(index.row() < int(m_rows.size()) ? m_rows[std::size_t(index.row())] : -1);
    rebuildRows();
    std::vector<int> rowOf(m_shown.entries.size(), -1);
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        rowOf[std::size_t(m_rows[row])] = int(row);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int entry = entries[std::size_t(i)];
        const int row = entry >= 0 ? rowOf[std::size_t(entry)] : -1;
        after.append(row >= 0 ? index(row, before.at(i).column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// m_rows maps each row of the view to a position in m_shown.entries: the sorted order less what
// the filters drop. As it changes the row count, callers run it within a reset or a layout change.
void FolderModel::rebuildRows()
{
    m_rows.clear();
    for (const int entry : m_shown.order) {
        if (m_shown.entries[std::size_t(entry)].passes)
            m_rows.push_back(entry);
    }
}

void FolderModel::refilter()
{
    // A reset, so the view loses its selection and current row.
    beginResetModel();
    for (Entry &entry : m_shown.entries)
        entry.passes = passes(entry);
    rebuildRows();
    endResetModel();
}

// Sorts each pattern into the cheapest kind of test: "*" passes any name, "*.txt" becomes a
// comparison with the ending ".txt", and others such as "a?.c" become a regular expression matched
// against the whole name. A big folder is thus mostly filtered without regular expressions when
// the patterns are plain suffixes.
void FolderModel::setNameFilters(const QStringList &patterns)
{
    m_patterns = patterns;
    m_compiled.clear();
    for (const QString &text : patterns) {
        Pattern pattern;
        const QStringView rest = QStringView(text).mid(1);
        if (text == u"*") {
            pattern.kind = Pattern::Any;
        } else if (text.startsWith(QLatin1Char('*')) && !rest.contains(QLatin1Char('*'))
                   && !rest.contains(QLatin1Char('?')) && !rest.contains(QLatin1Char('['))) {
            pattern.kind = Pattern::Suffix;
            pattern.suffix = rest.toString();
        } else {
            pattern.kind = Pattern::Wildcard;
            pattern.expression =
                    QRegularExpression(QRegularExpression::wildcardToRegularExpression(text),
                                       QRegularExpression::CaseInsensitiveOption);
            pattern.expression.optimize();
        }
        m_compiled.push_back(std::move(pattern));
    }
    refilter();
}

void FolderModel::setShowHidden(bool show)
{
    m_showHidden = show;
    refilter();
    // shownByName() depends on this setting, so those who copied the names must hear of it.
    // setNameFilters() sends no such signal because shownByName() does not look at the patterns.
    emit namesChanged();
}

bool FolderModel::passes(const Entry &entry) const
{
    // Comes before the test for folders, so hidden folders are dropped too.
    if (!m_showHidden && entry.hidden)
        return false;
    // Patterns do not apply to folders, which stay listed whatever file type is chosen.
    if (entry.folder || m_compiled.empty())
        return true;
    for (const Pattern &pattern : m_compiled) {
        switch (pattern.kind) {
        case Pattern::Any:
            return true;
        case Pattern::Suffix:
            // "PHOTO.JPG" passes "*.jpg", as case is ignored here and in the expressions alike.
            if (entry.shown.text.endsWith(pattern.suffix, Qt::CaseInsensitive))
                return true;
            break;
        case Pattern::Wildcard:
            if (pattern.expression.match(entry.shown.text).hasMatch())
                return true;
            break;
        }
    }
    return false;
}

// Finds the first row that reads this way. Names in different bytes can read alike, for instance
// one in UTF-8 and one in GBK, so this does not identify an entry for certain.
int FolderModel::rowOfShown(const QString &shown) const
{
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_shown.entries[std::size_t(m_rows[row])].shown.text == shown)
            return int(row);
    }
    return -1;
}

// Compares the lossless name, which tells apart entries that read alike. An entry the filters drop
// has no row and gives -1.
int FolderModel::rowOfName(const QString &name) const
{
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (m_shown.entries[std::size_t(m_rows[row])].name == name)
            return int(row);
    }
    return -1;
}

// In name order whatever column the view is sorted by, and including files that the name patterns
// keep out of the rows.
QStringList FolderModel::shownByName() const
{
    QStringList names;
    names.reserve(qsizetype(m_shown.byName.size()));
    for (const int index : m_shown.byName) {
        const Entry &entry = m_shown.entries[std::size_t(index)];
        if (m_showHidden || !entry.hidden)
            names.append(entry.shown.text);
    }
    return names;
}

int FolderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FolderModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Returns a position in m_types, finding the type on first need and keeping it in the entry. Types
// are also kept by suffix, so a thousand names ending in ".txt" ask the MIME database once.
// Positions stay valid because m_types only grows here; a reference into it may not survive the
// next call.
int FolderModel::typeOf(const Entry &entry) const
{
    if (entry.type >= 0)
        return entry.type;
    const auto made = [this](QString text, const QMimeType &mime) {
        Type type;
        type.text = std::move(text);
        type.mimeName = mime.name();
        type.iconName = mime.iconName();
        type.genericIconName = mime.genericIconName();
        if (m_plainOrder)
            type.folded = type.text.toCaseFolded();
        else
            type.key = m_collator.sortKey(type.text);
        m_types.push_back(std::move(type));
        return int(m_types.size() - 1);
    };
    if (entry.folder) {
        // Named as the types of files are, by the MIME database in the
        // user's language: Qt's translations lack the icon provider's
        // "Folder", which read in English beside "纯文本文档".
        if (m_folderType < 0) {
            const QMimeType mime =
                    QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory"));
            m_folderType = made(mime.comment().isEmpty()
                                        ? QCoreApplication::translate("QFileDialog", "Folder")
                                        : mime.comment(),
                                mime);
        }
        entry.type = m_folderType;
        return entry.type;
    }
    const QString suffix = typeSuffix(entry.shown.text);
    auto found = m_typeOfSuffix.constFind(suffix);
    if (found == m_typeOfSuffix.constEnd()) {
        // By the name alone: matching by contents would read the file.
        const QMimeType mime =
                QMimeDatabase().mimeTypeForFile(entry.shown.text, QMimeDatabase::MatchExtension);
        // A type without a description is shown by its MIME name, so the column is not left blank.
        found = m_typeOfSuffix.insert(
                suffix, made(mime.comment().isEmpty() ? mime.name() : mime.comment(), mime));
    }
    entry.type = *found;
    return entry.type;
}

QIcon FolderModel::iconFor(const Entry &entry) const
{
    if (entry.folder)
        return m_iconProvider.icon(QAbstractFileIconProvider::Folder);
    // typeOf() may enlarge m_types, so the reference is taken from its result and no further type
    // is looked up while it is in use.
    Type &type = m_types[std::size_t(typeOf(entry))];
    if (!type.icon) {
        // The theme's icon for the exact type is tried first, then its generic one, then the
        // provider's plain file icon. The result is kept with the type and shared by all its
        // entries.
        QIcon icon = QIcon::fromTheme(type.iconName);
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName);
        if (icon.isNull())
            icon = m_iconProvider.icon(QAbstractFileIconProvider::File);
        type.icon = icon;
    }
    return *type.icon;
}

QVariant FolderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Entry &entry = m_shown.entries[std::size_t(m_rows[std::size_t(index.row())])];
    // These roles answer alike in each column, so a caller can ask any index of a row.
    switch (role) {
    case FileNameRole:
        return entry.name;
    case ShownNameRole:
        return entry.shown.text;
    case IsFolderRole:
        return entry.folder;
    default:
        break;
    }
    switch (index.column()) {
    case NameColumn:
        switch (role) {
        case Qt::DisplayRole:
            return entry.shown.spelling == filenames::Spelling::Gbk ? entry.shown.text + kGbkMark
                                                                    : entry.shown.text;
        case Qt::EditRole:
        case SortRole:
            return entry.shown.text;
        case Qt::DecorationRole:
            return iconFor(entry);
        case Qt::ToolTipRole:
            if (entry.shown.spelling == filenames::Spelling::Gbk)
                return QStringLiteral("文件名不是 UTF-8，按 GBK 编码显示");
            if (entry.shown.spelling == filenames::Spelling::Escaped)
                return QStringLiteral("文件名既不是 UTF-8 也不是 GBK，无法显示的字节写作 \\xNN");
            return {};
        default:
            return {};
        }
    // Sizes and dates in the locale Qt's default names (the user's, unless
    // the program set another), as the types' texts are.
    case SizeColumn:
        // The same -1 for folders as in sortLess().
        if (role == SortRole)
            return entry.folder ? -1 : entry.size;
        if (role == Qt::DisplayRole)
            return entry.folder ? QString() : QLocale().formattedDataSize(entry.size);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case TypeColumn:
        if (role == Qt::DisplayRole || role == SortRole)
            return m_types[std::size_t(typeOf(entry))].text;
        return {};
    case ModifiedColumn:
        if (role == SortRole)
            return QDateTime::fromSecsSinceEpoch(entry.modified);
        if (role == Qt::DisplayRole)
            return QLocale().toString(QDateTime::fromSecsSinceEpoch(entry.modified),
                                      QLocale::ShortFormat);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags FolderModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == NameColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Renames the file on disk and then mends the one entry in place, without a new listing. Returns
// false, with the model's entries untouched by this method, when the name is unusable, the wait is
// given up or the rename does not succeed.
bool FolderModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != NameColumn
        || index.row() >= int(m_rows.size()))
        return false;
    const Entry &entry = m_shown.entries[std::size_t(m_rows[std::size_t(index.row())])];
    const QString typed = value.toString();
    // A copy, because waiting may run the event loop, where a batch or a refresh can replace the
    // entries and leave the reference dangling.
    const QString old = entry.name;
    // An unchanged text ends here even if the name's bytes are GBK, so that opening and closing
    // the editor does not rewrite them as UTF-8. A slash would make the name a path into another
    // folder.
    if (typed.isEmpty() || typed.contains(QLatin1Char('/')) || typed == entry.shown.text)
        return false;
    // A new name is written as UTF-8, the system's convention. It may not
    // take the place of another entry, nor read as one named in GBK.
    work::Call<folders::Renamed> renaming(
            bytesOf(m_folder + QLatin1Char('/') + typed),
            folders::rename(bytesOf(m_folder), bytesOf(old), bytesOf(typed)));
    // A quick rename ends within the first wait; m_waiter takes over just for a slow one.
    if (!renaming.wait(work::Patience) && !m_waiter(renaming)) {
        // Given up on: whatever the rename does, the next listing shows it.
        return false;
    }
    const folders::Renamed renamed = renaming.take();
    switch (renamed.result) {
    case folders::Renamed::Done:
        break;
    case folders::Renamed::Taken:
        return false;
    case folders::Renamed::NoRefuse:
        emit renameFailed(
                QStringLiteral("Cannot rename safely here: this file system cannot rename without "
                               "replacing a file that has the new name.\n"
                               "这里的文件系统不能保证改名时不覆盖同名的文件，所以没有改名。"));
        return false;
    case folders::Renamed::Failed:
        emit renameFailed(QString::fromLocal8Bit(std::strerror(renamed.error)));
        return false;
    }
    // The rows may have changed while the rename was waited for.
    for (Entry &listed : m_shown.entries) {
        // Looked up by its lossless name, since the index may by now stand for another row. If the
        // entry is gone, nothing here is changed.
        if (listed.name == old) {
            listed.name = typed;
            listed.shown = filenames::displayComponent(typed);
            listed.hidden = typed.startsWith(QLatin1Char('.'));
            // The suffix may be new, as from "a.txt" to "a.md", so the type is to be found again.
            listed.type = -1;
            setKey(listed);
            listed.passes = passes(listed);
        }
    }
    // The steps build on one another: byName is sorted by the new key, the ranks follow from it,
    // and sort() uses both to rebuild the order and rows while keeping persistent indexes.
    std::sort(m_shown.byName.begin(), m_shown.byName.end(), [this](int a, int b) {
        return nameLess(m_shown.entries[std::size_t(a)], a, m_shown.entries[std::size_t(b)], b);
    });
    rankNames(m_shown);
    sort(m_sortColumn, m_sortOrder);
    // There is no row if the new name is filtered out, for example ".x" while hidden entries are
    // off.
    const int row = rowOfName(typed);
    if (row >= 0)
        emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
    emit namesChanged();
    return true;
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return modelText("Name");
    case SizeColumn:
        return modelText("Size");
    case TypeColumn:
        // The second text is the disambiguation under which Qt's translation is filed; it is not
        // shown.
        return modelText("Type", "All other platforms");
    case ModifiedColumn:
        return modelText("Date Modified");
    default:
        return {};
    }
}
