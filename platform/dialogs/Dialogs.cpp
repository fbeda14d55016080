// SPDX-License-Identifier: MIT
#include "Dialogs.h"

#include "FontDialog.h"
#include "SearchDialog.h"

#include <QAbstractFileIconProvider>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>

namespace {

QWidget *ownerWindow(const QObject *component)
{
    return qobject_cast<QWidget *>(component->parent());
}

} // namespace

// Chooses a file's icon and type from its name and kind alone. Qt's own
// provider asks the MIME database, which reads the file's first bytes where
// the name does not tell: on the GUI thread, that hangs the dialog on a
// device that never answers (/proc/kmsg) or a hung network mount.
QIcon NameOnlyIconProvider::icon(const QFileInfo &info) const
{
    if (info.isDir())
        return QAbstractFileIconProvider::icon(Folder);
    const QMimeType type = m_types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(
            type.iconName(),
            QIcon::fromTheme(type.genericIconName(), QAbstractFileIconProvider::icon(File)));
}

QString NameOnlyIconProvider::type(const QFileInfo &info) const
{
    if (!info.isFile())
        return QAbstractFileIconProvider::type(info);
    const QMimeType type = m_types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return type.comment().isEmpty() ? type.name() : type.comment();
}

bool TOpenDialog::execute(bool save)
{
    // Made first so that it outlives the dialog's model and its threads.
    NameOnlyIconProvider icons;
    QFileDialog dialog(ownerWindow(this));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A name that does not exist is accepted; opening it then fails.
    dialog.setFileMode(m_options.testFlag(Vcl::ofFileMustExist) ? QFileDialog::ExistingFile
                                                                : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite,
                     !m_options.testFlag(Vcl::ofOverwritePrompt));
    dialog.setSizeGripEnabled(m_options.testFlag(Vcl::ofEnableSizing));

    // "name|pattern|name|pattern": Qt reads the patterns from the last
    // parentheses of each entry and, with the details hidden, shows what comes
    // before them, so the combo box shows the name alone. "*.*" means every
    // file, with a dot or not.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList parts = m_filter.split(QLatin1Char('|'));
    QStringList names;
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        names.append(parts.at(i).simplified());
        filters.append(QStringLiteral("%1 (%2)").arg(parts.at(i), patterns.join(QLatin1Char(' '))));
    }
    dialog.setNameFilters(filters);
    if (m_filterIndex >= 1 && m_filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(m_filterIndex - 1));

    // The dialog proposes the folder and name last chosen in it.
    const QFileInfo last(m_fileName);
    if (last.isAbsolute())
        dialog.setDirectory(last.absolutePath());
    dialog.selectFile(last.fileName());

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_fileName = dialog.selectedFiles().constFirst();
    // Qt 6.4 answers with the name shown, later versions with the whole filter.
    const QString chosen = dialog.selectedNameFilter();
    qsizetype index = filters.indexOf(chosen);
    if (index < 0)
        index = names.indexOf(chosen);
    if (index >= 0)
        m_filterIndex = int(index) + 1;
    return true;
}

bool TOpenDialog::Execute()
{
    return execute(false);
}

bool TSaveDialog::Execute()
{
    return execute(true);
}

bool TFontDialog::Execute()
{
    QWidget *owner = ownerWindow(this);
    FontDialog dialog(m_font, owner ? owner->logicalDpiY() : 96, owner);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    m_font = dialog.font();
    return true;
}

bool TColorDialog::Execute()
{
    const QColor color = QColorDialog::getColor(m_color, ownerWindow(this), QString(),
                                                QColorDialog::DontUseNativeDialog);
    if (!color.isValid())
        return false;
    m_color = color;
    return true;
}

TFindDialog::~TFindDialog()
{
    delete m_dialog;
}

SearchDialog *TFindDialog::ensureDialog()
{
    if (!m_dialog) {
        m_dialog = new SearchDialog(isReplace(), ownerWindow(this));
        m_dialog->findEdit()->setText(m_findText);
        connect(m_dialog, &SearchDialog::findNextPressed, this, [this] { emit OnFind(this); });
        if (auto *replace = qobject_cast<TReplaceDialog *>(this)) {
            m_dialog->replaceEdit()->setText(replace->ReplaceText());
            connect(m_dialog, &SearchDialog::replacePressed, replace,
                    [replace] { emit replace->OnReplace(replace); });
            connect(m_dialog, &SearchDialog::replaceAllPressed, replace,
                    [replace] { emit replace->OnReplace(replace); });
        }
    }
    return m_dialog;
}

void TFindDialog::Execute()
{
    SearchDialog *dialog = ensureDialog();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

QString TFindDialog::FindText() const
{
    return m_dialog ? m_dialog->findEdit()->text() : m_findText;
}

void TFindDialog::SetFindText(const QString &text)
{
    m_findText = text;
    if (m_dialog)
        m_dialog->findEdit()->setText(text);
}

QString TReplaceDialog::ReplaceText() const
{
    return m_dialog ? m_dialog->replaceEdit()->text() : m_replaceText;
}

void TReplaceDialog::SetReplaceText(const QString &text)
{
    m_replaceText = text;
    if (m_dialog)
        m_dialog->replaceEdit()->setText(text);
}
