// SPDX-License-Identifier: MIT
#pragma once

#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QWidget>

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
// same; only the time differs. When a change makes a long line overflow the
// screen, it lets the editor show its scroll bar before laying the line out,
// so that the line is laid out once, not again in the narrower width.
// Everything else is Qt's own layout.
class WrapLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    // Lines at least this long are laid out here.
    static constexpr int LongBlockLength = 1024;
    // Words at least this long are checked against the width of the line.
    static constexpr int LongWordLength = 256;

    // Lines are as wide as `view`, as Qt's layout makes them for the editor
    // whose viewport `view` is.
    WrapLayout(QTextDocument *document, QWidget *view);

    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // Whether `block` is laid out here: a long line, wrapped at word
    // boundaries (and anywhere in words too wide), in a known width.
    bool takesOver(const QTextBlock &block) const;
    void layoutLongBlock(const QTextBlock &block);
    // The width a screen line of `block` may take.
    qreal lineWidth(const QTextBlock &block) const;
    // When a change makes a line that fitted on screen overflow it, the
    // editor shows its scroll bar as soon as it learns the new size, which
    // narrows every line and has it laid out again. Telling it that the line
    // overflows, before laying the line out, lets the one layout be in the
    // width the editor ends up with. Returns whether the line was laid out
    // meanwhile.
    bool foretellOverflow(const QTextBlock &block, qreal oldHeight);
    // The places in `text` where a word ends, in order: where a line may
    // break, beside spaces, and its end.
    static std::vector<int> wordEnds(const QString &text);

    // The number of lines at the last change, as Qt's layout keeps it, to
    // tell a change inside one line from one that adds or joins lines.
    int m_blockCount = 1;
    // How many times a long line has been laid out here.
    int m_layouts = 0;
    QPointer<QWidget> m_view;
};
