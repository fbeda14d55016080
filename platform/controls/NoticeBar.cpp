// SPDX-License-Identifier: MIT
#include "NoticeBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <utility>

TNoticeBar::TNoticeBar()
    : m_text(new QLabel(this)), m_buttons(new QHBoxLayout), m_close(new QPushButton(this))
{
    // The palette's own colours, so that the bar follows a dark style too.
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAccessibleName(QStringLiteral("提示"));

    m_text->setObjectName(QStringLiteral("noticeText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setForegroundRole(QPalette::ToolTipText);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_close->setObjectName(QStringLiteral("noticeClose"));
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setToolTip(QStringLiteral("关闭提示"));
    m_close->setAccessibleName(QStringLiteral("关闭提示"));
    m_close->setFlat(true);
    m_close->setFocusPolicy(Qt::TabFocus);
    connect(m_close, &QPushButton::clicked, this, [this] {
        const QString kind = m_kind;
        hideNotice();
        emit Closed(kind);
    });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 4, 4);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    row->addLayout(m_buttons);
    row->addWidget(m_close, 0, Qt::AlignTop);
}

QSize TNoticeBar::sizeHint() const
{
    QSize hint = QFrame::sizeHint();
    if (width() > 0 && layout()->hasHeightForWidth())
        hint.setHeight(layout()->totalHeightForWidth(width()));
    return hint;
}

// The docking layout asks for sizeHint() alone: a new width that wraps the
// text anew asks again.
void TNoticeBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const int height = sizeHint().height();
    if (height != std::exchange(m_hintedHeight, height))
        updateGeometry();
}

void TNoticeBar::Loaded()
{
    hide();
}

void TNoticeBar::ShowNotice(const QString &kind, const QString &text, const QList<Action> &actions)
{
    clearActions();
    m_kind = kind;
    m_text->setText(text);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        auto *button = new QPushButton(actions.at(i).Text, this);
        button->setObjectName(QStringLiteral("noticeAction%1").arg(i));
        // The bar goes first, so that the action may show the next notice.
        connect(button, &QPushButton::clicked, this, [this, run = actions.at(i).Run] {
            hideNotice();
            if (run)
                run();
        });
        m_buttons->addWidget(button, 0, Qt::AlignTop);
        button->show();
        m_actions.append(button);
    }
    show();
    updateGeometry();
}

void TNoticeBar::Withdraw(const QString &kind)
{
    if (!m_kind.isEmpty() && m_kind == kind)
        hideNotice();
}

void TNoticeBar::hideNotice()
{
    m_kind.clear();
    hide();
    clearActions();
}

// A button may be the one whose press is being handled: it goes once
// the press is over.
void TNoticeBar::clearActions()
{
    for (QPushButton *button : std::as_const(m_actions)) {
        m_buttons->removeWidget(button);
        button->setObjectName(QString());
        button->hide();
        button->deleteLater();
    }
    m_actions.clear();
}
