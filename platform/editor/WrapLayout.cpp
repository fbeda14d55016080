// SPDX-License-Identifier: MIT
#include "WrapLayout.h"

#include <QFontMetricsF>
#include <QHash>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Characters that a line may break beside, or that Qt breaks beside in
// Korean: a word never runs across them.
bool endsWords(QChar c)
{
    // Chinese first: it is what long lines are mostly made of.
    const char16_t u = c.unicode();
    return (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF)
            || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0x1100 && u <= 0x11FF)
            || (u >= 0x3130 && u <= 0x318F) || c.isSpace();
}

// Whether `text` may hold a word of `length` units or more. Chinese text has
// a place to break beside every character, so most long lines have none.
bool mayHaveWordOf(const QString &text, int length)
{
    int run = 0;
    for (const QChar c : text) {
        run = endsWords(c) ? 0 : run + 1;
        if (run >= length)
            return true;
    }
    return false;
}

// Tells whether text is wider than a line, or than some lines. It adds up
// the advances of the characters, each measured once; only a word that
// comes to about the width of the line is measured whole, as Qt may set its
// letters closer.
class WordWidths
{
public:
    WordWidths(const QFont &font, qreal line) : m_metrics(font), m_line(line) { }

    bool tooWide(QStringView word)
    {
        return fills(word, 1) || m_metrics.horizontalAdvance(word.toString()) > m_line + 1;
    }

    // Whether `text` is sure to fill more than `lines` lines: its advances
    // add up to more than a line and a quarter for each, which kerning
    // never takes back.
    bool fills(QStringView text, int lines)
    {
        const qreal clearly = lines * (m_line * 1.25 + 16);
        qreal sum = 0;
        for (qsizetype i = 0; i < text.size() && sum <= clearly;) {
            const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            sum += advance(text.sliced(i, n));
            i += n;
        }
        return sum > clearly;
    }

private:
    qreal advance(QStringView character)
    {
        const char32_t key = character.size() == 2
                ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                : character.at(0).unicode();
        auto known = m_advances.constFind(key);
        if (known == m_advances.cend())
            known = m_advances.insert(key, m_metrics.horizontalAdvance(character.toString()));
        return *known;
    }

    QFontMetricsF m_metrics;
    qreal m_line;
    QHash<char32_t, qreal> m_advances;
};

// The text the block's layout holds: its own, and an input method's
// composition at the caret, which the screen lines break like the rest.
QString laidOutText(const QTextBlock &block)
{
    QString text = block.text();
    const QTextLayout *layout = block.layout();
    const int at = layout->preeditAreaPosition();
    if (at >= 0 && !layout->preeditAreaText().isEmpty())
        text.insert(qMin(at, int(text.size())), layout->preeditAreaText());
    return text;
}

} // namespace

WrapLayout::WrapLayout(QTextDocument *document) : QPlainTextDocumentLayout(document) { }

qreal WrapLayout::textWidth() const
{
    // What the editor set, read the one public way: the frame is as wide as
    // the text width, or as the widest line Qt laid out where one is wider,
    // which only a character wider than the whole line makes.
    return QPlainTextDocumentLayout::frameBoundingRect(nullptr).width();
}

bool WrapLayout::takesOver(const QTextBlock &block) const
{
    return block.isValid() && block.isVisible() && isLong(block) && textWidth() > 0
            && document()->defaultTextOption().wrapMode()
            == QTextOption::WrapAtWordBoundaryOrAnywhere;
}

QRectF WrapLayout::blockBoundingRect(const QTextBlock &block) const
{
    // Qt lays a line out when it is first asked for its size after a change
    // of width or of many lines; a long line is laid out here instead.
    if (takesOver(block) && block.layout()->lineCount() == 0)
        const_cast<WrapLayout *>(this)->layoutLongBlock(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

QSizeF WrapLayout::documentSize() const
{
    const QSizeF size = QPlainTextDocumentLayout::documentSize();
    if (m_measuredIn != textWidth())
        return size;
    return {qMax(size.width(), m_maximumWidth), size.height()};
}

void WrapLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // A change inside one long line, as Qt's layout handles it; any other
    // change goes to Qt's layout whole. The editor holds back updates only
    // while it removes a whole line, which is not such a change.
    QTextDocument *doc = document();
    const int blocks = doc->blockCount();
    const QTextBlock block = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1));
    if (blocks != m_blockCount || block != last || !takesOver(block)) {
        if (blocks != m_blockCount && m_maximumWidthBlock >= 0) {
            const int changeEnd = last.isValid() ? last.blockNumber() : blocks - 1;
            if (m_maximumWidthBlock > changeEnd - (blocks - m_blockCount))
                m_maximumWidthBlock += blocks - m_blockCount;
        }
        m_blockCount = blocks;
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    const qreal oldHeight = blockBoundingRect(block).height();
    layoutLongBlock(block);
    if (blockBoundingRect(block).height() == oldHeight)
        emit updateBlock(block);
    else
        emit update(QRectF(0., -doc->documentMargin(), 1000000000., 1000000000.));
}

qreal WrapLayout::lineWidth(const QTextBlock &block) const
{
    const QTextDocument *doc = document();
    qreal extraMargin = 0;
    if (doc->defaultTextOption().flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        extraMargin = QFontMetrics(block.charFormat().font()).horizontalAdvance(QChar(0x21B5));
    return textWidth() - 2 * doc->documentMargin() - extraMargin;
}

void WrapLayout::tellSize()
{
    // The editor answers a new size by reading the sizes of the lines, which
    // lays out those not laid out yet; Qt's layout keeps quiet meanwhile.
    if (m_tellingSize)
        return;
    const QScopedValueRollback telling(m_tellingSize, true);
    emit documentSizeChanged(documentSize());
}

std::vector<int> WrapLayout::wordEnds(const QString &text)
{
    // Qt ends a word at a line break opportunity and at a space; so does
    // this, and beside the characters of endsWords() too. Ending one too
    // early only makes a word seem shorter than it is, which is safe.
    std::vector<int> ends;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (int position = 1; position < text.size(); ++position) {
        breaks.setPosition(position);
        if (endsWords(text.at(position)) || endsWords(text.at(position - 1))
            || breaks.isAtBoundary())
            ends.push_back(position);
    }
    ends.push_back(int(text.size()));
    return ends;
}

void WrapLayout::layoutLongBlock(const QTextBlock &block)
{
    // The steps of Qt's plain-text layout of one line, but for the choice of
    // where each screen line may break.
    QTextDocument *doc = document();
    const qreal margin = doc->documentMargin();
    const QTextOption option = doc->defaultTextOption();
    QTextOption anywhere = option;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);
    QTextLayout *layout = block.layout();
    layout->setTextOption(option);
    const qreal available = lineWidth(block);

    const QString text = laidOutText(block);
    const bool longWords = mayHaveWordOf(text, LongWordLength);
    const std::vector<int> ends = longWords ? wordEnds(text) : std::vector<int>();

    WordWidths widths(doc->defaultFont(), available);
    auto tooWide = [&](int start) {
        const int end = *std::upper_bound(ends.begin(), ends.end(), start);
        return end - start >= LongWordLength && !text.at(start).isSpace()
                && widths.tooWide(QStringView(text).sliced(start, end - start));
    };

    layout->beginLayout();
    qreal height = 0;
    qreal widest = 0;
    int start = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        const bool breakAnywhere = longWords && start < text.size() && tooWide(start);
        layout->setTextOption(breakAnywhere ? anywhere : option);
        line.setLeadingIncluded(true);
        line.setLineWidth(available);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0)
            height += std::ceil(line.leading());
        widest = qMax(widest, line.naturalTextWidth() + 2 * margin);
        start = line.textStart() + line.textLength();
    }
    layout->endLayout();
    layout->setTextOption(option);

    const QSizeF oldSize = documentSize();
    QTextBlock(block).setLineCount(layout->lineCount());
    const qreal width = textWidth();
    if (m_measuredIn != width) {
        m_measuredIn = width;
        m_maximumWidth = 0;
        m_maximumWidthBlock = -1;
    }
    if (widest > m_maximumWidth) {
        m_maximumWidth = widest;
        m_maximumWidthBlock = block.blockNumber();
    } else if (block.blockNumber() == m_maximumWidthBlock && widest < m_maximumWidth) {
        // The widest line narrowed: the widest of the others laid out here.
        m_maximumWidth = widest;
        for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
            if (!isLong(b))
                continue;
            const QTextLayout *other = b.layout();
            for (int i = 0; i < other->lineCount(); ++i) {
                const qreal lineWidth = other->lineAt(i).naturalTextWidth() + 2 * margin;
                if (lineWidth > m_maximumWidth) {
                    m_maximumWidth = lineWidth;
                    m_maximumWidthBlock = b.blockNumber();
                }
            }
        }
    }
    if (documentSize() != oldSize)
        tellSize();
}
