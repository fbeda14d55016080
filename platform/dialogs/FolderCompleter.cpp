// SPDX-License-Identifier: MIT
#include "FolderCompleter.h"

#include "FileNames.h"
#include "FolderModel.h"
#include "Waiting.h"

#include <QCollator>
#include <QCompleter>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>

#include <algorithm>
#include <limits>

// Fills the popup of a line edit's completer with the names that could follow what has been typed.
// update() gets each typed text and picks the source: a text without a slash uses the model's
// names, one with a slash a listing of the folder named before its last slash. That listing is
// turned into candidates by takeListing(), at once if it ends in time and otherwise when its call
// ends. m_shown, m_prefix and m_folder record what the list holds, so typing on in the same folder
// lists nothing again. The model's namesChanged marks the list stale, and the next update()
// refills it.
FolderCompleter::FolderCompleter(QLineEdit *edit, FolderModel *model)
    : QObject(edit), m_edit(edit), m_model(model), m_completer(new QCompleter(this)),
      m_completions(new QStringListModel(this))
{
    m_completer->setModel(m_completions);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    // A popup of 100,000 names lays out its rows without measuring each.
    if (auto *popup = qobject_cast<QListView *>(m_completer->popup()))
        popup->setUniformItemSizes(true);
    // Ahead of the completer's own filter, installed when it made its popup.
    m_completer->popup()->installEventFilter(this);
    m_edit->setCompleter(m_completer);
    connect(m_model, &FolderModel::namesChanged, this, [this] {
        m_stale = true;
        // A relative path now names a folder in another.
        if (m_shown == Shown::OtherFolder && !m_prefix.startsWith(QLatin1Char('/')))
            m_shown = Shown::Nothing;
    });
}

FolderCompleter::~FolderCompleter()
{
    if (m_call)
        m_call->cancel();
}

bool FolderCompleter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_completer->popup() || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the number pad carries KeypadModifier; without it both keys count as a plain
    // Return. With Ctrl, Shift or another modifier the key goes on to the completer's own filter.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || modifiers != Qt::NoModifier)
        return false;
    QAbstractItemView *popup = m_completer->popup();
    const QModelIndex highlighted = popup->currentIndex();
    popup->hide();
    if (highlighted.isValid())
        m_edit->setText(highlighted.data(m_completer->completionRole()).toString());
    emit accepted();
    return true;
}

void FolderCompleter::update(const QString &typed)
{
    const qsizetype slash = typed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        if (m_call)
            m_call->cancel();
        m_call.reset();
        // The model's names are copied again only when the list holds something else or they
        // changed since.
        if (m_shown != Shown::ListedFolder || m_stale) {
            m_completions->setStringList(m_model->shownByName());
            m_shown = Shown::ListedFolder;
            m_stale = false;
        }
        return;
    }
    // With the model in /home/u, "src/ma" gives the prefix "src/" and the folder "/home/u/src";
    // cleanPath() drops the last slash and resolves "..".
    const QString prefix = typed.left(slash + 1);
    QString path = prefix;
    if (path.startsWith(u"~/"))
        path = QDir::homePath() + path.mid(1);
    else if (!path.startsWith(QLatin1Char('/')))
        path = m_model->folder() + QLatin1Char('/') + path;
    const QString folder = QDir::cleanPath(path);
    // From "src/m" to "src/ma" neither part changes, and the list is there or on its way. The
    // folder is compared too, since the same relative prefix names another one once the model has
    // moved.
    if (prefix == m_prefix && folder == m_folder && (m_shown == Shown::OtherFolder || m_call))
        return;
    m_prefix = prefix;
    m_folder = folder;
    if (m_call)
        m_call->cancel();
    // A new listing for each call, so that what a cancelled one still adds cannot mix with these
    // entries.
    m_listing = std::make_shared<folders::Listing>();
    const std::string bytes = filenames::toBytes(folder).toStdString();
    m_call = std::make_shared<work::Call<void>>(bytes, folders::listTyped(m_listing, bytes));
    if (m_call->wait(work::Patience)) {
        takeListing(false);
        return;
    }
    // The list the completer shows meanwhile is the last one; a listing
    // since given up for another is dropped when it ends.
    work::whenEnded<void>(this, m_call, [this](work::Call<void> &call) {
        if (m_call.get() == &call)
            takeListing(true);
    });
}

void FolderCompleter::takeListing(bool late)
{
    m_call.reset();
    const std::vector<folders::Item> items =
            m_listing->take(std::numeric_limits<std::size_t>::max());
    m_listing.reset();
    QCollator collator;
    collator.setNumericMode(true);
    std::vector<std::pair<QCollatorSortKey, QString>> candidates;
    candidates.reserve(items.size());
    for (const folders::Item &item : items) {
        if (!m_model->showHidden() && item.name.front() == '.')
            continue;
        const QString name =
                filenames::fromBytes(QByteArrayView(item.name.data(), qsizetype(item.name.size())));
        const QString shown = filenames::displayComponent(name).text;
        // The candidate repeats the prefix, because the completer matches it against the whole
        // text of the field: "src/ma" finds "src/main.c". The sort key is made once per name,
        // without prefix or slash; in numeric mode "file2" comes before "file10".
        candidates.emplace_back(collator.sortKey(shown),
                                m_prefix + shown + (item.folder ? QStringLiteral("/") : QString()));
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    QStringList texts;
    texts.reserve(qsizetype(candidates.size()));
    for (auto &candidate : candidates)
        texts.append(std::move(candidate.second));
    m_completions->setStringList(texts);
    m_shown = Shown::OtherFolder;
    // A list that came late opens the popup the typing asked for.
    if (late && m_edit->hasFocus() && !m_edit->text().isEmpty())
        m_completer->complete();
}
