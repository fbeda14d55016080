// SPDX-License-Identifier: MIT
#include "FileDialog.h"

#include "DialogSettings.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <thread>

namespace {

// Qt's own texts, so that Qt's translation gives the same labels its file
// dialog shows.
QString dialogText(const char *text)
{
    return QCoreApplication::translate("QFileDialog", text);
}

QString modelText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("QFileSystemModel", text, comment);
}

// The settings keep each folder as a file URL, its path's bytes
// percent-encoded whatever they are.
QString urlToPath(const QString &url)
{
    const QUrl parsed(url);
    if (!parsed.isLocalFile())
        return {};
    return filenames::fromBytes(
            QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toLatin1()));
}

QString pathToUrl(const QString &path)
{
    return QStringLiteral("file://")
            + QString::fromLatin1(filenames::toBytes(path).toPercentEncoding("/"));
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

std::string bytesOf(const QString &path)
{
    return filenames::toBytes(path).toStdString();
}

// A path as typed, with a part typed in Chinese that names a GBK-named
// entry on disk taken as that entry's bytes (FileNames looks each part up).
std::string resolved(const std::string &typed)
{
    return bytesOf(filenames::resolveTyped(filenames::fromBytes(QByteArray::fromStdString(typed))));
}

// What a path names, looked up on a thread of its own.
struct Lookup
{
    std::string path;    // as resolved
    bool exists = false; // the name itself, a broken link too
    bool folder = false; // a folder, or a link to one
};

Lookup lookUp(const std::string &typed)
{
    struct stat st
    { };
    Lookup found;
    found.path = resolved(typed);
    found.exists = ::lstat(found.path.c_str(), &st) == 0;
    found.folder = found.exists && ::stat(found.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return found;
}

const QString kGbkMark = QStringLiteral(" [GBK]");

// The folder of the last file chosen, where the next dialog opens when it is
// told no other: Qt's dialog does the same within one run.
QString &lastVisited()
{
    static QString folder;
    return folder;
}

} // namespace

FolderModel::FolderModel(QObject *parent) : QAbstractTableModel(parent), m_poll(new QTimer(this))
{
    m_poll->setInterval(20);
    connect(m_poll, &QTimer::timeout, this, [this] {
        if (m_pending && m_pending->ready())
            arrived();
    });
    m_waiter = [](const std::function<bool()> &ready) {
        while (!ready())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    };
}

// On a listing thread: POSIX calls on bytes, nothing of Qt's.
FolderModel::Listing FolderModel::read(const std::string &path)
{
    Listing listing;
    struct stat st
    { };
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return listing;
    listing.folder = true;
    DIR *dir = ::opendir(path.c_str());
    if (!dir)
        return listing; // a folder that may not be read shows empty
    const int fd = ::dirfd(dir);
    while (const dirent *item = ::readdir(dir)) {
        const std::string_view name(item->d_name);
        if (name == "." || name == "..")
            continue;
        // A link shows as what it points to; a broken one as itself.
        if (::fstatat(fd, item->d_name, &st, 0) != 0
            && ::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        listing.items.push_back({std::string(name), S_ISDIR(st.st_mode), qint64(st.st_size),
                                 qint64(st.st_mtim.tv_sec)});
    }
    ::closedir(dir);
    return listing;
}

QList<FolderModel::Entry> FolderModel::entriesOf(const Listing &listing)
{
    QList<Entry> entries;
    entries.reserve(qsizetype(listing.items.size()));
    const QMimeDatabase mimes;
    for (const Listing::Item &item : listing.items) {
        Entry entry;
        entry.name = filenames::fromBytes(QByteArrayView(item.name.data(), qsizetype(item.name.size())));
        entry.shown = filenames::displayComponent(entry.name);
        entry.folder = item.folder;
        entry.size = item.size;
        entry.modified = QDateTime::fromSecsSinceEpoch(item.modified);
        // By the name alone: matching by contents would read the file.
        if (!entry.folder)
            entry.mime = mimes.mimeTypeForFile(entry.shown.text, QMimeDatabase::MatchExtension);
        entries.append(entry);
    }
    return entries;
}

namespace {

std::shared_ptr<aside::Job<FolderModel::Listing>> startListing(const QString &folder)
{
    return std::make_shared<aside::Job<FolderModel::Listing>>(
            filenames::toBytes(folder).toStdString(), &FolderModel::read);
}

} // namespace

bool FolderModel::setFolder(const QString &folder)
{
    auto job = startListing(folder);
    const std::optional<Listing> listing = job->wait(aside::kPatience);
    if (listing && !listing->folder)
        return false;
    m_folder = folder;
    take(std::move(job), listing, true);
    return true;
}

void FolderModel::refresh()
{
    if (m_folder.isEmpty())
        return;
    auto job = startListing(m_folder);
    const std::optional<Listing> listing = job->wait(aside::kPatience);
    // The entries shown stay until the new listing replaces them.
    take(std::move(job), listing, false);
}

void FolderModel::arrived()
{
    const std::optional<Listing> listing = m_pending->wait();
    take(nullptr, listing, false);
}

void FolderModel::take(std::shared_ptr<aside::Job<Listing>> job,
                       const std::optional<Listing> &listing, bool clearMeanwhile)
{
    // Whatever listing was on its way is dropped.
    m_pending.reset();
    m_poll->stop();
    if (listing) {
        show(*listing);
        return;
    }
    m_pending = std::move(job);
    m_poll->start();
    if (clearMeanwhile)
        show(Listing {});
}

void FolderModel::show(const Listing &listing)
{
    m_all = entriesOf(listing);
    refilter();
    if (!m_pending)
        emit listed();
}

void FolderModel::refilter()
{
    beginResetModel();
    m_entries.clear();
    for (const Entry &entry : std::as_const(m_all)) {
        if (passes(entry))
            m_entries.append(entry);
    }
    endResetModel();
}

void FolderModel::setNameFilters(const QStringList &patterns)
{
    m_patterns = patterns;
    refilter();
}

void FolderModel::setShowHidden(bool show)
{
    m_showHidden = show;
    refilter();
}

bool FolderModel::passes(const Entry &entry) const
{
    if (!m_showHidden && entry.name.startsWith(QLatin1Char('.')))
        return false;
    if (entry.folder || m_patterns.isEmpty())
        return true;
    for (const QString &pattern : m_patterns) {
        const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                       QRegularExpression::CaseInsensitiveOption);
        if (match.match(entry.shown.text).hasMatch())
            return true;
    }
    return false;
}

int FolderModel::rowOfShown(const QString &shown) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).shown.text == shown)
            return row;
    }
    return -1;
}

int FolderModel::rowOfName(const QString &name) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).name == name)
            return row;
    }
    return -1;
}

int FolderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int FolderModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QIcon FolderModel::iconFor(const Entry &entry) const
{
    if (entry.folder)
        return m_iconProvider.icon(QAbstractFileIconProvider::Folder);
    // By the name alone: matching by contents would read the file.
    const QMimeType &mime = entry.mime;
    auto found = m_icons.constFind(mime.name());
    if (found != m_icons.constEnd())
        return *found;
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        icon = m_iconProvider.icon(QAbstractFileIconProvider::File);
    m_icons.insert(mime.name(), icon);
    return icon;
}

QString FolderModel::typeOf(const Entry &entry) const
{
    if (entry.folder)
        return QCoreApplication::translate("QAbstractFileIconProvider", "Folder",
                                           "All other platforms");
    return entry.mime.comment().isEmpty() ? entry.mime.name() : entry.mime.comment();
}

QVariant FolderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries.at(index.row());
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
    case SizeColumn:
        if (role == SortRole)
            return entry.folder ? -1 : entry.size;
        if (role == Qt::DisplayRole)
            return entry.folder ? QString() : QLocale::system().formattedDataSize(entry.size);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case TypeColumn:
        if (role == Qt::DisplayRole || role == SortRole)
            return typeOf(entry);
        return {};
    case ModifiedColumn:
        if (role == SortRole)
            return entry.modified;
        if (role == Qt::DisplayRole)
            return QLocale::system().toString(entry.modified, QLocale::ShortFormat);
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

bool FolderModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != NameColumn)
        return false;
    const QString typed = value.toString();
    const QString old = m_entries.at(index.row()).name;
    if (typed.isEmpty() || typed.contains(QLatin1Char('/'))
        || typed == m_entries.at(index.row()).shown.text)
        return false;
    // A new name is written as UTF-8, the system's convention. It may not
    // take the place of another entry, nor read as one named in GBK.
    const QString target = m_folder + QLatin1Char('/') + typed;
    const std::string from = filenames::toBytes(m_folder + QLatin1Char('/') + old).toStdString();
    const aside::Job<bool> renaming(bytesOf(target), [from](const std::string &to) {
        struct stat st
        { };
        return ::lstat(resolved(to).c_str(), &st) != 0 && std::rename(from.c_str(), to.c_str()) == 0;
    });
    if (!renaming.wait(aside::kPatience) && !m_waiter([&renaming] { return renaming.ready(); })) {
        // Given up on: whatever the rename does, the next listing shows it.
        return false;
    }
    if (!renaming.wait().value_or(false))
        return false;
    // The rows may have changed while the rename was waited for.
    const auto renamed = [&](Entry &entry) {
        entry.name = typed;
        entry.shown = filenames::displayComponent(typed);
        if (!entry.folder)
            entry.mime = QMimeDatabase().mimeTypeForFile(typed, QMimeDatabase::MatchExtension);
    };
    for (Entry &listed : m_all) {
        if (listed.name == old)
            renamed(listed);
    }
    const int row = rowOfName(old);
    if (row >= 0) {
        renamed(m_entries[row]);
        emit dataChanged(this->index(row, 0), this->index(row, ColumnCount - 1));
    }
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
        return modelText("Type", "All other platforms");
    case ModifiedColumn:
        return modelText("Date Modified");
    default:
        return {};
    }
}

FolderSortModel::FolderSortModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

bool FolderSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const bool leftFolder = left.data(FolderModel::IsFolderRole).toBool();
    const bool rightFolder = right.data(FolderModel::IsFolderRole).toBool();
    if (left.column() == FolderModel::NameColumn && leftFolder != rightFolder)
        return leftFolder;
    const QVariant a = left.data(FolderModel::SortRole);
    const QVariant b = right.data(FolderModel::SortRole);
    if (left.column() == FolderModel::SizeColumn)
        return a.toLongLong() < b.toLongLong();
    if (left.column() == FolderModel::ModifiedColumn)
        return a.toDateTime() < b.toDateTime();
    return m_collator.compare(a.toString(), b.toString()) < 0;
}

FileDialog::FileDialog(Mode mode, QWidget *parent)
    : QDialog(parent), m_mode(mode), m_model(new FolderModel(this)),
      m_sorted(new FolderSortModel(this)), m_lookIn(new QComboBox(this)),
      m_backButton(new QToolButton(this)), m_forwardButton(new QToolButton(this)),
      m_upButton(new QToolButton(this)), m_newFolderButton(new QToolButton(this)),
      m_sidebar(new QListWidget(this)), m_view(new QTreeView(this)),
      m_nameEdit(new QLineEdit(this)), m_types(new QComboBox(this)),
      m_buttons(new QDialogButtonBox(Qt::Vertical, this)), m_completer(new QCompleter(this)),
      m_completions(new QStringListModel(this)),
      m_hiddenAction(new QAction(dialogText("Show &hidden files"), this)),
      m_newFolderAction(new QAction(dialogText("&New Folder"), this))
{
    setWindowTitle(mode == Save ? dialogText("Save As") : dialogText("Open"));
    m_completionPoll = new QTimer(this);
    setSizeGripEnabled(true);

    auto *lookInLabel = new QLabel(dialogText("Look in:"), this);
    m_lookIn->setObjectName(QStringLiteral("lookInCombo"));
    m_lookIn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_lookIn->setMinimumWidth(200);
    lookInLabel->setBuddy(m_lookIn);
    const struct
    {
        QToolButton *button;
        const char *name;
        const char *tip;
        QStyle::StandardPixmap icon;
    } tools[] = {
            {m_backButton, "backButton", "Back", QStyle::SP_ArrowBack},
            {m_forwardButton, "forwardButton", "Forward", QStyle::SP_ArrowForward},
            {m_upButton, "toParentButton", "Parent Directory", QStyle::SP_FileDialogToParent},
            {m_newFolderButton, "newFolderButton", "Create New Folder",
             QStyle::SP_FileDialogNewFolder},
    };
    auto *toolRow = new QHBoxLayout;
    toolRow->addWidget(m_lookIn);
    for (const auto &tool : tools) {
        tool.button->setObjectName(QLatin1String(tool.name));
        tool.button->setToolTip(dialogText(tool.tip));
        tool.button->setAccessibleName(dialogText(tool.tip));
        tool.button->setIcon(style()->standardIcon(tool.icon, nullptr, this));
        tool.button->setAutoRaise(true);
        toolRow->addWidget(tool.button);
    }

    // The places: the whole computer and the home folder, as Qt's dialog
    // has them unless its settings name others.
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setIconSize(QSize(24, 24));
    const dialogsettings::Remembered remembered = dialogsettings::read();
    QStringList places = remembered.places;
    if (places.isEmpty())
        places = {QStringLiteral("file:"), pathToUrl(QDir::homePath())};
    const QFileIconProvider icons;
    for (const QString &place : places) {
        auto *item = new QListWidgetItem(m_sidebar);
        if (place == u"file:") {
            item->setText(modelText("Computer"));
            item->setIcon(icons.icon(QAbstractFileIconProvider::Computer));
            item->setData(Qt::UserRole, QStringLiteral("/"));
        } else {
            const QString path = urlToPath(place);
            if (path.isEmpty()) {
                delete item;
                continue;
            }
            const QString name = path.section(QLatin1Char('/'), -1);
            item->setText(name.isEmpty() ? path : filenames::displayComponent(name).text);
            item->setIcon(icons.icon(QAbstractFileIconProvider::Folder));
            item->setData(Qt::UserRole, path);
        }
        item->setToolTip(filenames::displayPath(item->data(Qt::UserRole).toString()));
    }
    m_sidebar->setMinimumWidth(90);

    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(FolderModel::SortRole);
    m_view->setObjectName(QStringLiteral("treeView"));
    m_view->setModel(m_sorted);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setUniformRowHeights(true);
    m_view->setSortingEnabled(true);
    m_view->sortByColumn(FolderModel::NameColumn, Qt::AscendingOrder);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(FolderModel::NameColumn, QHeaderView::Stretch);
    m_view->header()->setSectionResizeMode(FolderModel::ModifiedColumn,
                                           QHeaderView::ResizeToContents);
    m_view->installEventFilter(this);
    m_view->setAccessibleName(dialogText("Detail View"));

    auto *splitter = new QSplitter(this);
    splitter->addWidget(m_sidebar);
    splitter->addWidget(m_view);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({90, 480});

    auto *nameLabel = new QLabel(dialogText("File &name:"), this);
    m_nameEdit->setObjectName(QStringLiteral("fileNameEdit"));
    nameLabel->setBuddy(m_nameEdit);
    m_completer->setModel(m_completions);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_nameEdit->setCompleter(m_completer);

    auto *typeLabel = new QLabel(dialogText("Files of type:"), this);
    m_types->setObjectName(QStringLiteral("fileTypeCombo"));
    typeLabel->setBuddy(m_types);

    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    QPushButton *ok = m_buttons->addButton(QDialogButtonBox::Open);
    ok->setText(mode == Save ? dialogText("&Save") : dialogText("&Open"));
    ok->setIcon(style()->standardIcon(mode == Save ? QStyle::SP_DialogSaveButton
                                                   : QStyle::SP_DialogOpenButton,
                                      nullptr, this));
    ok->setDefault(true);
    m_buttons->addButton(QDialogButtonBox::Cancel);

    auto *grid = new QGridLayout(this);
    grid->addWidget(lookInLabel, 0, 0);
    grid->addLayout(toolRow, 0, 1, 1, 2);
    grid->addWidget(splitter, 1, 0, 1, 3);
    grid->addWidget(nameLabel, 2, 0);
    grid->addWidget(m_nameEdit, 2, 1);
    grid->addWidget(typeLabel, 3, 0);
    grid->addWidget(m_types, 3, 1);
    grid->addWidget(m_buttons, 2, 2, 2, 1);
    resize(600, 420);

    // Alt with the arrows moves back, forward and up, as in file managers.
    const struct
    {
        QKeyCombination key;
        void (FileDialog::*go)();
    } moves[] = {{Qt::ALT | Qt::Key_Left, &FileDialog::goBack},
                 {Qt::ALT | Qt::Key_Right, &FileDialog::goForward},
                 {Qt::ALT | Qt::Key_Up, &FileDialog::goUp}};
    for (const auto &move : moves) {
        auto *action = new QAction(this);
        action->setShortcut(QKeySequence(move.key));
        connect(action, &QAction::triggered, this, move.go);
        addAction(action);
    }
    m_hiddenAction->setCheckable(true);
    m_hiddenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    addAction(m_hiddenAction);

    for (const QString &url : remembered.history) {
        const QString path = urlToPath(url);
        if (!path.isEmpty())
            m_history.append(path);
    }

    connect(m_buttons, &QDialogButtonBox::accepted, this, &FileDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &FileDialog::reject);
    connect(m_backButton, &QToolButton::clicked, this, &FileDialog::goBack);
    connect(m_forwardButton, &QToolButton::clicked, this, &FileDialog::goForward);
    connect(m_upButton, &QToolButton::clicked, this, &FileDialog::goUp);
    connect(m_newFolderButton, &QToolButton::clicked, this, &FileDialog::newFolder);
    connect(m_newFolderAction, &QAction::triggered, this, &FileDialog::newFolder);
    connect(m_lookIn, &QComboBox::activated, this, [this](int index) {
        const QString folder = m_lookIn->itemData(index).toString();
        if (!folder.isEmpty())
            enter(folder);
    });
    connect(m_sidebar, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { enter(item->data(Qt::UserRole).toString()); });
    connect(m_sidebar, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { enter(item->data(Qt::UserRole).toString()); });
    connect(m_view, &QTreeView::activated, this, &FileDialog::activated);
    connect(m_view, &QTreeView::doubleClicked, this, &FileDialog::activated);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FileDialog::selectionChanged);
    connect(m_view, &QTreeView::customContextMenuRequested, this, &FileDialog::showContextMenu);
    connect(m_hiddenAction, &QAction::toggled, this, &FileDialog::toggleHidden);
    connect(m_types, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_model->setNameFilters(m_filterPatterns.value(index)); });
    connect(m_nameEdit, &QLineEdit::textEdited, this, &FileDialog::updateCompletion);
    connect(m_model, &FolderModel::listed, this, &FileDialog::listingArrived);
    m_completionPoll->setInterval(20);
    connect(m_completionPoll, &QTimer::timeout, this, [this] {
        if (m_completionJob && m_completionJob->ready())
            completionArrived(true);
    });
    m_model->setWaiter([this](const std::function<bool()> &ready) { return await(ready); });

    // The folder last chosen from, unless it does not answer at once.
    bool lastIsFolder = false;
    if (!lastVisited().isEmpty()) {
        const aside::Job<Lookup> last(bytesOf(lastVisited()), lookUp);
        lastIsFolder = last.wait(aside::kPatience).value_or(Lookup {}).folder;
    }
    setDirectory(lastIsFolder ? lastVisited() : QDir::currentPath());
    m_nameEdit->setFocus();
}

void FileDialog::setNameFilters(const QStringList &names, const QList<QStringList> &patterns)
{
    m_filterNames = names;
    m_filterPatterns = patterns;
    const QSignalBlocker block(m_types);
    m_types->clear();
    m_types->addItems(names);
    m_model->setNameFilters(patterns.value(0));
}

void FileDialog::selectNameFilter(int index)
{
    if (index >= 0 && index < m_types->count())
        m_types->setCurrentIndex(index);
}

int FileDialog::selectedNameFilter() const
{
    return m_types->currentIndex();
}

void FileDialog::setDirectory(const QString &folder)
{
    enter(folder, false);
}

QString FileDialog::directory() const
{
    return m_model->folder();
}

void FileDialog::selectFile(const QString &name)
{
    const QString shown = name.contains(QLatin1Char('/')) ? filenames::displayPath(name)
                                                          : filenames::displayComponent(name).text;
    m_nameEdit->setText(shown);
    m_nameEdit->selectAll();
    selectWhenListed(name);
}

QString FileDialog::typedPath(const QString &typed) const
{
    // A name of the listed folder as it reads there: its exact bytes.
    const int row = m_model->rowOfShown(typed);
    if (row >= 0)
        return joined(directory(),
                      m_model->index(row, 0).data(FolderModel::FileNameRole).toString());
    QString path = typed;
    if (path == u"~" || path.startsWith(u"~/"))
        path = QDir::homePath() + path.mid(1);
    else if (!path.startsWith(QLatin1Char('/')))
        path = joined(directory(), path);
    return QDir::cleanPath(path);
}

QStringList FileDialog::selectedFiles() const
{
    if (m_nameEdit->text().isEmpty())
        return {};
    return {filenames::resolveTyped(typedPath(m_nameEdit->text()))};
}

void FileDialog::accept()
{
    const QString typed = m_nameEdit->text();
    if (typed.isEmpty()) {
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && current.data(FolderModel::IsFolderRole).toBool())
            activated(current);
        return;
    }
    const aside::Job<Lookup> lookup(bytesOf(typedPath(typed)), lookUp);
    if (!lookup.wait(aside::kPatience) && !await([&lookup] { return lookup.ready(); }))
        return;
    const Lookup found = *lookup.wait();
    const QString path = filenames::fromBytes(QByteArray::fromStdString(found.path));
    if (found.folder) {
        enter(path);
        m_nameEdit->clear();
        return;
    }
    const QString shown = filenames::displayPath(path);
    if (m_mode == Open && m_mustExist && !found.exists) {
        QMessageBox::warning(this, windowTitle(),
                             dialogText("%1\nFile not found.\nPlease verify the "
                                        "correct file name was given.")
                                     .arg(shown));
        return;
    }
    if (m_mode == Save && m_confirmOverwrite && found.exists) {
        const auto answer = QMessageBox::warning(
                this, windowTitle(),
                dialogText("%1 already exists.\nDo you want to replace it?").arg(shown),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    m_selected = path;
    lastVisited() = path.left(qMax<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 1));
    QDialog::accept();
}

void FileDialog::done(int result)
{
    // Escape while a call is waited for gives up the wait, not the dialog.
    if (m_waiting) {
        m_gaveUp = true;
        m_waiting->quit();
        return;
    }
    // Kept where Qt's dialog keeps its recent folders, however it closes.
    QStringList urls;
    for (const QString &folder : std::as_const(m_history))
        urls.append(pathToUrl(folder));
    dialogsettings::writeHistory(urls);
    QDialog::done(result);
}

void FileDialog::enter(const QString &folder, bool remember)
{
    const QString cleaned = QDir::cleanPath(folder);
    const QString left = directory();
    if (cleaned == left || !m_model->setFolder(cleaned))
        return;
    m_selectWhenListed.clear();
    m_editWhenListed = false;
    if (remember && !left.isEmpty()) {
        m_back.append(left);
        m_forward.clear();
    }
    m_history.removeAll(cleaned);
    m_history.append(cleaned);
    while (m_history.size() > 5)
        m_history.removeFirst();
    m_view->setCurrentIndex(QModelIndex());
    m_view->scrollToTop();
    // A folder still being listed says so over its empty list.
    if (m_model->isListing())
        m_view->viewport()->setCursor(Qt::BusyCursor);
    updateLookIn();
}

void FileDialog::goBack()
{
    if (m_back.isEmpty())
        return;
    m_forward.append(directory());
    const QString folder = m_back.takeLast();
    enter(folder, false);
}

void FileDialog::goForward()
{
    if (m_forward.isEmpty())
        return;
    m_back.append(directory());
    const QString folder = m_forward.takeLast();
    enter(folder, false);
}

void FileDialog::goUp()
{
    const QString folder = directory();
    if (folder == u"/")
        return;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    const QString child = folder.mid(slash + 1);
    enter(slash <= 0 ? QStringLiteral("/") : folder.left(slash));
    if (directory() != folder)
        selectWhenListed(child);
}

void FileDialog::selectWhenListed(const QString &name, bool edit)
{
    m_selectWhenListed = name;
    m_editWhenListed = edit;
    if (!m_model->isListing())
        listingArrived();
}

void FileDialog::listingArrived()
{
    m_view->viewport()->unsetCursor();
    const QString name = std::exchange(m_selectWhenListed, QString());
    const bool edit = std::exchange(m_editWhenListed, false);
    const int row = name.isEmpty() ? -1 : m_model->rowOfName(name);
    if (row < 0)
        return;
    const QModelIndex index = m_sorted->mapFromSource(m_model->index(row, 0));
    m_view->setCurrentIndex(index);
    if (edit)
        m_view->edit(index);
}

bool FileDialog::await(const std::function<bool()> &ready)
{
    if (ready())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ready())
            loop.quit();
    });
    poll.start();
    // The controls wait too; the dialog itself keeps Escape.
    const QList<QWidget *> controls = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    QList<QWidget *> turnedOff;
    for (QWidget *control : controls) {
        if (control->isEnabled()) {
            control->setEnabled(false);
            turnedOff.append(control);
        }
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_gaveUp = false;
    m_waiting = &loop;
    loop.exec();
    m_waiting = nullptr;
    QApplication::restoreOverrideCursor();
    for (QWidget *control : std::as_const(turnedOff))
        control->setEnabled(true);
    m_nameEdit->setFocus();
    return !std::exchange(m_gaveUp, false);
}

void FileDialog::updateLookIn()
{
    const QSignalBlocker block(m_lookIn);
    m_lookIn->clear();
    const QFileIconProvider icons;
    // The folder and those it is in, then the recent ones.
    QString folder = directory();
    for (;;) {
        m_lookIn->addItem(icons.icon(QAbstractFileIconProvider::Folder),
                          filenames::displayPath(folder), folder);
        if (folder == u"/")
            break;
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    }
    m_lookIn->addItem(icons.icon(QAbstractFileIconProvider::Computer), modelText("Computer"),
                      QStringLiteral("/"));
    QStringList recent;
    for (auto it = m_history.crbegin(); it != m_history.crend(); ++it) {
        if (*it != directory())
            recent.append(*it);
    }
    if (!recent.isEmpty()) {
        m_lookIn->addItem(dialogText("Recent Places"));
        auto *model = qobject_cast<QStandardItemModel *>(m_lookIn->model());
        if (model)
            model->item(m_lookIn->count() - 1)->setEnabled(false);
        for (const QString &path : recent)
            m_lookIn->addItem(icons.icon(QAbstractFileIconProvider::Folder),
                              filenames::displayPath(path), path);
    }
    m_lookIn->setCurrentIndex(0);
    m_backButton->setEnabled(!m_back.isEmpty());
    m_forwardButton->setEnabled(!m_forward.isEmpty());
    m_upButton->setEnabled(directory() != u"/");
}

void FileDialog::activated(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString name = index.data(FolderModel::FileNameRole).toString();
    if (index.data(FolderModel::IsFolderRole).toBool()) {
        enter(joined(directory(), name));
        return;
    }
    m_nameEdit->setText(index.data(FolderModel::ShownNameRole).toString());
    accept();
}

void FileDialog::selectionChanged()
{
    const QModelIndex index = m_view->currentIndex();
    if (!index.isValid() || !m_view->selectionModel()->isSelected(index))
        return;
    // Qt's dialog names a chosen file in the name field, not a folder when saving.
    if (index.data(FolderModel::IsFolderRole).toBool() && m_mode == Save)
        return;
    if (!m_nameEdit->hasFocus())
        m_nameEdit->setText(index.data(FolderModel::ShownNameRole).toString());
}

void FileDialog::updateCompletion(const QString &typed)
{
    // The entries of the folder the text names so far, written as typed.
    const qsizetype slash = typed.lastIndexOf(QLatin1Char('/'));
    QString prefix;
    QString folder = directory();
    if (slash >= 0) {
        prefix = typed.left(slash + 1);
        QString path = prefix;
        if (path.startsWith(u"~/"))
            path = QDir::homePath() + path.mid(1);
        else if (!path.startsWith(QLatin1Char('/')))
            path = joined(directory(), path);
        folder = QDir::cleanPath(path);
    }
    m_completionPrefix = prefix;
    m_completionFolders = slash >= 0;
    m_completionJob = std::make_shared<aside::Job<FolderModel::Listing>>(
            bytesOf(folder), [](const std::string &typed) { return FolderModel::read(resolved(typed)); });
    if (m_completionJob->wait(aside::kPatience))
        completionArrived(false);
    else
        m_completionPoll->start(); // the list the completer shows meanwhile is the last one
}

void FileDialog::completionArrived(bool late)
{
    const std::optional<FolderModel::Listing> listing = m_completionJob->wait();
    m_completionJob.reset();
    m_completionPoll->stop();
    QStringList candidates;
    for (const FolderModel::Entry &entry : FolderModel::entriesOf(*listing)) {
        if (!m_model->showHidden() && entry.name.startsWith(QLatin1Char('.')))
            continue;
        candidates.append(m_completionPrefix + entry.shown.text
                          + (entry.folder && m_completionFolders ? QStringLiteral("/") : QString()));
    }
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(candidates.begin(), candidates.end(), collator);
    m_completions->setStringList(candidates);
    // A list that came late opens the popup the typing asked for.
    if (late && m_nameEdit->hasFocus()
        && !m_nameEdit->text().isEmpty())
        m_completer->complete();
}

void FileDialog::newFolder()
{
    // "New Folder", else "New Folder (2)" and so on, made on the listing's
    // side of the dialog: the first name free.
    struct Made
    {
        int error = 0;
        std::string name;
    };
    const std::string base = filenames::toBytes(dialogText("New Folder")).toStdString();
    const aside::Job<Made> making(bytesOf(directory()), [base](const std::string &folder) {
        Made made {0, base};
        for (int i = 2;; ++i) {
            if (::mkdir((folder + '/' + made.name).c_str(), 0777) == 0)
                return made;
            if (errno != EEXIST) {
                made.error = errno;
                return made;
            }
            made.name = base + " (" + std::to_string(i) + ')';
        }
    });
    if (!making.wait(aside::kPatience) && !await([&making] { return making.ready(); }))
        return;
    const Made made = *making.wait();
    if (made.error) {
        QMessageBox::warning(this, windowTitle(), QString::fromLocal8Bit(std::strerror(made.error)));
        return;
    }
    m_model->refresh();
    selectWhenListed(filenames::fromBytes(QByteArray::fromStdString(made.name)), true);
}

void FileDialog::toggleHidden(bool on)
{
    m_model->setShowHidden(on);
}

void FileDialog::showContextMenu(const QPoint &at)
{
    QMenu menu(this);
    menu.addAction(m_hiddenAction);
    menu.addAction(m_newFolderAction);
    menu.exec(m_view->viewport()->mapToGlobal(at));
}

bool FileDialog::keyInView(QKeyEvent *event)
{
    const QModelIndex current = m_view->currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current.isValid()) {
            activated(current);
            return true;
        }
        return false;
    case Qt::Key_Backspace:
        goUp();
        return true;
    default:
        return false;
    }
}

bool FileDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress)
        return keyInView(static_cast<QKeyEvent *>(event));
    return QDialog::eventFilter(watched, event);
}
