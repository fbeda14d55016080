// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <vector>

class QPainter;
class QTextBlock;

// What the editing area cannot show as a character is drawn as a small
// framed box of hexadecimal digits in its place: a byte that is not GBK
// (U+F780-U+F7FF) as that byte ("81"), a user-defined GBK code that code
// page 936 reads as a private-use character as its two bytes ("A2E3"), and
// any other private-use character as its code point. A private-use glyph
// belongs to whichever face happens to have one, and says nothing of the
// text. A character that no face draws is a box of its code point too, as
// other editors draw it, rather than the face's empty box. The character itself stays in the text:
// it is selected, deleted, found and copied as one.
//
// The box takes the place of the character's glyph: the block's layout gives
// the character the box's width (the glyph is drawn from the editing area's
// own face only, so the line is as high as the others), and the box is
// painted over it.
class Markers
{
public:
    // The digits the box of `c` shows, or empty when `c` is drawn as a
    // character (or as no face draws it, which label() does not know).
    static QString label(char32_t c);
    // The character GB18030 names for the box of `c` (the euro sign for A2E3),
    // or 0.
    static char32_t standardCharacter(char32_t c);
    // What the box of `c` stands for, in Chinese, for its tooltip; empty
    // when `c` has no box.
    QString explain(char32_t c);

    // Measures the boxes for text in `font`.
    void setFont(const QFont &font);

    // Gives the boxes in `block` their width in its layout; true when that
    // changed what the layout holds (it must be laid out again).
    bool mark(const QTextBlock &block);
    // Paints the boxes of `block`, whose layout is at `offset`; those in
    // [selectionStart, selectionEnd) of the document as selected.
    void paint(QPainter *painter, const QTextBlock &block, const QPointF &offset,
               int selectionStart, int selectionEnd, const QColor &text, const QColor &background,
               const QColor &highlightedText, const QColor &highlight) const;

private:
    qreal width(const QString &label) const;
    // The digits of the box for `c` in the text, where it has one.
    QString boxFor(char32_t c);
    // Whether some face, the editing area's or one falling back for it,
    // has a glyph for `c`; asked of the faces once for each character.
    bool drawable(char32_t c);

    QFont m_font;
    QFont m_digits;
    qreal m_digitWidth = 0;
    // The characters of the BMP known to be drawn, a bit each, and the
    // answers for those outside it.
    std::vector<quint64> m_drawn;
    QHash<char32_t, bool> m_drawnBeyond;
};
