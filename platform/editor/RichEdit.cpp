// SPDX-License-Identifier: MIT
#include "RichEdit.h"

#include "FileNames.h"
#include "RichEditAccessible.h"
#include "SysUtils.h"
#include "Utf16.h"
#include "Waiting.h"
#include "WrapLayout.h"
#include "search_rules.h"

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace {

constexpr QChar ParagraphSeparator = QChar::ParagraphSeparator;
constexpr QChar LineSeparator = QChar::LineSeparator;

// Every kind of line break as the one the editing area knows.
QString withPlainBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar &c : text) {
        if (c == QLatin1Char('\r') || c == ParagraphSeparator || c == LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

// The local file a URL names, by the bytes its path spells out: a name
// that is not UTF-8 (GBK, say) comes percent-encoded, and toLocalFile()
// would turn those bytes into U+FFFD, another name.
QString localFile(const QUrl &url)
{
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0)
        path.prepend("//" + host.toUtf8());
    return filenames::fromBytes(path);
}

// The local files among what is dragged, in its order.
QStringList droppedFiles(const QMimeData *data)
{
    QStringList files;
    if (data && data->hasUrls()) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                files.append(localFile(url));
        }
    }
    return files;
}

// The faces after the chosen one, for what it has no glyph for: the Hanazono
// Mincho faces (fonts-hanazono) have every ideograph of the BMP with
// extension A (HanaMinA) and extension B and later (HanaMinB), which is all
// that GB18030 can name; no other face Debian has comes close for extension
// B, and no Chinese face the desktop falls back to has it at all. A Mincho
// is a brush-derived serif, nearer the Kai face than a sans would be. The
// chosen face still draws every character it has. A name that is no face's
// own (楷体_GB2312, which fontconfig gives to the Kai face) would let Qt take
// the first fallback that is a face's own instead, so the face the name
// leads to comes right after it.
QFont withHanFallback(QFont font)
{
    const QString chosen = QFontInfo(font).family();
    font.setFamilies(
            {font.family(), chosen, QStringLiteral("HanaMinA"), QStringLiteral("HanaMinB")});
    return font;
}

// The first `room` units of `text`, never splitting a surrogate pair.
QString fitting(const QString &text, int room)
{
    if (room <= 0)
        return {};
    if (text.size() <= room)
        return text;
    qsizetype cut = room;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

// Whether Qt's text control inserts the key's text, by the rule it follows:
// format characters always, otherwise not with Ctrl or Ctrl+Shift (those are
// shortcuts), and then printable or private-use characters, surrogate pairs
// and tabs.
bool insertsText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse || c.isHighSurrogate()
            || c == QLatin1Char('\t');
}

// How many units beside the selection an input method's commit replaces, for
// a caret at `caret` in a text of `length` units once the selection is gone.
// Qt's text control takes the range around the caret, and a range end outside
// the text replaces nothing.
int replacedLength(const QInputMethodEvent &event, int caret, int length)
{
    int from = caret + event.replacementStart();
    if (from < 0 || from > length)
        from = caret;
    const int to = from + event.replacementLength();
    if (to < 0 || to > length)
        return 0;
    return qAbs(to - from);
}

} // namespace

int TRichEditStrings::Count() const
{
    const QTextDocument *document = m_edit->document();
    const int blocks = document->blockCount();
    return document->lastBlock().length() == 1 ? blocks - 1 : blocks;
}

QString TRichEditStrings::Strings(int index) const
{
    return m_edit->document()->findBlockByNumber(index).text();
}

void TRichEditStrings::Add(const QString &line)
{
    QTextDocument *document = m_edit->document();
    const bool endsWithBreak = document->lastBlock().length() == 1;
    const int needed = int(line.size()) + 1 + (endsWithBreak ? 0 : 1);
    if (m_edit->TextLength() + needed > m_edit->TextLimit())
        throw Exception(InsertionError());
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(endsWithBreak ? line + QLatin1Char('\n')
                                    : QLatin1Char('\n') + line + QLatin1Char('\n'));
}

void TRichEditStrings::DeleteFrom(int index)
{
    QTextDocument *document = m_edit->document();
    const QTextBlock first = document->findBlockByNumber(index);
    if (!first.isValid())
        return;
    QTextCursor cursor(document);
    cursor.setPosition(first.position());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void TRichEditStrings::BeginUpdate()
{
    QTextCursor(m_edit->document()).beginEditBlock();
}

void TRichEditStrings::EndUpdate()
{
    QTextCursor(m_edit->document()).endEditBlock();
}

TRichEdit::TRichEdit() : Lines(std::make_unique<TRichEditStrings>(this))
{
    // The editing area has no context menu of its own.
    setContextMenuPolicy(Qt::NoContextMenu);
    setTabChangesFocus(false);
    // Qt's layout, but long lines wrapped without measuring long words again
    // for every screen line.
    auto *text = new QTextDocument(this);
    text->setDocumentLayout(new WrapLayout(text));
    // Lines run left to right, as a GBK text's do, whatever their first
    // characters are; Qt would otherwise look through a line of dashes or
    // digits for a letter that tells, for every screen line it draws.
    QTextOption option = text->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    text->setDefaultTextOption(option);
    setDocument(text);
    m_color = palette().color(QPalette::Base);
    SetFont(m_font);
    connect(document(), &QTextDocument::contentsChange, this, &TRichEdit::linesChanged);
    qApp->installEventFilter(this);
    static const bool accessible = [] {
        QAccessible::installFactory(richEditAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
}

QString TRichEdit::Text() const
{
    QString text = document()->toRawText();
    text.replace(ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

int TRichEdit::TextLength() const
{
    return document()->characterCount() - 1;
}

void TRichEdit::Clear()
{
    // Clearing empties the undo history as well: the history holds every text
    // the document ever had, so a history kept across New would grow with each
    // document opened, all day.
    clear();
}

int TRichEdit::SelStart() const
{
    return textCursor().selectionStart();
}

void TRichEdit::SetSelStart(int start)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(qBound(0, start, TextLength()));
    setTextCursor(cursor);
}

int TRichEdit::SelLength() const
{
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TRichEdit::SetSelLength(int length)
{
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    cursor.setPosition(start);
    cursor.setPosition(qBound(0, start + length, TextLength()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

QString TRichEdit::SelText() const
{
    return withPlainBreaks(textCursor().selectedText());
}

void TRichEdit::SetSelText(const QString &text)
{
    // Like every other way in, a replacement stops at the text limit.
    QTextCursor cursor = textCursor();
    cursor.insertText(fitting(withPlainBreaks(text), room()));
    setTextCursor(cursor);
}

int TRichEdit::FindText(const QString &text, int start, int length) const
{
    const QString whole = Text();
    return int(search::findText(utf16View(whole), utf16View(text), start, length));
}

QRect TRichEdit::characterRect(int position) const
{
    if (position < 0 || position > TextLength())
        return {};
    const QTextBlock block = document()->findBlock(position);
    // Lays the line out if it is not yet.
    const QRectF geometry = blockBoundingGeometry(block).translated(contentOffset());
    const QTextLayout *layout = block.layout();
    const int inBlock = position - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return {};
    const qreal x = line.cursorToX(inBlock);
    // The character's advance; at the end of a line, a space's, where the caret goes.
    const int next = inBlock < block.length() - 1 && block.text().at(inBlock).isHighSurrogate()
            ? inBlock + 2
            : inBlock + 1;
    qreal width = next <= line.textStart() + line.textLength() ? line.cursorToX(next) - x : 0;
    if (width <= 0)
        width = QFontMetricsF(font()).horizontalAdvance(u' ');
    return QRectF(geometry.left() + x, geometry.top() + line.y(), width, line.height())
            .toAlignedRect();
}

void TRichEdit::SetFocus()
{
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void TRichEdit::SetFont(const Vcl::TFont &font)
{
    // The description names the system's colour by its classic value; once
    // the window is built, a colour other than the one there is picked.
    if (m_loaded ? font.Color != m_font.Color : font.Color != Vcl::colorByName(u"clWindowText"))
        m_systemTextColor = false;
    else if (!m_loaded)
        m_systemTextColor = true;
    m_font = font;
    // Shaped as Qt shapes by default: Arabic-script Uyghur, Mongolian and
    // Tibetan are unreadable without it, and Latin loses its kerning.
    setFont(withHanFallback(font.toQFont()));
    m_markers.setFont(this->font());
    markAll();
    updatePalette();
}

// Qt lays a line out whole after each change to it, and by default then drops
// the shaped glyphs, so that every repaint and caret move shapes the line
// again. A long line keeps them: showing a selection in it then costs what
// is on screen, not its whole length.
//
// The document tells of a change before its layout lays the lines out again,
// so the boxes' widths set here are in that layout.
void TRichEdit::linesChanged(int from, int, int added)
{
    for (QTextBlock block = document()->findBlock(from);
         block.isValid() && block.position() <= from + added; block = block.next()) {
        if (WrapLayout::isLong(block))
            block.layout()->setCacheEnabled(true);
        m_markers.mark(block);
    }
}

void TRichEdit::markAll()
{
    QTextDocument *text = document();
    for (QTextBlock block = text->firstBlock(); block.isValid(); block = block.next()) {
        if (m_markers.mark(block))
            text->markContentsDirty(block.position(), block.length());
    }
}

// A box's tooltip says what it stands for: the byte, or the user-defined
// code and the character GB18030 gives it, drawn.
bool TRichEdit::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QPlainTextEdit::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const int position = cursorForPosition(help->pos()).position();
    const QTextDocument *text = document();
    for (int at : {position - 1, position}) {
        const QChar unit = text->characterAt(at);
        if (at < 0 || at >= TextLength() || unit.isLowSurrogate()
            || !characterRect(at).contains(help->pos()))
            continue;
        const QChar low = text->characterAt(at + 1);
        const char32_t c = unit.isHighSurrogate() && low.isLowSurrogate()
                ? QChar::surrogateToUcs4(unit, low)
                : char32_t(unit.unicode());
        const QString explanation = m_markers.explain(c);
        if (!explanation.isEmpty()) {
            QToolTip::showText(help->globalPos(), explanation, viewport(), characterRect(at));
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void TRichEdit::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    QPainter painter(viewport());
    const QTextCursor cursor = textCursor();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QPalette &p = palette();
    // A selection not shown (HideSelection, without the focus) is not shown
    // in the boxes either.
    const bool showsSelection = p.color(group, QPalette::Highlight).alpha() > 0;
    const int selectionStart = showsSelection ? cursor.selectionStart() : 0;
    const int selectionEnd = showsSelection ? cursor.selectionEnd() : 0;
    const QPointF offset = contentOffset();
    const int bottom = event->rect().bottom();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF r = blockBoundingGeometry(block).translated(offset);
        if (r.top() > bottom)
            break;
        if (block.isVisible())
            m_markers.paint(&painter, block, r.topLeft(), selectionStart, selectionEnd,
                            p.color(group, QPalette::Text), p.color(group, QPalette::Base),
                            p.color(group, QPalette::HighlightedText),
                            p.color(group, QPalette::Highlight));
    }
}

void TRichEdit::SetColor(const QColor &color)
{
    // A colour picked is the user's, even the classic window white.
    m_systemColor = !m_loaded && color == Vcl::colorByName(u"clWindow");
    m_color = color;
    updatePalette();
}

void TRichEdit::SetScrollBars(Vcl::TScrollStyle style)
{
    m_scrollBars = style;
    const bool vertical = style == Vcl::ssVertical || style == Vcl::ssBoth;
    const bool horizontal = style == Vcl::ssHorizontal || style == Vcl::ssBoth;
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TRichEdit::SetHideSelection(bool hide)
{
    m_hideSelection = hide;
    updatePalette();
}

void TRichEdit::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_settingPalette)
        updatePalette();
}

// The desktop's new palette is told to the application, and to windows that
// take their palette from it, which the main window does not.
bool TRichEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        updatePalette();
    return QPlainTextEdit::eventFilter(watched, event);
}

void TRichEdit::updatePalette()
{
    const QPalette app = QApplication::palette();
    const QColor base = m_systemColor ? app.color(QPalette::Active, QPalette::Base) : m_color;
    // The system's window colours go together; on a background of the user's
    // the system's text colour may not be readable.
    QColor text = m_font.Color;
    if (m_systemTextColor) {
        text = app.color(QPalette::Active, QPalette::Text);
        if (!m_systemColor)
            text = Vcl::readableOn(base, text);
    }
    QPalette p = palette();
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Text, text);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, app.color(QPalette::Active, QPalette::Highlight));
        p.setColor(group, QPalette::HighlightedText,
                   app.color(QPalette::Active, QPalette::HighlightedText));
    }
    if (m_hideSelection) {
        // Without the focus the selection is not drawn at all.
        p.setColor(QPalette::Inactive, QPalette::Highlight, Qt::transparent);
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    }
    const QScopedValueRollback setting(m_settingPalette, true);
    setPalette(p);
}

int TRichEdit::room() const
{
    return TextLimit() - TextLength() + SelLength();
}

void TRichEdit::refuse(const QString &text, qsizetype kept, bool pasted)
{
    if (kept >= text.size())
        return;
    QApplication::beep();
    const QStringView rest = QStringView(text).mid(kept);
    const int lowSurrogates = int(
            std::count_if(rest.begin(), rest.end(), [](QChar c) { return c.isLowSurrogate(); }));
    emit TextRefused(int(rest.size()) - lowSurrogates, pasted);
}

void TRichEdit::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        // Shift+Enter makes an ordinary line break, not a line separator.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), event->count());
        keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    const bool inserts = enter || insertsText(event);
    if (inserts && !isReadOnly() && (enter ? 1 : int(event->text().size())) > room()) {
        event->accept();
        refuse(enter ? QStringLiteral("\n") : event->text(), 0, false);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TRichEdit::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = withPlainBreaks(event->commitString());
    const QString fits = fitting(
            commit, room() + replacedLength(*event, SelStart(), TextLength() - SelLength()));
    // The composition takes the line's formats while it lasts; the boxes
    // come back when it ends.
    const auto markAfter = qScopeGuard([this] {
        const QTextBlock block = textCursor().block();
        if (m_markers.mark(block))
            document()->markContentsDirty(block.position(), block.length());
    });
    if (fits == event->commitString()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent trimmed(event->preeditString(), event->attributes());
    trimmed.setCommitString(fits, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&trimmed);
    event->accept();
    refuse(commit, fits.size(), false);
}

void TRichEdit::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    const QString whole = withPlainBreaks(source->text());
    const QString text = fitting(whole, room());
    if (!text.isEmpty() || textCursor().hasSelection()) {
        textCursor().insertText(text);
        ensureCursorVisible();
    }
    refuse(whole, text.size(), true);
}

// Files go to the end of the document, wherever they are dropped; anything
// else is the editing area's own to take.
bool TRichEdit::acceptFiles(QDropEvent *event)
{
    if (droppedFiles(event->mimeData()).isEmpty())
        return false;
    // Files dropped while a command's file work is under way are refused,
    // so that its steps keep their order.
    if (work::busy()) {
        event->ignore();
        return true;
    }
    event->acceptProposedAction();
    return true;
}

void TRichEdit::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptFiles(event))
        QPlainTextEdit::dragEnterEvent(event);
}

void TRichEdit::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptFiles(event))
        QPlainTextEdit::dragMoveEvent(event);
}

void TRichEdit::dropEvent(QDropEvent *event)
{
    if (!acceptFiles(event)) {
        QPlainTextEdit::dropEvent(event);
        return;
    }
    if (!event->isAccepted())
        return;
    const QStringList files = droppedFiles(event->mimeData());
    // The files are taken once the drop has ended, so that the program the
    // drag came from is not kept waiting on the message boxes opening them
    // can show.
    QTimer::singleShot(0, this, [this, files] {
        for (const QString &file : files)
            emit OnDropFile(this, file);
    });
}

QMimeData *TRichEdit::createMimeDataFromSelection() const
{
    // The selection exactly as it stands, where Qt's own copy would turn
    // no-break spaces into spaces.
    auto *mime = new QMimeData;
    mime->setText(SelText());
    return mime;
}
