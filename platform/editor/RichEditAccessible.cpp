// SPDX-License-Identifier: MIT
#include "RichEditAccessible.h"

#include "RichEdit.h"

#include <QAccessibleWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Answers assistive tools' questions about a TRichEdit and carries out their edits, holding no
// text or selection of its own. Reads go to the widget as it stands at the call. Offsets that pick
// out text or place the caret are first clamped to the text by bounded(), and points are turned
// between screen and viewport coordinates. Each change of text passes through replaceText(), which
// selects the range and then replaces that selection, so an edit also moves the user's caret.
class RichEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    explicit RichEditAccessible(TRichEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    { }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Each interface is a separate base at its own address inside the object, so the cast must
        // come before the pointer becomes void *; a bare `this` would point at the wrong base.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return edit()->Text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.editable = !edit()->isReadOnly();
        s.readOnly = edit()->isReadOnly();
        s.selectableText = true;
        return s;
    }

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = edit()->textCursor();
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }

    int selectionCount() const override { return edit()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        // The widget has one cursor and so one selection: adding one replaces what was selected.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = edit()->textCursor();
        // Drops the anchor to the caret, which stays where it is; the text is untouched.
        cursor.clearSelection();
        edit()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = edit()->textCursor();
        // The anchor goes to the start and the caret to the end. A start past the end selects
        // backwards, and selection() still reports the lower offset first.
        cursor.setPosition(bounded(startOffset));
        cursor.setPosition(bounded(endOffset), QTextCursor::KeepAnchor);
        edit()->setTextCursor(cursor);
    }

    int cursorPosition() const override { return edit()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = edit()->textCursor();
        cursor.setPosition(bounded(position));
        edit()->setTextCursor(cursor);
    }

    QString text(int startOffset, int endOffset) const override
    {
        // The end is exclusive: in a text of 10 units, 7 to 20 is clamped to 7 to 10 and gives the
        // last three. A reversed range gives an empty string.
        const int start = bounded(startOffset), end = bounded(endOffset);
        return start < end ? edit()->Text().mid(start, end - start) : QString();
    }
    int characterCount() const override { return edit()->TextLength(); }

    QRect characterRect(int offset) const override
    {
        const QRect rect = edit()->characterRect(offset);
        // An empty answer must stay null; mapped, it would gain a place on the screen.
        if (rect.isNull())
            return rect;
        return QRect(edit()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint inside = edit()->viewport()->mapFromGlobal(point);
        // cursorForPosition() finds the nearest position for any point, so one outside the
        // viewport has to be turned away first.
        if (!edit()->viewport()->rect().contains(inside))
            return -1;
        return edit()->cursorForPosition(inside).position();
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // Shows the text as the editing area shows a found one, selected.
        setSelection(0, startIndex, endIndex);
        edit()->ensureCursorVisible();
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        // One font and one colour throughout: nothing to tell by place.
        *startOffset = 0;
        *endOffset = characterCount();
        Q_UNUSED(offset);
        return {};
    }

    // Edits go in as a paste would, within the text limit.
    void deleteText(int startOffset, int endOffset) override
    {
        replaceText(startOffset, endOffset, QString());
    }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        // Checked before the selection moves, so a read-only text keeps its caret and selection.
        if (edit()->isReadOnly())
            return;
        setSelection(0, startOffset, endOffset);
        edit()->SetSelText(text);
    }

private:
    TRichEdit *edit() const { return static_cast<TRichEdit *>(widget()); }
    // The length itself is allowed, being the caret's place after the last character.
    int bounded(int offset) const { return qBound(0, offset, edit()->TextLength()); }
};

} // namespace

// Qt also asks with the names of an object's base classes; nullptr leaves the object to other
// factories.
QAccessibleInterface *richEditAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("TRichEdit"))
        if (auto *edit = qobject_cast<TRichEdit *>(object))
            return new RichEditAccessible(edit);
    return nullptr;
}
