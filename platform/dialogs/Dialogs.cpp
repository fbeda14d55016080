// SPDX-License-Identifier: MIT
#include "Dialogs.h"

#include "FileDialog.h"
#include "FontDialog.h"
#include "SearchDialog.h"

#include <QColorDialog>
#include <QLineEdit>

namespace {

// Runs the file, font, colour, find and replace dialogs behind the components' Execute() calls.
// The file, font and colour ones are modal: each call builds or opens a dialog from the stored
// members and writes them back only when the user confirms. Find and Replace share one modeless
// dialog, made at first use, whose edits hold the current text from then on. Every dialog is owned
// by the component's parent when that is a widget, and by no window otherwise.
QWidget *ownerWindow(const QObject *component)
{
    return qobject_cast<QWidget *>(component->parent());
}

} // namespace

bool TOpenDialog::execute(bool save)
{
    FileDialog dialog(save ? FileDialog::Save : FileDialog::Open, ownerWindow(this));
    // A name that does not exist is accepted; opening it then fails.
    dialog.setFileMustExist(m_options.testFlag(Vcl::ofFileMustExist));
    dialog.setConfirmOverwrite(m_options.testFlag(Vcl::ofOverwritePrompt));
    dialog.setSizeGripEnabled(m_options.testFlag(Vcl::ofEnableSizing));

    // "name|pattern|name|pattern": the combo box shows each name; "*.*"
    // means every file, with a dot or not.
    const QStringList parts = m_filter.split(QLatin1Char('|'));
    QStringList names;
    QList<QStringList> patterns;
    // Only whole pairs count: "Text|*.txt;*.md|All|*.*" gives the names Text and All with the
    // patterns {*.txt, *.md} and {*}, while a last name without a pattern is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList entry = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &pattern : entry) {
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        names.append(parts.at(i));
        patterns.append(entry);
    }
    dialog.setNameFilters(names, patterns);
    if (m_filterIndex >= 1 && m_filterIndex <= names.size())
        dialog.selectNameFilter(m_filterIndex - 1);

    // The dialog proposes the folder and name last chosen in it. The name
    // is kept byte for byte (FileNames), so it is split here, not by QFileInfo.
    const qsizetype slash = m_fileName.lastIndexOf(QLatin1Char('/'));
    if (m_fileName.startsWith(QLatin1Char('/')))
        dialog.setDirectory(slash == 0 ? QStringLiteral("/") : m_fileName.left(slash));
    // "/srv/a.txt" opens /srv with a.txt proposed; a bare "a.txt" has no slash, so mid(0) proposes
    // it whole in the dialog's own starting folder.
    dialog.selectFile(m_fileName.mid(slash + 1));

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFile().isEmpty())
        return false;
    m_fileName = dialog.selectedFile();
    // FilterIndex counts from 1, the combo box from 0, with -1 when it has no filters.
    if (dialog.selectedNameFilter() >= 0)
        m_filterIndex = dialog.selectedNameFilter() + 1;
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
    // A cancelled colour dialog returns an invalid colour.
    if (!color.isValid())
        return false;
    m_color = color;
    return true;
}

TFindDialog::~TFindDialog()
{
    // The dialog is the owner window's child, not this component's, so it must be deleted here.
    delete m_dialog;
}

// Connects only when it makes the dialog, so that showing it again doesn't raise OnFind twice for
// one press.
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
    // Typing isn't copied back to m_findText, so the edit is the one to ask once it exists.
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
