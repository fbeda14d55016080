// SPDX-License-Identifier: MIT
#include "NoticeText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Lays out, paints and lets the user select a notice's text. SetNoticeText() has readMarks() split
// the marked text into plain text and a table of permitted breaks, and layOut() turns both into
// one QTextLayout per line. The lines are cached for a single width, so painting, hit testing and
// the line queries call layOut() with the current width before they read them. The selection is a
// pair of offsets into the plain text, so it does not depend on how the lines wrap.
constexpr QChar PhraseMark = QChar(0x200B);
constexpr QChar PathStart = QChar(0x2068);
constexpr QChar PathEnd = QChar(0x2069);

// Punctuation that ends a phrase or closes: a line may end after it, and
// never start with it.
bool closes(QChar c)
{
    return QStringView(u"，。；：、！？）」』”’》〉】〕…,.;:!?)]}").contains(c);
}

// Punctuation that opens: a line may start with it, and never end with it.
bool opens(QChar c)
{
    return QStringView(u"（「『“‘《〈【〔([{").contains(c);
}

// Only the plain space and the ideographic space count; a newline does not, as layOut() splits the
// text there by itself.
bool isSpace(QChar c)
{
    return c == u' ' || c == QChar(0x3000);
}

// `breakBefore` has one entry per UTF-16 unit of `plain`; entry i tells whether a line may start
// at i.
struct Marked
{
    QString plain;
    std::vector<bool> breakBefore;
};

// Works in two passes: the first drops the marks and notes for each kept character whether it lies
// in a path and whether a phrase mark came before it; the second decides each break from the two
// characters around it.
Marked readMarks(const QString &text)
{
    Marked marked;
    marked.plain.reserve(text.size());
    std::vector<bool> inPath;
    std::vector<bool> phraseBefore;
    bool path = false;
    bool phrase = false;
    for (const QChar c : text) {
        // A mark counts only where it makes sense: a second start mark or a phrase mark inside a
        // path, or an end mark outside one, is kept as an ordinary character.
        if (!path && c == PathStart) {
            path = true;
        } else if (path && c == PathEnd) {
            path = false;
        } else if (!path && c == PhraseMark) {
            // Stays pending until the next kept character, so a phrase mark just before a path
            // applies to the path's first character.
            phrase = true;
        } else {
            marked.plain.append(c);
            inPath.push_back(path);
            phraseBefore.push_back(phrase);
            phrase = false;
        }
    }
    const QString &plain = marked.plain;
    marked.breakBefore.assign(std::size_t(plain.size()), false);
    // Position 0 stays false, since there is no character before it to break after.
    for (qsizetype i = 1; i < plain.size(); ++i) {
        const QChar before = plain.at(i - 1), after = plain.at(i);
        bool allowed = false;
        // Within a path only the slash counts: "/a b/c" may break before "a" and before "c", but
        // not at its space. At a path's edges the ordinary rules below hold.
        if (inPath[std::size_t(i - 1)] && inPath[std::size_t(i)])
            allowed = before == u'/';
        else if (before == u'\n' || after == u'\n' || closes(after) || opens(before)
                 || isSpace(after) || after.isLowSurrogate())
            allowed = false;
        else
            allowed = phraseBefore[std::size_t(i)] || isSpace(before) || closes(before)
                    || before == u'/' || opens(after);
        // The prohibitions were tested before the permissions, so "。）" stays together although "。"
        // alone would allow a break, and a phrase mark cannot push closing punctuation to a line's
        // start. The low surrogate test keeps a pair whole.
        marked.breakBefore[std::size_t(i)] = allowed;
    }
    return marked;
}

} // namespace

TNoticeText::TNoticeText(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // A click gives the focus that the copy and select-all keys need, while Tab passes the label
    // by.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Defined here because the header only declares QTextLayout, and destroying the lines needs the
// complete type.
TNoticeText::~TNoticeText() = default;

void TNoticeText::SetNoticeText(const QString &text)
{
    Marked marked = readMarks(text);
    m_plain = std::move(marked.plain);
    m_breakBefore = std::move(marked.breakBefore);
    // Old offsets could lie past the end of the new text.
    m_anchor = m_caret = 0;
    // layOut() compares widths only, so without this the old lines would stay at an unchanged
    // width.
    m_laidOutWidth = -1;
    // The label's own text is what screen readers read.
    setText(m_plain);
    updateGeometry();
    update();
}

void TNoticeText::changeEvent(QEvent *event)
{
    // The cached lines were measured with the old font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_laidOutWidth = -1;
    QLabel::changeEvent(event);
}

// Each line takes the most that fits up to a place it may break: the
// widths come from the line laid out on one line, so that the lines
// show what was measured.
void TNoticeText::layOut(int width) const
{
    // The margins can leave nothing or less; clamping to 1 also keeps a real width from ever
    // equaling the -1 that marks the lines stale.
    width = std::max(width, 1);
    if (width == m_laidOutWidth)
        return;
    m_laidOutWidth = width;
    m_lines.clear();
    const QFont font = this->font();
    const qreal leading = QFontMetricsF(font).leading();
    qreal y = 0;
    qsizetype start = 0;
    // The "<=" gives an empty text, or the end of a text that closes with a newline, a line of its
    // own: "a\n" yields "a" and "".
    while (start <= m_plain.size()) {
        qsizetype end = m_plain.indexOf(u'\n', start);
        if (end < 0)
            end = m_plain.size();
        const QString text = m_plain.mid(start, end - start);
        const int n = int(text.size());

        QTextLayout measure(text, font, const_cast<TNoticeText *>(this));
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        measure.setTextOption(option);
        measure.beginLayout();
        QTextLine whole = measure.createLine();
        if (whole.isValid())
            whole.setNumColumns(n);
        measure.endLayout();
        auto x = [&](int i) { return whole.isValid() ? whole.cursorToX(i) : 0.0; };
        // The width of [from, to), spaces at its end left hanging.
        auto span = [&](int from, int to) {
            // So a space that would cross the right edge does not push the word before it to the
            // next line.
            while (to > from && isSpace(text.at(to - 1)))
                --to;
            return x(to) - x(from);
        };
        // `i` counts from the paragraph's start, the table from the text's. The end is tested
        // first, because for the last paragraph it lies one past the table.
        auto mayBreak = [&](int i) { return i == n || m_breakBefore[std::size_t(start + i)]; };

        std::vector<int> columns;
        // Takes the last break that fits. With breaks at 4, 9 and 15, spans of 40, 90 and 150 and
        // a width of 100, `to` becomes 4, then 9, and the search stops at 15; the next line starts
        // at 9.
        for (int from = 0; from < n;) {
            int to = -1;
            for (int i = from + 1; i <= n; ++i) {
                if (!mayBreak(i))
                    continue;
                if (span(from, i) > width && to > 0)
                    break;
                if (span(from, i) <= width)
                    to = i;
            }
            if (to < 0) {
                // No place to break fits: as much as fits, at least one character.
                to = from + 1;
                // Only valid cursor positions are tried, so a surrogate pair or a combined
                // character is not cut in two.
                for (int i = from + 1; i <= n; ++i) {
                    if (!measure.isValidCursorPosition(i))
                        continue;
                    if (span(from, i) > width)
                        break;
                    to = i;
                }
                // Reached with an invalid position when not even the first whole character fits;
                // it is then taken entire. As `to` is past `from` in every case, the outer loop
                // moves on.
                while (to < n && !measure.isValidCursorPosition(to))
                    ++to;
            }
            columns.push_back(to - from);
            from = to;
        }

        // A layout of each line's own characters: Qt's line of a given
        // number of columns may take one more.
        for (std::size_t i = 0, from = 0; i < std::max<std::size_t>(columns.size(), 1); ++i) {
            // An empty paragraph still makes one line of no characters, which keeps its height in
            // the text.
            const int count = columns.empty() ? 0 : columns[i];
            Line line {int(start + from),
                       std::make_unique<QTextLayout>(text.mid(qsizetype(from), count), font,
                                                     const_cast<TNoticeText *>(this))};
            line.layout->setTextOption(option);
            line.layout->beginLayout();
            QTextLine laid = line.layout->createLine();
            if (laid.isValid()) {
                laid.setNumColumns(count);
                laid.setPosition(QPointF(0, y));
                y += laid.height() + leading;
            }
            line.layout->endLayout();
            m_lines.push_back(std::move(line));
            from += std::size_t(count);
        }
        // Steps over the newline, which belongs to no line.
        start = end + 1;
    }
    // Leading belongs between lines, so the last one is taken off: two lines of 16 with a leading
    // of 1.5 reach 35, less 1.5 is 33.5, rounded up to 34.
    m_height = int(std::ceil(y - leading));
}

// Leaves the cached lines laid out for the width asked about, which need not be the label's own;
// this is why each reader of the lines calls layOut() again.
int TNoticeText::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    layOut(width - margins.left() - margins.right());
    return m_height + margins.top() + margins.bottom();
}

QSize TNoticeText::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The text on a single line, but no wider than 40 average characters. The extra pixel covers
    // the rounding of the integer advance against the fractional widths layOut() compares.
    const int width =
            std::min(metrics.horizontalAdvance(m_plain) + 1, 40 * metrics.averageCharWidth());
    return {width, heightForWidth(width)};
}

// One line high whatever the text needs, so a layout may squeeze the label below its full height.
QSize TNoticeText::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = 8 * metrics.averageCharWidth();
    return {width, metrics.height()};
}

QStringList TNoticeText::Lines() const
{
    layOut(contentsRect().width());
    QStringList lines;
    for (const Line &line : m_lines)
        lines.append(line.layout->text());
    return lines;
}

qreal TNoticeText::LinesWidth() const
{
    layOut(contentsRect().width());
    qreal widest = 0;
    for (const Line &line : m_lines) {
        // lineAt(0) needs a line to exist.
        if (line.layout->lineCount() == 0)
            continue;
        // A space that ends a line hangs past it.
        const QString &text = line.layout->text();
        int end = int(text.size());
        while (end > 0 && isSpace(text.at(end - 1)))
            --end;
        widest = std::max(widest, line.layout->lineAt(0).cursorToX(end));
    }
    return widest;
}

QPointF TNoticeText::origin() const
{
    const QRect area = contentsRect();
    return {qreal(area.left()), area.top() + (area.height() - m_height) / 2.0};
}

void TNoticeText::paintEvent(QPaintEvent *)
{
    layOut(contentsRect().width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const int from = std::min(m_anchor, m_caret), to = std::max(m_anchor, m_caret);
    for (const Line &line : m_lines) {
        QList<QTextLayout::FormatRange> selections;
        // Cuts the selection to this line's own offsets: a selection from 5 to 12 on a line that
        // starts at 8 and holds 6 characters gives 0 to 4. A line outside the selection ends up
        // with `end` not above `start`.
        const int start = std::max(from - line.start, 0);
        const int end = std::min(to - line.start, int(line.layout->text().size()));
        if (end > start) {
            QTextLayout::FormatRange range;
            range.start = start;
            range.length = end - start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selections.append(range);
        }
        line.layout->draw(&painter, origin(), selections);
    }
}

// Returns an offset into m_plain. A point above the lines falls on the first, one below them on
// the last, since `position` keeps the value of the last line tried.
int TNoticeText::positionAt(const QPoint &point) const
{
    layOut(contentsRect().width());
    const QPointF at = QPointF(point) - origin();
    int position = 0;
    for (const Line &line : m_lines) {
        if (line.layout->lineCount() == 0)
            continue;
        const QTextLine laid = line.layout->lineAt(0);
        position = line.start + laid.xToCursor(at.x());
        if (at.y() < laid.rect().bottom())
            break;
    }
    return position;
}

void TNoticeText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    m_caret = positionAt(event->position().toPoint());
    // With Shift the anchor stays, so the click extends the selection.
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_caret;
    update();
}

void TNoticeText::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Only the caret follows the drag and it may pass before the anchor, hence the min and max
    // wherever the selection is read.
    m_caret = positionAt(event->position().toPoint());
    update();
}

// A double click takes the phrase between the places a line may break.
void TNoticeText::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_plain.isEmpty())
        return;
    const int at = positionAt(event->position().toPoint());
    // A click past the last character gives the text's size, which is no character, so it is
    // pulled back by one. In "文件已改。重新打开" a click at 6 grows to 5 and 9, selecting "重新打开".
    int from = std::min(at, int(m_plain.size()) - 1), to = from + 1;
    // Newlines are tested separately because, outside a path, the table allows no break beside
    // them.
    while (from > 0 && !m_breakBefore[std::size_t(from)] && m_plain.at(from - 1) != u'\n')
        --from;
    while (to < m_plain.size() && !m_breakBefore[std::size_t(to)] && m_plain.at(to) != u'\n')
        ++to;
    m_anchor = from;
    m_caret = to;
    update();
}

void TNoticeText::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        m_anchor = 0;
        m_caret = int(m_plain.size());
        update();
    } else {
        QLabel::keyPressEvent(event);
    }
}

void TNoticeText::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copying = menu.addAction(QStringLiteral("复制(&C)"), this, [this] { copy(); });
    // Nothing is selected while the two ends are equal.
    copying->setEnabled(m_anchor != m_caret);
    menu.addAction(QStringLiteral("全选(&A)"), this, [this] {
        m_anchor = 0;
        m_caret = int(m_plain.size());
        update();
    });
    menu.exec(event->globalPos());
}

// Copies from the plain text, so wrapped lines come out joined and only the text's own newlines
// remain. An empty selection leaves the clipboard as it was.
void TNoticeText::copy() const
{
    const int from = std::min(m_anchor, m_caret), to = std::max(m_anchor, m_caret);
    if (to > from)
        QApplication::clipboard()->setText(m_plain.mid(from, to - from));
}
