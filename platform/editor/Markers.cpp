// SPDX-License-Identifier: MIT
#include "Markers.h"

#include "gbk.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>

#include <cmath>
#include <optional>

namespace {

// Marks a layout's format range as a box's, and holds its digits.
constexpr int LabelProperty = QTextFormat::UserProperty + 0x534;

bool isPrivateUse(char32_t c)
{
    // The private-use area of the BMP, and planes 15 and 16.
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0x10FFFD);
}

// `i` must lie within `text`. Half a surrogate pair on its own comes back as its own value, one
// unit long.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype &units)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    units = 1;
    return c.unicode();
}

} // namespace

QString Markers::label(char32_t c)
{
    // The order matters: lone bytes and user-defined codes are private-use characters too, and
    // would otherwise be labelled by their code points.
    if (!isPrivateUse(c))
        return {};
    if (const int byte = gbk::loneByte(c); byte >= 0)
        return QString::number(byte, 16).toUpper();
    if (const unsigned code = gbk::privateUseCode(c))
        return QString::number(code, 16).toUpper();
    return QString::number(uint(c), 16).toUpper();
}

char32_t Markers::standardCharacter(char32_t c)
{
    const unsigned code = gbk::privateUseCode(c);
    return code ? gbk::standardCharacter(code) : 0;
}

QString Markers::explain(char32_t c)
{
    // toUpper() runs over the whole sentence but changes just the hexadecimal digits, as Chinese
    // has no case.
    if (const int byte = gbk::loneByte(c); byte >= 0)
        return QStringLiteral("字节 %1：不是 GBK 编码的文字。保存时按原样写回这个字节。")
                .arg(byte, 2, 16, QLatin1Char('0'))
                .toUpper();
    if (const unsigned code = gbk::privateUseCode(c)) {
        const QString bytes = QString::number(code, 16).toUpper();
        const char32_t standard = gbk::standardCharacter(code);
        if (standard)
            return QStringLiteral("GBK 代码 %1：GBK 的用户自定义区，各字体画法不一。"
                                  "GB18030 中这是“%2”（U+%3）。保存时仍写回 %1。")
                    .arg(bytes, QString::fromUcs4(&standard, 1),
                         QString::number(uint(standard), 16).toUpper());
        return QStringLiteral("GBK 代码 %1：GBK 的用户自定义区，没有标准的字。保存时仍写回 %1。")
                .arg(bytes);
    }
    const QString digits = boxFor(c);
    if (digits.isEmpty())
        return {};
    // Lone bytes and GBK codes have returned above, so a label here means some other private-use
    // character; without one, the box is there because no face draws it.
    if (!label(c).isEmpty())
        return QStringLiteral("U+%1：私用区的字符，没有标准的字。").arg(digits);
    return QStringLiteral("U+%1：没有字体能显示这个字符。").arg(digits);
}

// Must run before mark() or drawable(), which index `m_drawn` without checking that it has been
// filled.
void Markers::setFont(const QFont &font)
{
    m_font = font;
    const qreal line = QFontMetricsF(font).height();
    m_digits = QFont(QStringLiteral("DejaVu Sans Mono"));
    m_digits.setStyleHint(QFont::Monospace);
    // Six tenths of the line's height, but at least 6 pixels: a line of 20 gives 12, one of 8
    // would give 5 and gets 6.
    m_digits.setPixelSize(qMax(6, int(std::lround(line * 0.6))));
    m_digitWidth = QFontMetricsF(m_digits).horizontalAdvance(u'0');
    // 1024 words of 64 bits, one bit for each BMP character. What is drawable depends on the font,
    // so the answers for the old one are dropped.
    m_drawn.assign(0x10000 / 64, 0);
    m_drawnBeyond.clear();
}

bool Markers::drawable(char32_t c)
{
    if (c < 0x10000) {
        // U+4E2D is bit 45 of word 312. A clear bit means not known to be drawn, so a BMP
        // character without a glyph is looked up again each time.
        quint64 &word = m_drawn[c / 64];
        const quint64 bit = quint64(1) << (c % 64);
        if (word & bit)
            return true;
        // Characters Qt draws as nothing, or joined to others, are never boxed.
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Space || category == QChar::Mark_NonSpacing
            || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing
            || category == QChar::Other_Surrogate || QFontMetricsF(m_font).inFontUcs4(uint(c))) {
            word |= bit;
            return true;
        }
        return false;
    }
    auto known = m_drawnBeyond.constFind(c);
    if (known == m_drawnBeyond.cend()) {
        const QChar::Category category = QChar::category(c);
        const bool drawn = category == QChar::Other_Format || category == QChar::Mark_NonSpacing
                || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing
                || QFontMetricsF(m_font).inFontUcs4(uint(c));
        // Outside the BMP both answers are kept, the refusals too, until the next setFont().
        known = m_drawnBeyond.insert(c, drawn);
    }
    return *known;
}

QString Markers::boxFor(char32_t c)
{
    QString digits = label(c);
    // A private-use character has a label and so never reaches drawable(). Its bit stays clear,
    // which is why mark() cannot skip it by the bit test.
    if (digits.isEmpty() && !drawable(c))
        digits = QString::number(uint(c), 16).toUpper();
    return digits;
}

qreal Markers::width(const QString &label) const
{
    // Six pixels for the frame and the space within it: four digits of 7.2 make 34.8, rounded up
    // to 35.
    return std::ceil(label.size() * m_digitWidth + 6);
}

bool Markers::mark(const QTextBlock &block)
{
    QTextLayout *layout = block.layout();
    // An input method's composition owns the layout's formats meanwhile; the
    // boxes come back when it ends.
    if (!layout || !layout->preeditAreaText().isEmpty())
        return false;
    const QString text = block.text();
    QList<QTextLayout::FormatRange> ranges;
    QFont glyphs = m_font;
    // The character's own glyph, from the editing area's face alone, is what
    // the box covers; another face could make the line taller.
    glyphs.setStyleStrategy(QFont::StyleStrategy(glyphs.styleStrategy() | QFont::NoFontMerging));
    // Measured when the first box turns up, so that a line without boxes costs no font metrics.
    std::optional<QFontMetricsF> metrics;
    // Every unit of every changed line meets this loop: ASCII and the
    // characters met before cost a compare or a bit each.
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = units[i];
        if (u < 0x80)
            continue;
        // Surrogates are kept from the bit test: drawable() sets the bit of one standing alone,
        // and that must not hide a pair that starts with the same unit.
        if ((u < 0xD800 || u > 0xDFFF) && (m_drawn[u / 64] >> (u % 64) & 1))
            continue;
        qsizetype n = 1;
        const char32_t c = codePointAt(text, i, n);
        const QString digits = boxFor(c);
        if (!digits.isEmpty()) {
            if (!metrics)
                metrics.emplace(glyphs);
            QTextCharFormat format;
            format.setFontStyleStrategy(glyphs.styleStrategy());
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            // The spacing makes up the difference between glyph and box: a glyph of 14 in a box of
            // 35 gets 21 more. It is negative where the glyph is the wider one.
            format.setFontLetterSpacing(width(digits) - metrics->horizontalAdvance(text.mid(i, n)));
            // The glyph is there for its advance alone; paint() draws the digits.
            format.setForeground(Qt::transparent);
            format.setProperty(LabelProperty, digits);
            ranges.append({int(i), int(n), format});
        }
        // Steps over the low half of a pair, which the loop would otherwise take for a character
        // of its own.
        i += n - 1;
    }
    // Equal formats need no new layout. When the last box of a line is deleted, `ranges` is empty
    // and differs, so the old widths are cleared.
    if (ranges == layout->formats())
        return false;
    layout->setFormats(ranges);
    return true;
}

void Markers::paint(QPainter *painter, const QTextBlock &block, const QPointF &offset,
                    int selectionStart, int selectionEnd, const QColor &text,
                    const QColor &background, const QColor &highlightedText,
                    const QColor &highlight) const
{
    const QTextLayout *layout = block.layout();
    const QList<QTextLayout::FormatRange> ranges = layout->formats();
    if (ranges.isEmpty())
        return;
    painter->save();
    painter->setFont(m_digits);
    const QFontMetricsF digits(m_digits);
    for (const QTextLayout::FormatRange &range : ranges) {
        // The digits were stored by mark(), so they match the width the layout gave them. Formats
        // without them are not boxes.
        const QString label = range.format.property(LabelProperty).toString();
        if (label.isEmpty())
            continue;
        const QTextLine line = layout->lineForTextPosition(range.start);
        if (!line.isValid())
            continue;
        const qreal x1 = line.cursorToX(range.start);
        const qreal x2 = line.cursorToX(range.start + range.length);
        // In text running right to left the second edge lies left of the first, hence the smaller
        // one and the absolute width.
        const QRectF cell(offset.x() + qMin(x1, x2), offset.y() + line.y(), qAbs(x2 - x1),
                          line.height());
        const int position = block.position() + range.start;
        // The end is not part of the selection, so equal ends select no box.
        const bool selected = position >= selectionStart && position < selectionEnd;
        // The caret at the box's left edge stays in sight.
        painter->fillRect(cell.adjusted(1, 0, 0, 0), selected ? highlight : background);
        const QColor ink = selected ? highlightedText : text;
        // Digits have no descent: the box holds their height and a pixel
        // above and below, centred in the line.
        const qreal digitHeight = digits.capHeight();
        // Capital height stands for the digits' height: 8.7 rounds up to 9 and makes a box of 13,
        // unless the line is too low for it.
        const qreal boxHeight = qMin(cell.height() - 1, std::ceil(digitHeight) + 4);
        // The half pixels put the one-pixel pen on whole pixels, keeping the frame sharp.
        const QRectF box(std::round(cell.left()) + 1.5,
                         std::round(cell.center().y() - boxHeight / 2) + 0.5,
                         std::round(cell.width()) - 3, boxHeight - 1);
        painter->setPen(QPen(ink, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(box);
        const qreal w = digits.horizontalAdvance(label);
        // drawText() takes the baseline: half the digits' height below the centre puts their
        // middle on it.
        painter->drawText(QPointF(box.center().x() - w / 2, box.center().y() + digitHeight / 2),
                          label);
    }
    painter->restore();
}
