// SPDX-License-Identifier: MIT
#include "FileDialog.h"

#include "DialogSettings.h"
#include "FolderCalls.h"
#include "FolderCompleter.h"
#include "Waiting.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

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
    // The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

std::string bytesOf(const QString &path)
{
    return filenames::toBytes(path).toStdString();
}

// The folder of the last file chosen, where the next dialog opens when it is
// told no other: Qt's dialog does the same within one run.
QString &lastVisited()
{
    static QString folder;
    return folder;
}

} // namespace

// Builds the widgets, fills the sidebar and the history from the settings, makes the connections
// and only then enters the first folder, because the model's listed signal and its waiter must be
// in place before a listing starts.
FileDialog::FileDialog(Mode mode, QWidget *parent)
    : QDialog(parent), m_mode(mode), m_model(new FolderModel(this)), m_lookIn(new QComboBox(this)),
      m_backButton(new QToolButton(this)), m_forwardButton(new QToolButton(this)),
      m_upButton(new QToolButton(this)), m_newFolderButton(new QToolButton(this)),
      m_sidebar(new QListWidget(this)), m_view(new QTreeView(this)),
      m_nameEdit(new QLineEdit(this)), m_types(new QComboBox(this)),
      m_buttons(new QDialogButtonBox(Qt::Vertical, this)),
      m_hiddenAction(new QAction(dialogText("Show &hidden files"), this)),
      m_newFolderAction(new QAction(dialogText("&New Folder"), this)),
      m_folderIcon(QFileIconProvider().icon(QAbstractFileIconProvider::Folder)),
      m_computerIcon(QFileIconProvider().icon(QAbstractFileIconProvider::Computer))
{
    setWindowTitle(mode == Save ? dialogText("Save As") : dialogText("Open"));
    // Asked before the settings are read, so that both have the same moment.
    std::optional<work::Call<folders::Lookup>> last;
    const auto asked = std::chrono::steady_clock::now();
    if (!lastVisited().isEmpty())
        last.emplace(bytesOf(lastVisited()), folders::lookUp(bytesOf(lastVisited())));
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
    for (const QString &place : places) {
        auto *item = new QListWidgetItem(m_sidebar);
        // The bare "file:" stands for the whole computer and has no path of its own, so it is
        // caught before urlToPath() and leads to the root.
        if (place == u"file:") {
            item->setText(modelText("Computer"));
            item->setIcon(m_computerIcon);
            item->setData(Qt::UserRole, QStringLiteral("/"));
        } else {
            const QString path = urlToPath(place);
            // The item joined the list when it was made with the sidebar as its parent; deleting
            // it takes it out again.
            if (path.isEmpty()) {
                delete item;
                continue;
            }
            // "/srv/data" is shown as "data". A path that ends in a slash, such as the root, has
            // an empty last part and is shown whole.
            const QString name = path.section(QLatin1Char('/'), -1);
            item->setText(name.isEmpty() ? path : filenames::displayComponent(name).text);
            item->setIcon(m_folderIcon);
            // The exact path travels in the item's data, and a click reads it from there; the text
            // is for display and may differ from the name's real bytes.
            item->setData(Qt::UserRole, path);
        }
        item->setToolTip(filenames::displayPath(item->data(Qt::UserRole).toString()));
    }
    m_sidebar->setMinimumWidth(90);

    m_view->setObjectName(QStringLiteral("treeView"));
    // The model is set before the lines below: it gives the header the sections whose resize modes
    // they set, and the view the selection model that is connected further down.
    m_view->setModel(m_model);
    m_view->setRootIsDecorated(false);
    m_view->setItemsExpandable(false);
    m_view->setUniformRowHeights(true);
    m_view->setSortingEnabled(true);
    m_view->sortByColumn(FolderModel::NameColumn, Qt::AscendingOrder);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the edit key starts a rename, which leaves the double click free to open the entry.
    m_view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(FolderModel::NameColumn, QHeaderView::Stretch);
    m_view->header()->setSectionResizeMode(FolderModel::ModifiedColumn,
                                           QHeaderView::ResizeToContents);
    // Sized by the rows in sight, not by the first thousand: measuring a
    // thousand dates' text at each batch of a big folder cost most of the
    // time before its first entries showed.
    m_view->header()->setResizeContentsPrecision(0);
    // Lets eventFilter() see the view's keys before the view does.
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
    m_completer = new FolderCompleter(m_nameEdit, m_model);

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
    // The buttons span both the name row and the type row, in the third column.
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
    // A shortcut works only while its action belongs to a widget. The context menu exists just
    // while it is open, so the dialog holds the action as well.
    addAction(m_hiddenAction);

    // The order, oldest first, is kept. Entries that aren't file URLs are left out here, and so
    // also from what done() writes back.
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
    // activated comes from the user's choice alone, so refilling the box in updateLookIn() doesn't
    // enter a folder. The "Recent Places" heading carries no folder and is passed over.
    connect(m_lookIn, &QComboBox::activated, this, [this](int index) {
        const QString folder = m_lookIn->itemData(index).toString();
        if (!folder.isEmpty())
            enter(folder);
    });
    // One gesture may raise both itemClicked and itemActivated; the second does nothing, since
    // enter() returns at once for the folder already shown.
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
    connect(m_nameEdit, &QLineEdit::textEdited, m_completer, &FolderCompleter::update);
    connect(m_completer, &FolderCompleter::accepted, this, &FileDialog::accept);
    connect(m_model, &FolderModel::listed, this, &FileDialog::listingArrived);
    connect(m_model, &FolderModel::renameFailed, this,
            [this](const QString &message) { QMessageBox::warning(this, windowTitle(), message); });
    // Calls the model has to wait for go through the same wait as the dialog's own, with the
    // controls off and Escape giving up.
    m_model->setWaiter([this](work::Handle &call) { return await(call); });

    // The folder last chosen from, unless it does not answer at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            asked + work::Patience - std::chrono::steady_clock::now());
    // The lookup has been running since before the settings were read, so only the rest of the
    // patience is spent on it: if that were 500 ms and the settings took 200, 300 remain. When
    // reading took longer the rest is negative and counts as zero. take() comes last because it
    // needs a call that has ended.
    const bool lastIsFolder = last
            && (last->ended() || last->wait(std::max(left, std::chrono::milliseconds(0))))
            && last->take().folder;
    setDirectory(lastIsFolder ? lastVisited() : QDir::currentPath());
    m_nameEdit->setFocus();
}

void FileDialog::setNameFilters(const QStringList &names, const QList<QStringList> &patterns)
{
    m_filterNames = names;
    m_filterPatterns = patterns;
    // Clearing and refilling the box would send currentIndexChanged and filter the model along the
    // way. With the signals blocked, the first filter, which becomes the current one, is applied
    // once below; value(0) is an empty list when there are no filters.
    const QSignalBlocker block(m_types);
    m_types->clear();
    m_types->addItems(names);
    m_model->setNameFilters(patterns.value(0));
}

void FileDialog::selectNameFilter(int index)
{
    // An index out of range leaves the filter as it is. A valid one reaches the model through
    // currentIndexChanged.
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
    // The field shows the name's readable form, and typedPath() finds the exact bytes again from
    // the listing. Setting the text in code doesn't send textEdited, so no completion starts.
    m_nameEdit->setText(shown);
    m_nameEdit->selectAll();
    selectWhenListed(name);
}

// Turns what the name field holds into an absolute, cleaned path. A name shown in the listing wins
// over every other reading; then "~" and "~/x" start from the home folder, and other relative text
// from the listed one. In /srv, "../a.txt" gives "/a.txt". "~x" isn't expanded and counts as a
// plain name.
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
    // Looked up on a call as accept() looks it up, never on this thread: a
    // name on a mount that does not answer within a moment comes back as
    // typed, its call left to end by itself.
    const std::string typed = bytesOf(typedPath(m_nameEdit->text()));
    work::Call<folders::Lookup> lookup(typed, folders::lookUp(typed));
    if (!lookup.wait(work::Patience)) {
        lookup.cancel();
        return {filenames::fromBytes(QByteArray::fromStdString(typed))};
    }
    return {filenames::fromBytes(QByteArray::fromStdString(lookup.take().path))};
}

// Decides what confirming means. With no name it opens the current folder row, if there is one; a
// name that is a folder is entered and the dialog stays open; any other name is checked according
// to the mode and then chosen. The early returns leave m_selected and the last visited folder
// untouched.
void FileDialog::accept()
{
    const QString typed = m_nameEdit->text();
    if (typed.isEmpty()) {
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && current.data(FolderModel::IsFolderRole).toBool())
            activated(current);
        return;
    }
    const std::string typedBytes = bytesOf(typedPath(typed));
    work::Call<folders::Lookup> lookup(typedBytes, folders::lookUp(typedBytes));
    // Without an answer nothing is chosen: the user gave up the wait and the dialog stays, or the
    // application is quitting and await() has already rejected it.
    if (!patiently(lookup))
        return;
    const folders::Lookup found = lookup.take();
    const QString path = filenames::fromBytes(QByteArray::fromStdString(found.path));
    // This holds when saving too: a folder's name is never the file to write, it only leads there.
    if (found.folder) {
        enter(path);
        m_nameEdit->clear();
        return;
    }
    const QString shown = filenames::displayPath(path);
    if (m_mode == Open && m_mustExist && !found.exists) {
        // A name that could not be looked at (a folder the user may not
        // read) says why, as the system words it, rather than "not found".
        const QString text = found.error == 0 || found.error == ENOENT
                ? dialogText("%1\nFile not found.\nPlease verify the "
                             "correct file name was given.")
                          .arg(shown)
                : shown + QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(found.error));
        QMessageBox::warning(this, windowTitle(), text);
        return;
    }
    if (m_mode == Save && m_confirmOverwrite && found.exists) {
        // No is the default button, so a hasty Enter keeps the existing file.
        const auto answer = QMessageBox::warning(
                this, windowTitle(),
                dialogText("%1 already exists.\nDo you want to replace it?").arg(shown),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    m_selected = path;
    // The folder is the part before the last slash, but at least one character: "/srv/a.txt" gives
    // "/srv", and "/a.txt", whose slash is at 0, gives "/".
    lastVisited() = path.left(qMax<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 1));
    // This ends in done(), which stores the history.
    QDialog::accept();
}

// Accepting and rejecting both come through here, which makes it the one place that has to write
// the recent folders and to hold back a close during a wait.
void FileDialog::done(int result)
{
    // Escape while a call is waited for gives up the wait, not the dialog.
    if (m_waiting) {
        m_waiting->giveUp();
        return;
    }
    // Kept where Qt's dialog keeps its recent folders, however it closes.
    QStringList urls;
    for (const QString &folder : std::as_const(m_history))
        urls.append(pathToUrl(folder));
    dialogsettings::writeHistory(urls);
    QDialog::done(result);
}

// Every change of folder passes here, so that the model, the back and forward stacks, the recent
// folders and the "Look in" box stay in step. With `remember` false the stacks are left to the
// caller, as goBack() and goForward() need.
void FileDialog::enter(const QString &folder, bool remember)
{
    const QString cleaned = QDir::cleanPath(folder);
    const QString left = directory();
    // The current folder was read above because setFolder() changes it. If the folder is the one
    // shown, or the model refuses it, nothing else is touched.
    if (cleaned == left || !m_model->setFolder(cleaned))
        return;
    // A selection still pending was meant for the folder being left. For the same reason
    // selectWhenListed() has to be called after enter(), not before.
    m_selectWhenListed.clear();
    m_editWhenListed = false;
    // The first folder of the dialog has none before it to go back to. A new step forgets the way
    // forward, as in a browser.
    if (remember && !left.isEmpty()) {
        m_back.append(left);
        m_forward.clear();
    }
    // Removing before appending moves a known folder to the newest end without a duplicate. From a
    // b c d e, entering b gives a c d e b; entering f then drops a and leaves c d e b f.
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
    // The stacks change before enter(), since it is enter() that enables the buttons by them. In C
    // with A and B behind, going back shows B, leaves A behind and puts C ahead.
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
    // From "/srv/data/x" this enters "/srv/data" and selects x there; from "/srv" the slash is at
    // 0 and the parent is "/".
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    const QString child = folder.mid(slash + 1);
    enter(slash <= 0 ? QStringLiteral("/") : folder.left(slash));
    // If the parent could not be entered, the child isn't looked for in the folder still shown.
    if (directory() != folder)
        selectWhenListed(child);
}

void FileDialog::selectWhenListed(const QString &name, bool edit)
{
    m_selectWhenListed = name;
    m_editWhenListed = edit;
    // A listing under way will call listingArrived() by its signal when it is done; otherwise no
    // signal would come, so it is called here.
    if (!m_model->isListing())
        listingArrived();
}

void FileDialog::listingArrived()
{
    m_view->viewport()->unsetCursor();
    // The request is taken out as it is read, so it serves one listing: a later refresh doesn't
    // move the selection again. A name that isn't in the listing is dropped quietly.
    const QString name = std::exchange(m_selectWhenListed, QString());
    const bool edit = std::exchange(m_editWhenListed, false);
    const int row = name.isEmpty() ? -1 : m_model->rowOfName(name);
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row, 0);
    m_view->setCurrentIndex(index);
    if (edit)
        m_view->edit(index);
}

bool FileDialog::patiently(work::Handle &call)
{
    // A quick answer is taken without turning the controls off and on, which would flicker. True
    // means that the call has ended and its result can be taken.
    return call.wait(work::Patience) || await(call);
}

// Waits with the dialog still handling events, and returns true only if the call ended. While it
// runs, m_waiting points to the local wait, which is how done() turns a close into giving up.
bool FileDialog::await(work::Handle &call)
{
    work::Waiting waiting([&call] { return call.ended(); });
    // The controls wait too; the dialog itself keeps Escape.
    const QList<QWidget *> controls = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    QList<QWidget *> turnedOff;
    for (QWidget *control : controls) {
        // Only controls that were enabled are noted, so that a Back button with nothing behind it
        // isn't enabled afterwards. Direct children are enough, because disabling a widget
        // disables those inside it.
        if (control->isEnabled()) {
            control->setEnabled(false);
            turnedOff.append(control);
        }
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_waiting = &waiting;
    const work::Waiting::Result result = waiting.run();
    // Cleared before reject() below: with it still set, done() would only give up the wait again
    // and the dialog would stay open.
    m_waiting = nullptr;
    QApplication::restoreOverrideCursor();
    for (QWidget *control : std::as_const(turnedOff))
        control->setEnabled(true);
    if (result == work::Waiting::Quitting) {
        // No answer to read: the call is left behind, and the dialog ends
        // with the application.
        call.cancel();
        reject();
        return false;
    }
    // Disabling the control that had the focus took the focus away, so it is given to the name
    // field.
    m_nameEdit->setFocus();
    // The user gave up: the call is told to stop, and the caller gets false with the dialog still
    // open.
    if (result != work::Waiting::Ended)
        call.cancel();
    return result == work::Waiting::Ended;
}

void FileDialog::updateLookIn()
{
    const QSignalBlocker block(m_lookIn);
    m_lookIn->clear();
    // The folder and those it is in, then the recent ones.
    QString folder = directory();
    // "/srv/data" adds "/srv/data", "/srv" and "/". The loop ends for any path, because one with
    // no slash beyond the first character goes on to "/".
    for (;;) {
        m_lookIn->addItem(m_folderIcon, filenames::displayPath(folder), folder);
        if (folder == u"/")
            break;
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    }
    m_lookIn->addItem(m_computerIcon, modelText("Computer"), QStringLiteral("/"));
    QStringList recent;
    // The history is oldest first, so it is walked backwards to put the newest on top. The current
    // folder is left out, being the first entry already.
    for (auto it = m_history.crbegin(); it != m_history.crend(); ++it) {
        if (*it != directory())
            recent.append(*it);
    }
    if (!recent.isEmpty()) {
        // The heading gets no folder as its data and is disabled, so it can't be chosen as a
        // place.
        m_lookIn->addItem(dialogText("Recent Places"));
        auto *model = qobject_cast<QStandardItemModel *>(m_lookIn->model());
        if (model)
            model->item(m_lookIn->count() - 1)->setEnabled(false);
        for (const QString &path : recent)
            m_lookIn->addItem(m_folderIcon, filenames::displayPath(path), path);
    }
    // The first entry is the folder shown, whatever was chosen in the box before.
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
    // A file goes through the name field and accept(), so a double click gets the same checks as a
    // typed name. typedPath() turns the shown name back into the exact one.
    m_nameEdit->setText(index.data(FolderModel::ShownNameRole).toString());
    accept();
}

void FileDialog::selectionChanged()
{
    const QModelIndex index = m_view->currentIndex();
    // The signal also comes when a selection is cleared, and the current row may then be
    // unselected; the typed name is kept in that case.
    if (!index.isValid() || !m_view->selectionModel()->isSelected(index))
        return;
    // Qt's dialog names a chosen file in the name field, not a folder when saving.
    if (index.data(FolderModel::IsFolderRole).toBool() && m_mode == Save)
        return;
    // While the user is in the name field, a row selected by the program, such as the folder just
    // left by going up, doesn't overwrite the text.
    if (!m_nameEdit->hasFocus())
        m_nameEdit->setText(index.data(FolderModel::ShownNameRole).toString());
}

void FileDialog::newFolder()
{
    // "New Folder", else "New Folder (2)" and so on, made on the listing's
    // side of the dialog: the first name free.
    const std::string base = filenames::toBytes(dialogText("New Folder")).toStdString();
    work::Call<folders::Made> making(bytesOf(directory()),
                                     folders::makeFolder(bytesOf(directory()), base));
    if (!patiently(making))
        return;
    const folders::Made made = making.take();
    if (made.error) {
        QMessageBox::warning(this, windowTitle(),
                             QString::fromLocal8Bit(std::strerror(made.error)));
        return;
    }
    // Refreshed first: the old listing doesn't have the new folder, and a selection asked for
    // before would be looked up there and dropped. The name comes from the result, as it may be
    // "New Folder (2)", and its row opens for renaming.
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
    // A scroll area reports the position in its viewport's coordinates, so it is the viewport that
    // maps it to the screen.
    menu.exec(m_view->viewport()->mapToGlobal(at));
}

// Returns true for a key that is used up here; false leaves it to the view.
bool FileDialog::keyInView(QKeyEvent *event)
{
    const QModelIndex current = m_view->currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current.isValid()) {
            // Used up here, since the view would otherwise emit activated for the same key and
            // pass it on to the dialog's default button, acting on the entry more than once.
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
