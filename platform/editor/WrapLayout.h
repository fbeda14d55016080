// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextDocumentLayout>
#include <QTextBlock>

#include <vector>

// The plain-text layout, with one cost taken out of long lines.
//
// Wrapping at word boundaries, Qt measures each screen line's last word to
// its end before it knows that the word does not fit and breaks it anywhere
// instead. A word as long as the line allows (a row of dashes, a pasted
// link) is measured again for every screen line it covers, so that laying
// out one 65,536-unit line of it takes a tenth of a second, after every key.
//
// This layout lays a long line out itself, one screen line at a time as Qt
// does, but when a screen line starts inside a word that it can tell is too
// wide for it, it asks for that screen line to be broken anywhere at once.
// That is the same line Qt makes after its measuring, so the lines are the
// same; only the time differs. Everything else is Qt's own layout.
class WrapLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    explicit WrapLayout(QTextDocument *document);

    // Whether `block` is a long line: one that this layout lays out itself,
    // and that the editing area keeps the shaped glyphs of.
    static bool isLong(const QTextBlock &block) { return block.length() > LongBlockLength; }

    QRectF blockBoundingRect(const QTextBlock &block) const override;
    QSizeF documentSize() const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    static constexpr int LongBlockLength = 1024;
    // Words at least this long are checked against the width of the line.
    static constexpr int LongWordLength = 256;

    // Whether `block` is laid out here: a long line, wrapped at word
    // boundaries (and anywhere in words too wide), in a known width.
    bool takesOver(const QTextBlock &block) const;
    void layoutLongBlock(const QTextBlock &block);
    // The width Qt's layout lays lines out in, which the editor sets.
    qreal textWidth() const;
    // The width a screen line of `block` may take.
    qreal lineWidth(const QTextBlock &block) const;
    // Tells the editor of a new document size, unless it is the editor's own
    // reading of the sizes, on hearing of the last one, that laid a line out.
    void tellSize();
    // The places in `text` where a word ends, in order: where a line may
    // break, beside spaces, and its end.
    static std::vector<int> wordEnds(const QString &text);

    // The number of lines at the last change, as Qt's layout keeps it, to
    // tell a change inside one line from one that adds or joins lines.
    int m_blockCount = 1;
    // The widest screen line of the long lines laid out here, margins
    // included, in the text width it was measured for; Qt's layout keeps
    // the same for the lines it lays out.
    qreal m_maximumWidth = 0;
    int m_maximumWidthBlock = -1;
    qreal m_measuredIn = 0;
    bool m_tellingSize = false;
};
