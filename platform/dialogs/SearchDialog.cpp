// SPDX-License-Identifier: MIT
#include "SearchDialog.h"

#include "GbkText.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QValidator>

namespace {

qsizetype gbkLength(QStringView text)
{
    return qsizetype(toGbk(text.toString()).size());
}

// Holds a text field to a number of GBK bytes, whichever way the text comes in
// (typing, paste, drop, an input method, a text set whole). What made the text
// too long was just put in before the cursor, so whole characters are cut
// from there backwards and what was there before stays.
class GbkByteLimit : public QValidator
{
public:
    GbkByteLimit(qsizetype maxBytes, QObject *parent) : QValidator(parent), m_maxBytes(maxBytes) { }

    State validate(QString &input, int &pos) const override
    {
        qsizetype excess = gbkLength(input) - m_maxBytes;
        if (excess <= 0)
            return Acceptable;
        const qsizetype end = qBound(qsizetype(0), qsizetype(pos), input.size());
        qsizetype begin = cutBefore(input, end, excess);
        input.remove(begin, end - begin);
        // Only a cursor too near the start leaves some over; the end goes then.
        if (excess > 0)
            input.truncate(cutBefore(input, input.size(), excess));
        pos = int(qMin(begin, input.size()));
        return Acceptable;
    }

private:
    // Steps back from `end` over whole characters until their bytes make up
    // `excess`, counting them off it; returns where the characters start.
    static qsizetype cutBefore(const QString &text, qsizetype end, qsizetype &excess)
    {
        qsizetype begin = end;
        while (excess > 0 && begin > 0) {
            const bool pair = begin >= 2 && text.at(begin - 1).isLowSurrogate()
                    && text.at(begin - 2).isHighSurrogate();
            const qsizetype width = pair ? 2 : 1;
            begin -= width;
            excess -= gbkLength(QStringView(text).mid(begin, width));
        }
        return begin;
    }

    qsizetype m_maxBytes;
};

QLineEdit *newTextField(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setValidator(new GbkByteLimit(SearchDialog::MaxTextBytes, edit));
    // Wide enough for a phrase of a dozen or so Chinese characters.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(14, QChar(u'中'))));
    return edit;
}

} // namespace

SearchDialog::SearchDialog(bool replace, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(replace ? QStringLiteral("替换") : QStringLiteral("查找"));
    setModal(false);

    // Created in the order Tab visits them.
    m_findEdit = newTextField(this);
    auto *findLabel = new QLabel(QStringLiteral("查找内容(&N):"), this);
    findLabel->setBuddy(m_findEdit);
    QLabel *replaceLabel = nullptr;
    if (replace) {
        m_replaceEdit = newTextField(this);
        replaceLabel = new QLabel(QStringLiteral("替换为(&P):"), this);
        replaceLabel->setBuddy(m_replaceEdit);
    }
    m_wholeWord = new QCheckBox(QStringLiteral("全字匹配(&W)"), this);
    m_matchCase = new QCheckBox(QStringLiteral("区分大小写(&C)"), this);
    QGroupBox *direction = nullptr;
    if (!replace) {
        direction = new QGroupBox(QStringLiteral("方向"), this);
        m_up = new QRadioButton(QStringLiteral("向上(&U)"), direction);
        m_down = new QRadioButton(QStringLiteral("向下(&D)"), direction);
        m_down->setChecked(true);
        auto *directionLayout = new QHBoxLayout(direction);
        directionLayout->addWidget(m_up);
        directionLayout->addWidget(m_down);
    }
    m_findNext = new QPushButton(QStringLiteral("查找下一个(&F)"), this);
    m_findNext->setDefault(true);
    if (replace) {
        m_replace = new QPushButton(QStringLiteral("替换(&R)"), this);
        m_replaceAll = new QPushButton(QStringLiteral("全部替换(&A)"), this);
    }
    m_cancel = new QPushButton(QStringLiteral("取消"), this);

    auto *fields = new QGridLayout;
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(m_findEdit, 0, 1);
    if (replace) {
        fields->addWidget(replaceLabel, 1, 0);
        fields->addWidget(m_replaceEdit, 1, 1);
    }

    auto *boxes = new QVBoxLayout;
    boxes->addStretch();
    boxes->addWidget(m_wholeWord);
    boxes->addWidget(m_matchCase);
    auto *options = new QHBoxLayout;
    options->addLayout(boxes);
    if (direction)
        options->addWidget(direction, 0, Qt::AlignBottom);
    options->addStretch();

    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addStretch();
    left->addLayout(options);

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_findNext);
    if (replace) {
        buttons->addWidget(m_replace);
        buttons->addWidget(m_replaceAll);
    }
    buttons->addWidget(m_cancel);
    buttons->addStretch();

    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // Like the desktop's own, the dialog has the one size its contents need.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_findNext, &QPushButton::clicked, this, &SearchDialog::findNextPressed);
    if (replace) {
        connect(m_replace, &QPushButton::clicked, this, &SearchDialog::replacePressed);
        connect(m_replaceAll, &QPushButton::clicked, this, &SearchDialog::replaceAllPressed);
    }
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_findEdit, &QLineEdit::textChanged, this, &SearchDialog::updateButtons);
    m_findEdit->installEventFilter(this);
    updateButtons();
}

// Each time the dialog opens, the find text has the focus and is selected,
// ready to be typed over. A line edit drops its selection when its window is
// activated before the focus reaches it, so it is selected again then.
void SearchDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    m_findEdit->setFocus(Qt::OtherFocusReason);
    m_findEdit->selectAll();
    m_selectOnActivation = true;
}

bool SearchDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_findEdit && event->type() == QEvent::FocusIn && m_selectOnActivation
        && static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason) {
        m_selectOnActivation = false;
        m_findEdit->selectAll();
    }
    return QDialog::eventFilter(watched, event);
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
