// SPDX-License-Identifier: MIT
#pragma once

#include "Component.h"
#include "Markers.h"
#include "Vcl.h"

#include <QPlainTextEdit>

#include <memory>

class TRichEdit;

// The editing area's text seen as lines. A line is the text between two line
// breaks (one wrapped on screen is still one line), and a final empty line
// after the last break is not a line.
class TRichEditStrings
{
public:
    explicit TRichEditStrings(TRichEdit *edit) : m_edit(edit) { }

    int Count() const;
    // Line `index`, counted from 0, whole.
    QString Strings(int index) const;
    // Appends a line and its line break at the end; a text that does not end
    // with a break gets one first. A line that does not fit under the text
    // limit is not added, and the error InsertionError() is thrown.
    void Add(const QString &line);
    static QString InsertionError() { return QStringLiteral("RichEdit line insertion error"); }
    // Removes line `index` and every line after it, with their breaks; the
    // break that ends the line before stays.
    void DeleteFrom(int index);
    // Between BeginUpdate and EndUpdate the lines added are laid out once,
    // at EndUpdate, instead of each as it comes, and undo as one step. The
    // calls nest; every BeginUpdate needs its EndUpdate.
    void BeginUpdate();
    void EndUpdate();

private:
    TRichEdit *m_edit;
};

// The editing area: one plain text in one font on one background colour.
//
// Its colours are the system's window colours (the desktop's Base and Text,
// light or dark, followed as they change) while the description gives it
// clWindow and clWindowText, until a background or text colour is picked.
// On a picked background, text in the system's colour turns black or white
// where it could not be read.
//
// Positions and lengths count UTF-16 code units, a line break counting one.
// The text never grows past TextLimit(), whichever way it comes in (typing,
// input methods, paste, drag and drop): what does not fit is not inserted.
// There is one kind of line break; Shift+Enter and line or paragraph
// separators arriving by paste make ordinary ones. Files dropped on it are
// not text: OnDropFile tells of each, in the order of the drop.
class TRichEdit : public QPlainTextEdit, public TComponent
{
    Q_OBJECT
    Q_PROPERTY(Vcl::TFont Font READ Font WRITE SetFont)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(Vcl::TScrollStyle ScrollBars READ ScrollBars WRITE SetScrollBars)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(bool HideSelection READ HideSelection WRITE SetHideSelection)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)

public:
    // The limit a MaxLength of 0 stands for.
    static constexpr int DefaultTextLimit = 65536;

    TRichEdit();

    const std::unique_ptr<TRichEditStrings> Lines;

    QString Text() const;
    int TextLength() const;
    int TextLimit() const { return m_maxLength > 0 ? m_maxLength : DefaultTextLimit; }
    void Clear();

    int SelStart() const;
    // Puts a caret at `start`.
    void SetSelStart(int start);
    int SelLength() const;
    // Selects `length` units from the selection start and scrolls them into view.
    void SetSelLength(int length);
    QString SelText() const;
    void SetSelText(const QString &text);
    void SelectAll() { selectAll(); }

    // The position of the first occurrence of `text` lying wholly inside
    // [start, start + length), compared case-sensitively, or -1.
    int FindText(const QString &text, int start, int length) const;
    void SetFocus();
    // Where the character at `position` is drawn, in the viewport; empty
    // outside the text.
    QRect characterRect(int position) const;

    Vcl::TFont Font() const { return m_font; }
    void SetFont(const Vcl::TFont &font);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    Vcl::TScrollStyle ScrollBars() const { return m_scrollBars; }
    void SetScrollBars(Vcl::TScrollStyle style);
    bool WordWrap() const { return lineWrapMode() != NoWrap; }
    void SetWordWrap(bool wrap) { setLineWrapMode(wrap ? WidgetWidth : NoWrap); }
    bool HideSelection() const { return m_hideSelection; }
    void SetHideSelection(bool hide);
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length) { m_maxLength = length; }

    void Loaded() override { m_loaded = true; }

signals:
    void OnDropFile(QObject *Sender, const QString &FileName);
    // Text was refused at the text limit, after the bell: `leftOut`
    // characters (code points) of a key, an input method's commit, a paste
    // or a drop, `pasted` for the last two.
    void TextRefused(int leftOut, bool pasted);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    // How many units may still come in when the selection is replaced.
    int room() const;
    // Sounds the bell and tells of `text` past its first `kept` units.
    void refuse(const QString &text, qsizetype kept, bool pasted);
    // Takes a drag or drop of local files, refusing it (ignored) while file
    // work is under way; false for anything else.
    static bool acceptFiles(QDropEvent *event);
    void linesChanged(int from, int removed, int added);
    // Gives every line's boxes their width again, after a change of font.
    void markAll();
    void updatePalette();

    Markers m_markers;
    Vcl::TFont m_font;
    QColor m_color;
    Vcl::TScrollStyle m_scrollBars = Vcl::ssBoth;
    bool m_hideSelection = true;
    int m_maxLength = 0;
    bool m_loaded = false;
    // Whether the background and the text are in the system's colours.
    bool m_systemColor = true;
    bool m_systemTextColor = true;
    bool m_settingPalette = false;
};
