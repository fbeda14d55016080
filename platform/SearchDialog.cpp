// SPDX-License-Identifier: MIT
#include "SearchDialog.h"

#include "gbk.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Builds a find or replace dialog that leaves its parent usable, with the two modes sharing one
// constructor. Presses on the find and replace buttons are passed on through findNextPressed,
// replacePressed and replaceAllPressed, and no searching happens here. After a user edit,
// limitText cuts the field to MaxTextBytes, counted by this helper in GBK bytes rather than
// characters: "中a" is two characters but three bytes. updateButtons keeps the action buttons
// disabled while the find field is empty.
std::size_t gbkLength(const QString &text)
{
    return gbk::encode(std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                                           std::size_t(text.size())))
            .size();
}

} // namespace

SearchDialog::SearchDialog(bool replace, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(replace ? QStringLiteral("替换") : QStringLiteral("查找"));
    setModal(false);

    // The widgets are made without a parent. They become children of the dialog, which then owns
    // them, when the nested layouts are joined to the one installed on it further down.
    m_findEdit = new QLineEdit;
    auto *findLabel = new QLabel(QStringLiteral("查找内容(&N):"));
    findLabel->setBuddy(m_findEdit);
    m_findNext = new QPushButton(QStringLiteral("查找下一个(&F)"));
    m_findNext->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"));
    m_wholeWord = new QCheckBox(QStringLiteral("全字匹配(&W)"));
    m_matchCase = new QCheckBox(QStringLiteral("区分大小写(&C)"));

    auto *fields = new QGridLayout;
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(m_findEdit, 0, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_findNext);
    // m_replaceEdit, m_replace and m_replaceAll are set only in replace mode, so code that runs in
    // both modes must test them first.
    if (replace) {
        m_replaceEdit = new QLineEdit;
        auto *replaceLabel = new QLabel(QStringLiteral("替换为(&P):"));
        replaceLabel->setBuddy(m_replaceEdit);
        fields->addWidget(replaceLabel, 1, 0);
        fields->addWidget(m_replaceEdit, 1, 1);
        m_replace = new QPushButton(QStringLiteral("替换(&R)"));
        m_replaceAll = new QPushButton(QStringLiteral("全部替换(&A)"));
        buttons->addWidget(m_replace);
        buttons->addWidget(m_replaceAll);
        connect(m_replace, &QPushButton::clicked, this, &SearchDialog::replacePressed);
        connect(m_replaceAll, &QPushButton::clicked, this, &SearchDialog::replaceAllPressed);
        connect(m_replaceEdit, &QLineEdit::textEdited, this, [this] { limitText(m_replaceEdit); });
    }
    buttons->addWidget(m_cancel);
    buttons->addStretch();

    auto *options = new QHBoxLayout;
    auto *boxes = new QVBoxLayout;
    boxes->addWidget(m_wholeWord);
    boxes->addWidget(m_matchCase);
    boxes->addStretch();
    options->addLayout(boxes);
    // The direction choice is made only in find mode. Both radio buttons share the group box as
    // parent, so checking one clears the other, and the preset keeps one of them chosen.
    if (!replace) {
        auto *direction = new QGroupBox(QStringLiteral("方向"));
        m_up = new QRadioButton(QStringLiteral("向上(&U)"));
        m_down = new QRadioButton(QStringLiteral("向下(&D)"));
        m_down->setChecked(true);
        auto *directionLayout = new QHBoxLayout(direction);
        directionLayout->addWidget(m_up);
        directionLayout->addWidget(m_down);
        options->addWidget(direction);
    }

    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(options);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    connect(m_findNext, &QPushButton::clicked, this, &SearchDialog::findNextPressed);
    // Hiding keeps the dialog object, its text and its options for the next time it is shown.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::hide);
    connect(m_findEdit, &QLineEdit::textChanged, this, &SearchDialog::updateButtons);
    // textEdited reports only the user's edits, so the setText call in limitText does not start it
    // again. textChanged, used for updateButtons, reports changes made by code too.
    connect(m_findEdit, &QLineEdit::textEdited, this, [this] { limitText(m_findEdit); });
    updateButtons();
}

// Cuts what was typed or pasted back to the most the field takes, keeping
// whole characters.
void SearchDialog::limitText(QLineEdit *edit)
{
    QString text = edit->text();
    if (gbkLength(text) <= MaxTextBytes)
        return;
    const int cursor = edit->cursorPosition();
    while (!text.isEmpty() && gbkLength(text) > MaxTextBytes) {
        // A character outside the basic plane takes two QChars. Dropping only the low surrogate
        // would leave half a character behind.
        const qsizetype drop = text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1;
        text.chop(drop);
    }
    edit->setText(text);
    // setText moves the cursor to the end, so the old position is put back, capped at the new
    // length: 12 becomes 10 when ten QChars remain.
    edit->setCursorPosition(qMin(cursor, int(text.size())));
}

void SearchDialog::updateButtons()
{
    const bool hasText = !m_findEdit->text().isEmpty();
    m_findNext->setEnabled(hasText);
    if (m_replace) {
        m_replace->setEnabled(hasText);
        m_replaceAll->setEnabled(hasText);
    }
}
