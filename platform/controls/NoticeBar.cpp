// SPDX-License-Identifier: MIT
#include "NoticeBar.h"

#include "NoticeText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <utility>

TNoticeBar::TNoticeBar()
    : m_text(new TNoticeText(this)), m_buttons(new QHBoxLayout), m_close(new QPushButton(this))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setAccessibleName(QStringLiteral("提示"));

    m_text->setObjectName(QStringLiteral("noticeText"));
    chooseColours();

    m_close->setObjectName(QStringLiteral("noticeClose"));
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setToolTip(QStringLiteral("关闭提示"));
    m_close->setAccessibleName(QStringLiteral("关闭提示"));
    m_close->setFlat(true);
    m_close->setFocusPolicy(Qt::TabFocus);
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_held.empty())
            return;
        const QString kind = m_held.back().kind;
        m_held.pop_back();
        m_shown = 0;
        // Its owner may show its next notice first, before an older one comes back.
        emit Closed(kind);
        showNewest();
    });

    m_resultEnds.setSingleShot(true);
    connect(&m_resultEnds, &QTimer::timeout, this, &TNoticeBar::endResults);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 4, 4);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    row->addLayout(m_buttons);
    row->addWidget(m_close, 0, Qt::AlignTop);
}

QString TNoticeBar::Path(const QString &path)
{
    return QChar(0x2068) + path + QChar(0x2069);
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

namespace {

// The relative luminance and contrast ratio of the Web Content Accessibility
// Guidelines.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
            + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// The palette's own colours, so that the bar follows a dark style too: a
// tooltip's, as a notice is, unless a style's tooltip colours read worse
// than its window's (a text needs 4.5:1).
void TNoticeBar::chooseColours()
{
    const QPalette &colours = palette();
    const double tip =
            contrast(colours.color(QPalette::ToolTipBase), colours.color(QPalette::ToolTipText));
    const bool tooltip = tip >= 4.5
            || tip >= contrast(colours.color(QPalette::Window),
                               colours.color(QPalette::WindowText));
    const QPalette::ColorRole text = tooltip ? QPalette::ToolTipText : QPalette::WindowText;
    if (foregroundRole() == text)
        return;
    // Setting a role tells of a palette change again, before the other is set.
    setForegroundRole(text);
    setBackgroundRole(tooltip ? QPalette::ToolTipBase : QPalette::Window);
    m_text->setForegroundRole(text);
}

void TNoticeBar::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        chooseColours();
}

void TNoticeBar::Loaded()
{
    showNewest();
}

QString TNoticeBar::Current() const
{
    return m_shown != 0 ? m_held.back().kind : QString();
}

bool TNoticeBar::Holds(const QString &kind) const
{
    return std::ranges::any_of(m_held, [&](const Notice &n) { return n.kind == kind; });
}

void TNoticeBar::ShowNotice(const QString &kind, const QString &text, const QList<Action> &actions)
{
    erase(kind);
    m_held.push_back({++m_lastId, kind, text, actions});
    showNewest();
}

void TNoticeBar::ShowResult(const QString &kind, const QString &text)
{
    erase(kind);
    m_held.push_back({++m_lastId, kind, text, {}, QDeadlineTimer(m_resultLasts)});
    endResults();
}

void TNoticeBar::EditMade()
{
    std::erase_if(m_held, [](const Notice &n) { return !n.ends.isForever(); });
    endResults();
}

void TNoticeBar::endResults()
{
    std::erase_if(m_held, [](const Notice &n) { return n.ends.hasExpired(); });
    QDeadlineTimer next(QDeadlineTimer::Forever);
    for (const Notice &notice : m_held)
        next = std::min(next, notice.ends);
    if (next.isForever())
        m_resultEnds.stop();
    else
        m_resultEnds.start(
                std::chrono::ceil<std::chrono::milliseconds>(next.remainingTimeAsDuration()));
    showNewest();
}

void TNoticeBar::Withdraw(const QString &kind)
{
    if (kind.isEmpty())
        return;
    erase(kind);
    showNewest();
}

void TNoticeBar::erase(const QString &kind)
{
    std::erase_if(m_held, [&](const Notice &n) { return n.kind == kind; });
}

void TNoticeBar::showNewest()
{
    if (m_held.empty()) {
        m_shown = 0;
        hide();
        clearActions();
        return;
    }
    const Notice &notice = m_held.back();
    if (m_shown == notice.id && !isHidden())
        return;
    clearActions();
    m_shown = notice.id;
    m_text->SetNoticeText(notice.text);
    for (qsizetype i = 0; i < notice.actions.size(); ++i) {
        auto *button = new QPushButton(notice.actions.at(i).Text, this);
        button->setObjectName(QStringLiteral("noticeAction%1").arg(i));
        // The notice goes first, so that the action may show the next one;
        // an older one comes back only if it shows none.
        connect(button, &QPushButton::clicked, this,
                [this, id = notice.id, run = notice.actions.at(i).Run] {
                    std::erase_if(m_held, [id](const Notice &n) { return n.id == id; });
                    m_shown = 0;
                    hide();
                    clearActions();
                    if (run)
                        run();
                    showNewest();
                });
        m_buttons->addWidget(button, 0, Qt::AlignTop);
        button->show();
        m_actions.append(button);
    }
    show();
    updateGeometry();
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
