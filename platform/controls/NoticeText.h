// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTextLayout;

// The notice bar's text, laid out as sentences: a line breaks only where a
// Chinese reader accepts it, which Qt's word wrap does not know (it breaks
// between any two Han characters, "写/下"). A line may break
// - after a space, and after the punctuation that ends a phrase
//   (，。；：、！？ and closing brackets and quotes, full width or not),
//   but never before such punctuation;
// - before an opening bracket or quote (（“《「), but never after one;
// - after a "/";
// - where the text marks a phrase with U+200B (the program's own texts may
//   mark a long phrase's parts so);
// and nowhere else. A path the text marks as one (TNoticeBar::Path) breaks
// only after a "/". A piece wider than the whole line, which no text of the
// program has at the window's default width, breaks where it must rather
// than run out of sight.
//
// The marks are not part of the text: the text shown, read out by a screen
// reader (the label's text) and copied is the text without them.
class TNoticeText : public QLabel
{
    Q_OBJECT

public:
    explicit TNoticeText(QWidget *parent = nullptr);
    ~TNoticeText() override;

    // `text` may hold line breaks, phrase marks and marked paths.
    void SetNoticeText(const QString &text);
    // The lines as laid out at the label's width now, without their breaks.
    QStringList Lines() const;
    // The width of the widest of them, in pixels, without the spaces that end them.
    qreal LinesWidth() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A line laid out on its own: Qt's line of a given number of characters
    // may take one more.
    struct Line
    {
        int start; // in m_plain
        std::unique_ptr<QTextLayout> layout;
    };

    // Lays the text out at `width` unless it is laid out so already.
    void layOut(int width) const;
    // Where the first line starts: the lines stand in the middle of the label.
    QPointF origin() const;
    int positionAt(const QPoint &point) const;
    void copy() const;

    QString m_plain;
    std::vector<bool> m_breakBefore; // per position of m_plain
    mutable std::vector<Line> m_lines;
    mutable int m_laidOutWidth = -1;
    mutable int m_height = 0;
    int m_anchor = 0;
    int m_caret = 0;
};
