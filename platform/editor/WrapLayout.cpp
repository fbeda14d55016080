// SPDX-License-Identifier: MIT
#include "WrapLayout.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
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

WrapLayout::WrapLayout(QTextDocument *document, QWidget *view)
    : QPlainTextDocumentLayout(document), m_view(view)
{
}

bool WrapLayout::takesOver(const QTextBlock &block) const
{
    return block.isValid() && block.isVisible() && block.length() >= LongBlockLength
            && m_view && m_view->width() > 0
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

void WrapLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // A change inside one long line, as Qt's layout handles it; any other
    // change goes to Qt's layout whole.
    QTextDocument *doc = document();
    const int blocks = doc->blockCount();
    const QTextBlock block = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(qMax(0, from + charsRemoved + charsAdded - 1));
    if (blocks != m_blockCount || block != last || !takesOver(block)) {
        m_blockCount = blocks;
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    const qreal oldHeight = blockBoundingRect(block).height();
    if (!foretellOverflow(block, oldHeight))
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
    return m_view->width() - 2 * doc->documentMargin() - extraMargin;
}

bool WrapLayout::foretellOverflow(const QTextBlock &block, qreal oldHeight)
{
    QTextLayout *layout = block.layout();
    if (oldHeight > m_view->height() || layout->lineCount() == 0
        || layout->lineAt(0).height() < 1)
        return false;
    const int screenful = int(std::ceil(m_view->height() / layout->lineAt(0).height())) + 1;
    WordWidths widths(document()->defaultFont(), lineWidth(block));
    if (!widths.fills(laidOutText(block), screenful))
        return false;
    // The editor reads the line's height from the lines it had and its line
    // count from the block. It shows its scroll bar through a queued call;
    // that call, to the editor the viewport is in, is made now, and the new
    // width lays the line out, here.
    const int layouts = m_layouts;
    QTextBlock(block).setLineCount(screenful);
    emit documentSizeChanged(documentSize());
    if (QWidget *editor = m_view->parentWidget())
        QCoreApplication::sendPostedEvents(editor, QEvent::MetaCall);
    return m_layouts != layouts && layout->lineCount() > 0;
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
    ++m_layouts;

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
        start = line.textStart() + line.textLength();
    }
    layout->endLayout();
    layout->setTextOption(option);

    const int lines = doc->lineCount();
    QTextBlock(block).setLineCount(layout->lineCount());
    if (doc->lineCount() != lines)
        emit documentSizeChanged(documentSize());
}
