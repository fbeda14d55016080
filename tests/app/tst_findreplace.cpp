// SPDX-License-Identifier: MIT
// Find and Replace as the user meets them: the two modeless dialogs, what
// their fields take, and where each press of their buttons leaves the text
// and the selection of the main window.
#include "AppTestMain.h"
#include "ModalDriver.h"
#include "SearchDialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace {

// These texts are compared whole, so punctuation counts: the first two have an ASCII comma and
// ReplaceNotFound a full-width one. Making the commas alike here would break the comparisons.
// Which text is expected depends on the dialog and on whether the failed search came from Find
// Next or followed a replacement.
const QString FindNotFound = u"未发现要搜索的字符串,请重新搜索"_s;
const QString ReplaceFindNotFound = u"未找到所要搜索的字符串,请重新搜索"_s;
const QString ReplaceNotFound = u"没有找到要替换的字符串，请重新查询"_s;

// Positions are counted in UTF-16 units, as QTextCursor counts them, and a length of 0 means a
// bare caret at start. It stays an aggregate so that rows can write {3, 2}, and QCOMPARE needs the
// defaulted comparison.
struct Selection
{
    int start;
    int length;
    bool operator==(const Selection &) const = default;
};

// QCOMPARE finds this overload by argument-dependent lookup and prints its result on a mismatch,
// so {3, 2} reads as "3+2". QtTest frees the string with delete[], which is why it has to come
// from qstrdup().
char *toString(const Selection &selection)
{
    return qstrdup(qPrintable(u"%1+%2"_s.arg(selection.start).arg(selection.length)));
}

// Takes its list by value and sorts that copy. Expected and actual texts both pass through here,
// so a comparison checks which texts are there and how often, not the order in which the widgets
// were created.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The texts of the widgets of one kind that a window shows, sorted.
template<typename Widget> QStringList shownTexts(QWidget *window)
{
    QStringList texts;
    // findChildren() also returns hidden widgets. isVisible() is true only when the widget and its
    // parents up to the window are shown, so the window must be on screen before this is called;
    // otherwise the list comes back empty.
    for (Widget *widget : window->findChildren<Widget *>()) {
        if (widget->isVisible())
            texts.append(widget->text());
    }
    return sorted(texts);
}

} // namespace

// QtTest runs the private slots in the order declared and calls each one once per row of the slot
// of the same name ending in _data. The tests count on a fresh start: buttonsNeedFindText()
// expects an empty find field and dialogTexts() cleared boxes, although other tests type and tick
// in the same dialogs.
class tst_FindReplace : public WindowTest
{
    Q_OBJECT

private slots:
    void dialogTexts_data();
    void dialogTexts();
    void enterPressesFindNext_data();
    void enterPressesFindNext();
    void escapeOrCancelHides_data();
    void escapeOrCancelHides();
    void buttonsNeedFindText_data();
    void buttonsNeedFindText();
    void byteLimit_data();
    void byteLimit();
    void textsAndChoicesKept_data();
    void textsAndChoicesKept();
    void openingAgainBringsForward_data();
    void openingAgainBringsForward();
    void mainWindowStaysUsable();
    void findNextWalk();
    void matchScrolledIntoView();
    void findNextAfterHandMadeSelection_data();
    void findNextAfterHandMadeSelection();
    void optionsChangeNothing_data();
    void optionsChangeNothing();
    void replaceWithoutSelection_data();
    void replaceWithoutSelection();
    void replaceHandMadeSelection_data();
    void replaceHandMadeSelection();
    void replaceWalk_data();
    void replaceWalk();
    void replaceStartBelowZero_data();
    void replaceStartBelowZero();
    void positionsInUtf16Units_data();
    void positionsInUtf16Units();

private:
    static SearchDialog *open(bool replace);
    static void setField(QLineEdit *edit, const QString &text);
    // The default selection is a caret at the start of the text, which is also where an unselected
    // search begins.
    static void setDocument(const QString &text, Selection selection = {0, 0});
    static Selection selection();
    // Whether `window` becomes the active window once the events in hand are
    // handled. qWaitForWindowActive() takes a dialog and the window that owns
    // it for one, so it cannot tell which of the two has become active.
    static bool becomesActive(QWidget *window);
    static QPushButton *button(SearchDialog *dialog, const QString &name);
    // Presses a button and returns the messages it showed.
    QStringList press(QAbstractButton *button);

    ModalDriver m_driver;
};

// Opens a dialog through the main window's own action, then asks the component for it, in that
// order, so the dialog returned is the one the action showed. The result is null when there is no
// dialog or it is not exposed in time, so callers verify it before use. Opening again is allowed
// and is itself under test.
SearchDialog *tst_FindReplace::open(bool replace)
{
    (replace ? Form1->G1 : Form1->L1)->trigger();
    TFindDialog *component =
            replace ? static_cast<TFindDialog *>(Form1->ReplaceDialog) : Form1->FindDialog;
    SearchDialog *dialog = component->dialog();
    if (dialog && !QTest::qWaitForWindowExposed(dialog))
        return nullptr;
    return dialog;
}

// Types the text key by key, so the field handles it as user input rather than as a setText()
// call. keyClicks() turns each character into Latin-1, so this suits plain letters and digits
// only; byteLimit() sends its Chinese text another way. An empty text just leaves the field
// cleared.
void tst_FindReplace::setField(QLineEdit *edit, const QString &text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

// setPlainText() resets the caret, so the selection has to be made after it. The first
// setPosition() places the anchor and the second, with KeepAnchor, drags the caret to the end. The
// cursor is a separate object, so nothing shows in the editor until setTextCursor(). The start
// plus the length must lie within the text.
void tst_FindReplace::setDocument(const QString &text, Selection selection)
{
    Form1->RichEdit->setPlainText(text);
    QTextCursor cursor(Form1->RichEdit->document());
    cursor.setPosition(selection.start);
    cursor.setPosition(selection.start + selection.length, QTextCursor::KeepAnchor);
    Form1->RichEdit->setTextCursor(cursor);
}

Selection tst_FindReplace::selection()
{
    const QTextCursor cursor = Form1->RichEdit->textCursor();
    // selectionStart() is the lower end whichever way the selection was made, so the length is
    // never negative. Without a selection both ends are the caret position and the length is 0.
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

bool tst_FindReplace::becomesActive(QWidget *window)
{
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// Rows are built before a dialog exists, so they name a button by a string and the test looks it
// up here once the dialog is open. An unknown name gives null, so a new name in a table needs a
// branch here as well.
QPushButton *tst_FindReplace::button(SearchDialog *dialog, const QString &name)
{
    if (name == u"findNext")
        return dialog->findNextButton();
    if (name == u"replace")
        return dialog->replaceButton();
    if (name == u"replaceAll")
        return dialog->replaceAllButton();
    return nullptr;
}

// The click runs inside the driver, because a message box with its own event loop would keep
// mouseClick() from returning until it is closed. An empty list means that the press showed no
// message, which the tests compare just as strictly as a text.
QStringList tst_FindReplace::press(QAbstractButton *button)
{
    const QList<ModalDriver::Box> boxes =
            m_driver.run([button] { QTest::mouseClick(button, Qt::LeftButton); });
    QStringList messages;
    for (const ModalDriver::Box &box : boxes)
        messages.append(box.message);
    return messages;
}

void tst_FindReplace::dialogTexts_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("radios");

    // The ampersands belong to the expected texts, since text() returns the mnemonic marker as
    // written. The lists follow reading order here and are sorted before comparison.
    QTest::newRow("查找") << false << u"查找"_s << QStringList {u"查找内容(&N):"_s}
                          << QStringList {u"查找下一个(&F)"_s, u"取消"_s} << QStringList {u"方向"_s}
                          << QStringList {u"向上(&U)"_s, u"向下(&D)"_s};
    QTest::newRow("替换") << true << u"替换"_s << QStringList {u"查找内容(&N):"_s, u"替换为(&P):"_s}
                          << QStringList {u"查找下一个(&F)"_s, u"替换(&R)"_s, u"全部替换(&A)"_s,
                                          u"取消"_s}
                          << QStringList() << QStringList();
}

void tst_FindReplace::dialogTexts()
{
    QFETCH(bool, replace);
    QFETCH(QString, title);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, groups);
    QFETCH(QStringList, radios);

    SearchDialog *dialog = open(replace);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), title);
    // Having a parent usually makes a widget a child drawn inside it. These two checks together
    // say that the dialog is a window of its own and is still owned by the main window.
    QVERIFY(dialog->isWindow());
    QCOMPARE(dialog->parentWidget(), Form1);
    QVERIFY(!dialog->isModal());

    QCOMPARE(shownTexts<QLabel>(dialog), sorted(labels));
    QCOMPARE(shownTexts<QPushButton>(dialog), sorted(buttons));
    QCOMPARE(shownTexts<QCheckBox>(dialog), sorted({u"全字匹配(&W)"_s, u"区分大小写(&C)"_s}));
    QCOMPARE(shownTexts<QRadioButton>(dialog), sorted(radios));
    // Unlike shownTexts(), this loop does not skip hidden widgets and does not sort. The Replace
    // row expects an empty list, so that dialog may not even contain a hidden group box.
    QStringList groupTitles;
    for (QGroupBox *group : dialog->findChildren<QGroupBox *>())
        groupTitles.append(group->title());
    QCOMPARE(groupTitles, groups);

    // Each label's accelerator leads to its own field.
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        QLineEdit *expected =
                label->text().startsWith(u"查找") ? dialog->findEdit() : dialog->replaceEdit();
        QCOMPARE(label->buddy(), expected);
    }
    // Being the default button is what lets Enter in a field press Find Next;
    // enterPressesFindNext() tests the effect.
    QVERIFY(dialog->findNextButton()->isDefault());
    QVERIFY(!dialog->wholeWordBox()->isChecked());
    QVERIFY(!dialog->matchCaseBox()->isChecked());
    // Only the Find dialog has a direction to choose; the Replace row expects no radio buttons at
    // all.
    if (!replace) {
        QVERIFY(dialog->downButton()->isChecked());
        QVERIFY(!dialog->upButton()->isChecked());
    }
    // The find text is where typing goes.
    QCOMPARE(dialog->focusWidget(), dialog->findEdit());
}

void tst_FindReplace::enterPressesFindNext_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("key");
    // Return and the keypad's Enter are separate key codes in Qt, so each needs a row of its own.
    QTest::newRow("查找, Return") << false << int(Qt::Key_Return);
    QTest::newRow("查找, keypad Enter") << false << int(Qt::Key_Enter);
    QTest::newRow("替换, Return") << true << int(Qt::Key_Return);
}

void tst_FindReplace::enterPressesFindNext()
{
    QFETCH(bool, replace);
    QFETCH(int, key);

    // The text holds "ab" at 1 and at 4. Neither is at 0, so a key press that did nothing would
    // leave {0, 0} and fail the first comparison.
    setDocument(u"xab ab"_s);
    SearchDialog *dialog = open(replace);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"ab"_s);
    if (replace)
        setField(dialog->replaceEdit(), u"Z"_s);

    QList<ModalDriver::Box> boxes =
            m_driver.run([dialog, key] { QTest::keyClick(dialog->findEdit(), Qt::Key(key)); });
    QVERIFY(boxes.isEmpty());
    QCOMPARE(selection(), Selection({1, 2}));
    // The key is again sent straight to the find field, wherever the focus went after the first
    // match. The search goes on from the selection {1, 2} and reaches the match at 4.
    boxes = m_driver.run([dialog, key] { QTest::keyClick(dialog->findEdit(), Qt::Key(key)); });
    QVERIFY(boxes.isEmpty());
    QCOMPARE(selection(), Selection({4, 2}));
    // Enter never replaces.
    QCOMPARE(Form1->RichEdit->toPlainText(), u"xab ab"_s);
    QVERIFY(dialog->isVisible());
}

void tst_FindReplace::escapeOrCancelHides_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("escape");
    QTest::newRow("查找, Escape") << false << true;
    QTest::newRow("查找, 取消") << false << false;
    QTest::newRow("替换, Escape") << true << true;
    QTest::newRow("替换, 取消") << true << false;
}

void tst_FindReplace::escapeOrCancelHides()
{
    QFETCH(bool, replace);
    QFETCH(bool, escape);

    setDocument(u"ab"_s);
    SearchDialog *dialog = open(replace);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"ab"_s);
    const QList<ModalDriver::Box> boxes = m_driver.run([&] {
        if (escape)
            QTest::keyClick(dialog->findEdit(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    QVERIFY(!dialog->isVisible());
    QVERIFY(boxes.isEmpty());
    // The find text does occur at 0, so a search set off by closing the dialog would have left {0,
    // 2} here.
    QCOMPARE(selection(), Selection({0, 0}));
    QCOMPARE(Form1->RichEdit->toPlainText(), u"ab"_s);
}

void tst_FindReplace::buttonsNeedFindText_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("查找") << false;
    QTest::newRow("替换") << true;
}

void tst_FindReplace::buttonsNeedFindText()
{
    QFETCH(bool, replace);

    setDocument(u"ab"_s);
    SearchDialog *dialog = open(replace);
    QVERIFY(dialog);
    // Cancel is left out on purpose: it has to stay enabled with an empty field and is checked
    // separately below.
    QList<QPushButton *> buttons {dialog->findNextButton()};
    if (replace) {
        buttons.append({dialog->replaceButton(), dialog->replaceAllButton()});
        // A replace text alone is not enough.
        setField(dialog->replaceEdit(), u"x"_s);
    }
    // Reads the states afresh on each call, so one list comparison covers the Find dialog's single
    // button and the Replace dialog's three.
    auto enabled = [&] {
        QList<bool> states;
        for (QPushButton *button : std::as_const(buttons))
            states.append(button->isEnabled());
        return states;
    };
    const QList<bool> allOff(buttons.size(), false);
    const QList<bool> allOn(buttons.size(), true);

    QCOMPARE(enabled(), allOff);
    QVERIFY(dialog->cancelButton()->isEnabled());
    // Enter presses nothing while the find text is empty.
    QList<ModalDriver::Box> boxes =
            m_driver.run([dialog] { QTest::keyClick(dialog->findEdit(), Qt::Key_Return); });
    QVERIFY(boxes.isEmpty());
    QVERIFY(dialog->isVisible());

    QTest::keyClicks(dialog->findEdit(), u"a"_s);
    QCOMPARE(enabled(), allOn);
    // Backspace removes the only letter, so the buttons must go off again when the field empties,
    // not merely start that way.
    QTest::keyClick(dialog->findEdit(), Qt::Key_Backspace);
    QCOMPARE(enabled(), allOff);
    for (QPushButton *button : std::as_const(buttons))
        QVERIFY(press(button).isEmpty());
    QCOMPARE(selection(), Selection({0, 0}));
    QCOMPARE(Form1->RichEdit->toPlainText(), u"ab"_s);
}

void tst_FindReplace::byteLimit_data()
{
    QTest::addColumn<bool>("replaceField");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("cursorAfter");

    // The limit is 255 bytes, where a letter counts one and 中 two, while the cursor columns count
    // UTF-16 units. Here the 256th letter no longer fits, so the text and the cursor both stop at
    // 255.
    QTest::newRow("256 letters typed → 255")
            << false << QString() << 0 << QString(256, u'x') << false << QString(255, u'x') << 255;
    // 127 times 中 makes 254 bytes, and one more would make 256.
    QTest::newRow("128 中 typed → 127") << false << QString() << 0 << QString(128, u'中') << false
                                        << QString(127, u'中') << 127;
    // With 254 bytes in the field, 中 would reach 256 and is refused, but the following letter
    // brings the total to exactly 255. A refused character must not stop later ones from being
    // tried.
    QTest::newRow("中a typed after 127 中 → a alone fits")
            << false << QString(127, u'中') << 127 << u"中a"_s << false
            << QString(127, u'中') + u"a"_s << 128;
    // 1 + 253 + 1 letters fill the field. The different first and last letters would reveal a text
    // that was shifted or cut at its end to make room.
    QTest::newRow("letter typed into a full field, near its start → nothing moves")
            << false << u"z"_s + QString(253, u'a') + u"y"_s << 1 << u"b"_s << false
            << u"z"_s + QString(253, u'a') + u"y"_s << 1;
    // 250 bytes are taken, leaving 5. Two Chinese characters use 4 and a third would need 6, so
    // the paste is cut and not the text behind it. The cursor ends at 125 + 2 = 127.
    QTest::newRow("中文字符 pasted between 125 a and 125 b → 中文 kept, the b stay")
            << false << QString(125, u'a') + QString(125, u'b') << 125 << u"中文字符"_s << true
            << QString(125, u'a') + u"中文"_s + QString(125, u'b') << 127;
    // Only 2 bytes are left and the emoji needs more, so it is refused as a whole; half of a
    // surrogate pair must never stay behind.
    QTest::newRow("😀 pasted after 253 → dropped whole")
            << false << QString(253, u'a') << 253 << u"😀"_s << true << QString(253, u'a') << 253;
    // One emoji fits into the 4 bytes left after 251 and the second does not. The cursor moves by
    // the two UTF-16 units of the pair, from 251 to 253.
    QTest::newRow("😀😀 pasted after 251 → one kept") << false << QString(251, u'a') << 251 << u"😀😀"_s
                                                    << true << QString(251, u'a') + u"😀"_s << 253;
    QTest::newRow("replace field, 256 letters pasted → 255")
            << true << QString() << 0 << QString(256, u'x') << true << QString(255, u'x') << 255;
    QTest::newRow("replace field, 中 typed after 254 → dropped")
            << true << QString(254, u'a') << 254 << u"中b"_s << false << QString(254, u'a') + u"b"_s
            << 255;
}

void tst_FindReplace::byteLimit()
{
    QFETCH(bool, replaceField);
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, input);
    QFETCH(bool, paste);
    QFETCH(QString, after);
    QFETCH(int, cursorAfter);

    // The Replace dialog has both fields, so a single dialog serves every row.
    SearchDialog *dialog = open(true);
    QVERIFY(dialog);
    QLineEdit *edit = replaceField ? dialog->replaceEdit() : dialog->findEdit();
    // The starting text is set directly; only the input under test arrives as a paste or as keys.
    // setText() moves the cursor to the end, so the wanted position has to be set after it.
    edit->setText(before);
    edit->setCursorPosition(cursor);
    if (paste) {
        QGuiApplication::clipboard()->setText(input);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        // One key per character, as an input method delivers Chinese.
        for (qsizetype i = 0; i < input.size();) {
            // A character outside the first plane takes two UTF-16 units. Sending the pair as one
            // event keeps it whole, and stepping by the same width keeps the loop from starting
            // inside a pair.
            const qsizetype width = input.at(i).isHighSurrogate() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, input.mid(i, width),
                                Qt::NoModifier);
            i += width;
        }
    }
    QCOMPARE(edit->text(), after);
    QCOMPARE(edit->cursorPosition(), cursorAfter);
}

void tst_FindReplace::textsAndChoicesKept_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("查找") << false;
    QTest::newRow("替换") << true;
}

void tst_FindReplace::textsAndChoicesKept()
{
    QFETCH(bool, replace);

    SearchDialog *dialog = open(replace);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"abc"_s);
    if (replace)
        setField(dialog->replaceEdit(), u"xyz"_s);
    // click() toggles, so the later isChecked() checks hold only because both boxes start cleared.
    dialog->wholeWordBox()->click();
    dialog->matchCaseBox()->click();
    if (!replace)
        dialog->upButton()->click();
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());

    // Getting the same pointer back shows that Cancel only hid the dialog. The kept texts and
    // choices live in that one object.
    QCOMPARE(open(replace), dialog);
    QVERIFY(dialog->isVisible());
    // QApplication::focusWidget() refers to the active window, so the dialog has to be active
    // before the focus can be compared.
    QVERIFY(becomesActive(dialog));
    QCOMPARE(QApplication::focusWidget(), dialog->findEdit());
    QCOMPARE(dialog->findEdit()->text(), u"abc"_s);
    // Reopened, the find text is selected, ready to be typed over.
    QCOMPARE(dialog->findEdit()->selectedText(), u"abc"_s);
    QVERIFY(dialog->findNextButton()->isEnabled());
    QVERIFY(dialog->wholeWordBox()->isChecked());
    QVERIFY(dialog->matchCaseBox()->isChecked());
    if (replace) {
        QCOMPARE(dialog->replaceEdit()->text(), u"xyz"_s);
        QCOMPARE(Form1->ReplaceDialog->FindText(), u"abc"_s);
        QCOMPARE(Form1->ReplaceDialog->ReplaceText(), u"xyz"_s);
    } else {
        QVERIFY(dialog->upButton()->isChecked());
        QCOMPARE(Form1->FindDialog->FindText(), u"abc"_s);
    }
}

void tst_FindReplace::openingAgainBringsForward_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("byToolbar");
    QTest::newRow("查找 twice from the menu") << false << false;
    QTest::newRow("查找 from the menu, then the toolbar") << false << true;
    QTest::newRow("替换 twice from the menu") << true << false;
    QTest::newRow("替换 from the menu, then the toolbar") << true << true;
}

void tst_FindReplace::openingAgainBringsForward()
{
    QFETCH(bool, replace);
    QFETCH(bool, byToolbar);

    SearchDialog *dialog = open(replace);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"kept"_s);
    QVERIFY(becomesActive(dialog));
    // The main window is brought to the front first. Without this step the dialog would still be
    // active, and the check after the second opening would pass even if nothing had happened.
    Form1->activateWindow();
    QVERIFY(becomesActive(Form1));

    if (byToolbar)
        QTest::mouseClick(replace ? Form1->ToolButton17 : Form1->ToolButton5, Qt::LeftButton);
    else
        (replace ? Form1->G1 : Form1->L1)->trigger();
    QVERIFY(becomesActive(dialog));
    QCOMPARE(replace ? Form1->ReplaceDialog->dialog() : Form1->FindDialog->dialog(), dialog);
    QCOMPARE(dialog->findEdit()->text(), u"kept"_s);
    // Counts the visible search dialogs with this title, so a second copy would be noticed. The
    // title is needed because Find and Replace share one class, and the visibility check because
    // topLevelWidgets() lists hidden windows too.
    int shown = 0;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<SearchDialog *>(window) && window->isVisible()
            && window->windowTitle() == dialog->windowTitle())
            ++shown;
    }
    QCOMPARE(shown, 1);
}

void tst_FindReplace::mainWindowStaysUsable()
{
    SearchDialog *find = open(false);
    SearchDialog *replace = open(true);
    // Both dialogs are open at once from here on, so neither may close or block the other or the
    // main window.
    QVERIFY(find && replace);
    QVERIFY(find->isVisible() && replace->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    Form1->activateWindow();
    QVERIFY(becomesActive(Form1));
    QTest::keyClicks(Form1->RichEdit, u"typed"_s);
    QCOMPARE(Form1->RichEdit->toPlainText(), u"typed"_s);
    Form1->A2->trigger();
    QCOMPARE(selection(), Selection({0, 5}));
    QVERIFY(find->isVisible() && replace->isVisible());
}

// Each Find Next starts just after the last match; past the last one comes
// the message, and the next press starts again from the top.
void tst_FindReplace::findNextWalk()
{
    // The matches are at 0, 3 and 6, and the text is 8 units long.
    setDocument(u"ab ab ab"_s);
    SearchDialog *dialog = open(false);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"ab"_s);
    QVERIFY(becomesActive(dialog));

    QCOMPARE(press(dialog->findNextButton()), QStringList());
    QCOMPARE(selection(), Selection({0, 2}));
    // The match is shown in the editing area, which takes the focus.
    QVERIFY(becomesActive(Form1));
    QCOMPARE(QApplication::focusWidget(), Form1->RichEdit);

    QCOMPARE(press(dialog->findNextButton()), QStringList());
    QCOMPARE(selection(), Selection({3, 2}));
    QCOMPARE(press(dialog->findNextButton()), QStringList());
    QCOMPARE(selection(), Selection({6, 2}));
    QCOMPARE(press(dialog->findNextButton()), QStringList {FindNotFound});
    // After a failed search the selection collapses to its start, 6, and not to its end, 8. With
    // nothing selected, the next press searches from 0, which is how the walk wraps round.
    QCOMPARE(selection(), Selection({6, 0}));
    QCOMPARE(press(dialog->findNextButton()), QStringList());
    QCOMPARE(selection(), Selection({0, 2}));
    QCOMPARE(Form1->RichEdit->textCursor().selectedText(), u"ab"_s);
}

void tst_FindReplace::matchScrolledIntoView()
{
    const int lines = 200;
    // The 200 line breaks count one unit each, so the match starts at position 200, far below the
    // first screen.
    setDocument(QString(lines, u'\n') + u"needle"_s);
    TRichEdit *edit = Form1->RichEdit;
    // The view has to start at the top, or the later check for a value above 0 would prove
    // nothing.
    QCOMPARE(edit->verticalScrollBar()->value(), 0);
    SearchDialog *dialog = open(false);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"needle"_s);

    QCOMPARE(press(dialog->findNextButton()), QStringList());
    QCOMPARE(selection(), Selection({lines, 6}));
    QVERIFY(edit->verticalScrollBar()->value() > 0);
    // cursorRect() is given in viewport coordinates, so this compares like with like: the caret at
    // the match must lie wholly inside the visible area.
    QVERIFY(edit->viewport()->rect().contains(edit->cursorRect()));
}

void tst_FindReplace::findNextAfterHandMadeSelection_data()
{
    QTest::addColumn<Selection>("before");
    QTest::addColumn<Selection>("after");
    QTest::addColumn<QStringList>("messages");

    // The text is "ab ab ab". The search starts at the end of the selection, here 0 + 1 = 1, so
    // the match at 0 is passed over and the one at 3 is found.
    QTest::newRow("a at 0 → ab at 3") << Selection {0, 1} << Selection {3, 2} << QStringList();
    // The selection ends at 1 + 4 = 5, inside the second match's reach, so only the match at 6 is
    // left.
    QTest::newRow("'b ab' at 1 → ab at 6") << Selection {1, 4} << Selection {6, 2} << QStringList();
    QTest::newRow("caret at 4 → ab at 0, from the top")
            << Selection {4, 0} << Selection {0, 2} << QStringList();
    QTest::newRow("last ab → message, caret at 6")
            << Selection {6, 2} << Selection {6, 0} << QStringList {FindNotFound};
    // The selection ends at 8, the end of the text, so nothing is found although three matches are
    // selected. The caret goes to the selection's start, 0.
    QTest::newRow("everything → message, caret at 0")
            << Selection {0, 8} << Selection {0, 0} << QStringList {FindNotFound};
}

void tst_FindReplace::findNextAfterHandMadeSelection()
{
    QFETCH(Selection, before);
    QFETCH(Selection, after);
    QFETCH(QStringList, messages);

    SearchDialog *dialog = open(false);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"ab"_s);
    // The text and the selection are set last, so nothing done to the dialog comes between them
    // and the press.
    setDocument(u"ab ab ab"_s, before);
    QCOMPARE(press(dialog->findNextButton()), messages);
    QCOMPARE(selection(), after);
}

void tst_FindReplace::optionsChangeNothing_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("up");

    QTest::newRow("查找, match case cleared") << false << false << false << false;
    QTest::newRow("查找, match case ticked") << false << false << true << false;
    QTest::newRow("查找, whole word") << false << true << false << false;
    // Only Find rows may ask for the upward direction, because the Replace dialog shows no radio
    // buttons.
    QTest::newRow("查找, up") << false << false << false << true;
    QTest::newRow("替换, match case cleared") << true << false << false << false;
    QTest::newRow("替换, whole word") << true << true << false << false;
}

// 'abc' never finds 'ABC', a match inside a word is found, and the search
// always goes down, whatever the boxes and buttons say.
void tst_FindReplace::optionsChangeNothing()
{
    QFETCH(bool, replace);
    QFETCH(bool, wholeWord);
    QFETCH(bool, matchCase);
    QFETCH(bool, up);

    // "ABC" is at 0, the "abc" inside a word at 5 and the free-standing one at 10. Ignoring case
    // would stop at 0 first, and whole words only would skip 5, so the one walk 5, 10, message
    // rules out both.
    setDocument(u"ABC xabcx abc"_s);
    SearchDialog *dialog = open(replace);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"abc"_s);
    // click() toggles, so a box is clicked only when its state differs from the row's; the checks
    // below then confirm the state.
    if (dialog->wholeWordBox()->isChecked() != wholeWord)
        dialog->wholeWordBox()->click();
    if (dialog->matchCaseBox()->isChecked() != matchCase)
        dialog->matchCaseBox()->click();
    if (up)
        dialog->upButton()->click();
    QCOMPARE(dialog->wholeWordBox()->isChecked(), wholeWord);
    QCOMPARE(dialog->matchCaseBox()->isChecked(), matchCase);

    QCOMPARE(press(dialog->findNextButton()), QStringList());
    QCOMPARE(selection(), Selection({5, 3}));
    QCOMPARE(press(dialog->findNextButton()), QStringList());
    QCOMPARE(selection(), Selection({10, 3}));
    QCOMPARE(press(dialog->findNextButton()),
             QStringList {replace ? ReplaceFindNotFound : FindNotFound});
    QCOMPARE(selection(), Selection({10, 0}));
}

void tst_FindReplace::replaceWithoutSelection_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("findText");
    QTest::addColumn<Selection>("after");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("替换, ab there → selected from the top")
            << u"replace"_s << u"ab"_s << Selection {1, 2} << QStringList();
    QTest::newRow("全部替换, ab there → selected from the top")
            << u"replaceAll"_s << u"ab"_s << Selection {1, 2} << QStringList();
    // The failed search leaves the caret at 4, where it was, and the message is the one Find Next
    // shows in this dialog, not the one that follows a replacement.
    QTest::newRow("替换, q absent → Find Next's message")
            << u"replace"_s << u"q"_s << Selection {4, 0} << QStringList {ReplaceFindNotFound};
}

void tst_FindReplace::replaceWithoutSelection()
{
    QFETCH(QString, button);
    QFETCH(QString, findText);
    QFETCH(Selection, after);
    QFETCH(QStringList, messages);

    SearchDialog *dialog = open(true);
    QVERIFY(dialog);
    setField(dialog->findEdit(), findText);
    setField(dialog->replaceEdit(), u"Z"_s);
    setDocument(u"xab ab"_s, {4, 0});
    // The local string named button hides the member function, so the call needs this->.
    QCOMPARE(press(this->button(dialog, button)), messages);
    QCOMPARE(selection(), after);
    QCOMPARE(Form1->RichEdit->toPlainText(), u"xab ab"_s);
}

void tst_FindReplace::replaceHandMadeSelection_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("替换") << u"replace"_s;
    QTest::newRow("全部替换") << u"replaceAll"_s;
}

// Whatever is selected is replaced, match or not.
void tst_FindReplace::replaceHandMadeSelection()
{
    QFETCH(QString, button);

    SearchDialog *dialog = open(true);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"one"_s);
    setField(dialog->replaceEdit(), u"1"_s);
    // The selection covers "two", which is not the find text. After it becomes "1" the text is
    // "one 1 one", and the next match starts at 4 + 1 + 1 = 6.
    setDocument(u"one two one"_s, {4, 3});
    QCOMPARE(press(this->button(dialog, button)), QStringList());
    QCOMPARE(Form1->RichEdit->toPlainText(), u"one 1 one"_s);
    QCOMPARE(selection(), Selection({6, 3}));
}

void tst_FindReplace::replaceWalk_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("替换") << u"replace"_s;
    QTest::newRow("全部替换") << u"replaceAll"_s;
}

// Replace All replaces only the selected occurrence, as Replace does.
void tst_FindReplace::replaceWalk()
{
    QFETCH(QString, button);

    setDocument(u"a a"_s);
    SearchDialog *dialog = open(true);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"a"_s);
    setField(dialog->replaceEdit(), u"bb"_s);
    // The button comes from the row, so both buttons have to pass the very same steps.
    QPushButton *pressed = this->button(dialog, button);

    QCOMPARE(press(dialog->findNextButton()), QStringList());
    QCOMPARE(selection(), Selection({0, 1}));
    QCOMPARE(press(pressed), QStringList());
    QCOMPARE(Form1->RichEdit->toPlainText(), u"bb a"_s);
    // The replacement is one unit longer than the match, so the second "a" has moved from 2 to 3.
    // The press replaces first and then selects the next match, ready for another press.
    QCOMPARE(selection(), Selection({3, 1}));
    // The message concerns the search after the replacement, not the replacement itself: the last
    // "a" has still become "bb". The caret ends behind it, at 3 + 2 = 5.
    QCOMPARE(press(pressed), QStringList {ReplaceNotFound});
    QCOMPARE(Form1->RichEdit->toPlainText(), u"bb bb"_s);
    QCOMPARE(selection(), Selection({5, 0}));
}

void tst_FindReplace::replaceStartBelowZero_data()
{
    QTest::addColumn<QString>("replaceText");
    QTest::addColumn<QString>("after");
    QTest::addColumn<Selection>("next");

    // Six units shrink to one, so the second "abcdef" moves from 7 to 2 and has to be found there.
    QTest::newRow("abcdef → x") << u"x"_s << u"x abcdef"_s << Selection {2, 6};
    // An empty replace text deletes the selection, and the second match moves from 7 to 1. The
    // press is possible because the buttons depend on the find text alone.
    QTest::newRow("abcdef → nothing") << QString() << u" abcdef"_s << Selection {1, 6};
}

// The search after a long selection at the very start replaced by a short
// text would start before the text; it starts at its beginning.
void tst_FindReplace::replaceStartBelowZero()
{
    QFETCH(QString, replaceText);
    QFETCH(QString, after);
    QFETCH(Selection, next);

    SearchDialog *dialog = open(true);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"abcdef"_s);
    setField(dialog->replaceEdit(), replaceText);
    setDocument(u"abcdef abcdef"_s, {0, 6});
    QCOMPARE(press(dialog->replaceButton()), QStringList());
    QCOMPARE(Form1->RichEdit->toPlainText(), after);
    QCOMPARE(selection(), next);
}

void tst_FindReplace::positionsInUtf16Units_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("start");

    QTest::newRow("😀 → 2") << u"😀"_s << 2;
    QTest::newRow("two line breaks → 2") << u"\n\n"_s << 2;
    // 2 + 1 + 1 + 1 + 2 + 1 = 8 units, though the text has only six characters.
    QTest::newRow("😀, break, 中, break, 😀, space → 8") << u"😀\n中\n😀 "_s << 8;
}

// A character outside the first plane counts two, a line break one.
void tst_FindReplace::positionsInUtf16Units()
{
    QFETCH(QString, before);
    QFETCH(int, start);

    setDocument(before + u"ab ab"_s);
    SearchDialog *dialog = open(true);
    QVERIFY(dialog);
    setField(dialog->findEdit(), u"ab"_s);
    setField(dialog->replaceEdit(), u"Z"_s);

    QCOMPARE(press(dialog->findNextButton()), QStringList());
    QCOMPARE(selection(), Selection({start, 2}));
    QCOMPARE(Form1->RichEdit->textCursor().selectedText(), u"ab"_s);
    QCOMPARE(press(dialog->replaceButton()), QStringList());
    QCOMPARE(Form1->RichEdit->toPlainText(), before + u"Z ab"_s);
    // The "Z" and the space put the second match 2 units past the first one's start: with 8 units
    // in front, it is found at 10.
    QCOMPARE(selection(), Selection({start + 2, 2}));
    QCOMPARE(Form1->RichEdit->textCursor().selectedText(), u"ab"_s);
}

PENLARK_WINDOW_TEST_MAIN(tst_FindReplace)
#include "tst_findreplace.moc"
