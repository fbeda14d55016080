// SPDX-License-Identifier: MIT
// Cut, copy, paste, undo, select all, and the editing area's font, size and
// background colour, through the real window and dialogs.
#include "AppTestMain.h"
#include "FontDialog.h"
#include "ModalDriver.h"
#include "SearchDialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

using namespace Qt::StringLiterals;

// Drives the editor's real window, Form1, through its menu actions and toolbar buttons, then
// checks the editing area, the status bar and the clipboard. The tests that open the colour or
// font dialog first hand m_driver a callback, then trigger the action inside run(); the callback
// inspects and closes the dialog, and what it captured is compared afterwards. The size arithmetic
// is checked apart from the window, on a bare Vcl::TFont fed by a data table. The other tests
// count on the keyboard focus, which prepare() puts in the editing area.
class tst_Formatting : public WindowTest
{
    Q_OBJECT

private slots:
    void colorDialogProposesBlackFirst();
    // Qt Test pairs this with fontSizeArithmetic() by the _data suffix and runs that test once per
    // row, so the two names must change together.
    void fontSizeArithmetic_data();
    void fontSizeArithmetic();
    void enlargeAndShrink();
    void shrinkBelowZero();
    void fontDialog();
    void fontDialogCancelled();
    void cutWithNothingSelected();
    void copyAndPaste();
    void clipboardGoesToTheFocus();
    void undoAndSelectAll();

private:
    // The text is compared exactly, and the colon differs by command: full-width for background
    // colour and select all, ASCII for the others tested here.
    QString operation() const { return Form1->StatusBar->Panels(0)->Text(); }
    // Typing, cutting and pasting start in the editing area.
    void prepare() override { Form1->RichEdit->SetFocus(); }

    // The callback must be registered before run(), because the triggered action opens a modal
    // dialog. Callbacks capture test locals by reference, so those must outlive run().
    ModalDriver m_driver;
};

// The colour dialog as new proposes black.
void tst_Formatting::colorDialogProposesBlackFirst()
{
    const QColor windowColor = Form1->Color();
    QColor proposed;
    m_driver.answer([&](QWidget *window) {
        // Checked inside the callback to show that the status text is already set while the dialog
        // is open. A failing QCOMPARE here leaves only the lambda, not the test function.
        QCOMPARE(operation(), u"当前操作：改变背景颜色"_s);
        auto *dialog = qobject_cast<QColorDialog *>(window);
        QVERIFY(dialog);
        proposed = dialog->currentColor();
        dialog->setCurrentColor(QColor(0xFF, 0xFF, 0xCC));
        dialog->accept();
    });
    m_driver.run([] { Form1->C2->trigger(); });
    QCOMPARE(proposed, QColor(Qt::black));
    QCOMPARE(Form1->RichEdit->Color(), QColor(0xFF, 0xFF, 0xCC));
    QCOMPARE(Form1->RichEdit->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xCC));
    // The window's own colour stays.
    QCOMPARE(Form1->Color(), windowColor);

    // Then the dialog proposes what was last confirmed in it, not the editing area's colour.
    Form1->RichEdit->SetColor(Qt::white);
    // This round sets the editing area to white first, so the remembered colour and the current
    // one differ and the proposal shows which is used. Cancelling must then leave white in place.
    m_driver.answer([&](QWidget *window) {
        proposed = qobject_cast<QColorDialog *>(window)->currentColor();
        ModalDriver::cancel()(window);
    });
    m_driver.run([] { Form1->ToolButton18->click(); });
    QCOMPARE(proposed, QColor(0xFF, 0xFF, 0xCC));
    QCOMPARE(Form1->RichEdit->Color(), QColor(Qt::white));
}

void tst_Formatting::fontSizeArithmetic_data()
{
    QTest::addColumn<int>("ppi");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("newHeight");

    QTest::newRow("96 ppi: 14 px is 11 pt, enlarged 16 px") << 96 << -14 << 11 << 1 << -16;
    QTest::newRow("96 ppi: 14 px is 11 pt, shrunk 13 px") << 96 << -14 << 11 << -1 << -13;
    QTest::newRow("96 ppi: 16 px is 12 pt") << 96 << -16 << 12 << 1 << -17;
    QTest::newRow("96 ppi: 1 pt to 0 pt is 0 px") << 96 << -1 << 1 << -1 << 0;
    // The next rows pass through zero, where the signs swap: -1 pt is 96 / 72 = 1.33, so a height
    // of +1, and -3 pt is exactly +4.
    QTest::newRow("96 ppi: 0 px is 0 pt, to -1 pt") << 96 << 0 << 0 << -1 << 1;
    QTest::newRow("96 ppi: -1 pt back to 0 pt") << 96 << 1 << -1 << 1 << 0;
    QTest::newRow("96 ppi: -2 pt to -3 pt") << 96 << 3 << -2 << -1 << 4;
    QTest::newRow("120 ppi: 14 px is 8 pt (8.4)") << 120 << -14 << 8 << 1 << -15;
    QTest::newRow("120 ppi: 18 px is 11 pt (10.8)") << 120 << -18 << 11 << -1 << -17;
    QTest::newRow("120 ppi: 3 pt is 5 px (half away from zero)") << 120 << -5 << 3 << 0 << -5;
    QTest::newRow("120 ppi: -3 pt is +5 px (half away from zero)") << 120 << 5 << -3 << 0 << 5;
}

void tst_Formatting::fontSizeArithmetic()
{
    QFETCH(int, ppi);
    QFETCH(int, height);
    QFETCH(int, size);
    QFETCH(int, step);
    QFETCH(int, newHeight);

    Vcl::TFont font;
    font.Height = height;
    QCOMPARE(font.Size(ppi), size);
    // With a step of 0 the height has to survive the trip to points and back unchanged.
    font.SetSize(size + step, ppi);
    QCOMPARE(font.Height, newHeight);
}

void tst_Formatting::enlargeAndShrink()
{
    const Vcl::TFont initial = Form1->RichEdit->Font();
    const int ppi = Form1->RichEdit->logicalDpiY();
    // The pixel values expected below hold only at 96 ppi, so another resolution fails here first.
    QCOMPARE(ppi, 96);
    QCOMPARE(initial.Size(ppi), 11);

    Form1->B1->trigger();
    QCOMPARE(operation(), u"当前操作:放大字体"_s);
    QCOMPARE(Form1->RichEdit->Font().Height, -16);
    QCOMPARE(Form1->RichEdit->font().pixelSize(), 16);
    // Button and menu action each take one point off: 12 to 11 to 10 pt, and 10 * 96 / 72 = 13.33
    // gives a height of -13.
    Form1->ToolButton20->click();
    QCOMPARE(operation(), u"当前操作:缩小字体"_s);
    Form1->S2->trigger();
    QCOMPARE(Form1->RichEdit->Font().Height, -13);
    QCOMPARE(Form1->RichEdit->Font().Size(ppi), 10);
    // Only the size changes.
    QCOMPARE(Form1->RichEdit->Font().Name, initial.Name);
    QCOMPARE(Form1->RichEdit->Font().Color, initial.Color);
}

void tst_Formatting::shrinkBelowZero()
{
    const int ppi = Form1->RichEdit->logicalDpiY();
    Form1->RichEdit->setPlainText(u"小字"_s);
    // Fourteen steps lead from 11 pt through zero to -3 pt. Each step works from the rounded
    // height, yet at 96 ppi no point is lost, since the rounded pixel value always converts back
    // to the same size.
    for (int i = 0; i < 14; ++i)
        Form1->ToolButton20->click();
    QCOMPARE(Form1->RichEdit->Font().Size(ppi), -3);
    // The stored height is now +4, but a QFont needs a pixel size above zero, so the widget shows
    // 1 while the stored font keeps counting down.
    QCOMPARE(Form1->RichEdit->font().pixelSize(), 1);
    // Still an editor.
    Form1->RichEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(Form1->RichEdit, u"ab"_s);
    Form1->RichEdit->repaint();
    QCOMPARE(Form1->RichEdit->Text(), u"小字ab"_s);
    for (int i = 0; i < 14; ++i)
        Form1->B1->trigger();
    QCOMPARE(Form1->RichEdit->Font().Size(ppi), 11);
    // Back at 11 pt the height is 11 * 96 / 72 = 14.67, rounded to 15. Heights of 14 and 15 px
    // both read as 11 pt, so the way back need not end on the starting height.
    QCOMPARE(Form1->RichEdit->font().pixelSize(), 15);
}

void tst_Formatting::fontDialog()
{
    QStringList familiesOffered;
    QString proposedFamily;
    QString proposedSize;
    m_driver.answer([&](QWidget *window) {
        QCOMPARE(operation(), u"当前操作:打开字体对话框"_s);
        auto *dialog = qobject_cast<FontDialog *>(window);
        QVERIFY(dialog);
        for (int i = 0; i < dialog->familyList()->count(); ++i)
            familiesOffered.append(dialog->familyList()->item(i)->text());
        proposedFamily = dialog->familyList()->currentItem()->text();
        proposedSize = dialog->sizeEdit()->text();
        // The family has to be in the list: first() requires a non-empty result.
        dialog->familyList()->setCurrentItem(
                dialog->familyList()->findItems(u"华文行楷"_s, Qt::MatchExactly).first());
        dialog->styleList()->setCurrentRow(2);
        dialog->sizeEdit()->setText(u"20"_s);
        dialog->underlineBox()->setChecked(true);
        dialog->colorBox()->setCurrentIndex(dialog->colorBox()->findText(u"红色"_s));
        dialog->accept();
    });
    m_driver.run([] { Form1->F1->trigger(); });
    QVERIFY(familiesOffered.contains(u"楷体_GB2312"_s));
    QCOMPARE(proposedFamily, u"楷体_GB2312"_s);
    QCOMPARE(proposedSize, u"12"_s);

    // The whole font at once: face, size, style, effects and colour.
    const Vcl::TFont chosen = Form1->RichEdit->Font();
    QCOMPARE(chosen.Name, u"华文行楷"_s);
    // 20 pt at 96 ppi is 26.67 px, rounded to 27.
    QCOMPARE(chosen.Height, -27);
    QCOMPARE(chosen.Style, Vcl::fsBold | Vcl::fsUnderline);
    QCOMPARE(chosen.Color, QColor(Qt::red));
    QCOMPARE(Form1->RichEdit->palette().color(QPalette::Text), QColor(Qt::red));
    QVERIFY(Form1->RichEdit->font().bold());
    QVERIFY(Form1->RichEdit->font().underline());

    // Enlarging does not touch the dialog's choice.
    Form1->B1->trigger();
    // Two steps bring the editing area to 22 pt, so a dialog that read its size from there would
    // not show 20.
    Form1->B1->trigger();
    QString sizeAgain;
    QString familyAgain;
    m_driver.answer([&](QWidget *window) {
        auto *dialog = qobject_cast<FontDialog *>(window);
        sizeAgain = dialog->sizeEdit()->text();
        familyAgain = dialog->familyList()->currentItem()->text();
        dialog->reject();
    });
    m_driver.run([] { Form1->F1->trigger(); });
    QCOMPARE(sizeAgain, u"20"_s);
    QCOMPARE(familyAgain, u"华文行楷"_s);
}

void tst_Formatting::fontDialogCancelled()
{
    const Vcl::TFont before = Form1->RichEdit->Font();
    m_driver.answer([](QWidget *window) {
        auto *dialog = qobject_cast<FontDialog *>(window);
        // The size is edited before rejecting, so the comparison below would catch a change that
        // leaked through.
        dialog->sizeEdit()->setText(u"40"_s);
        dialog->reject();
    });
    m_driver.run([] { Form1->F1->trigger(); });
    QCOMPARE(Form1->RichEdit->Font(), before);
    QCOMPARE(operation(), u"当前操作:打开字体对话框"_s);
}

void tst_Formatting::cutWithNothingSelected()
{
    // The clipboard is filled beforehand so that a cut which replaced it with an empty selection
    // would show.
    QGuiApplication::clipboard()->setText(u"剪贴板"_s);
    Form1->RichEdit->setPlainText(u"不动"_s);
    Form1->T1->trigger();
    QCOMPARE(operation(), u"当前操作:剪切"_s);
    QCOMPARE(Form1->RichEdit->Text(), u"不动"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"剪贴板"_s);
}

void tst_Formatting::copyAndPaste()
{
    // The no-break space and the line break are there because Qt's text classes tend to alter
    // both: toPlainText() turns U+00A0 into a plain space, and a cursor's selectedText() separates
    // paragraphs with U+2029. Both must come through copy and paste unchanged.
    const QString text = u"中文\u00A0abc\n第二行"_s;
    Form1->RichEdit->setPlainText(text);
    Form1->RichEdit->SetFocus();
    QCOMPARE(QApplication::focusWidget(), Form1->RichEdit);
    Form1->A2->trigger();
    QCOMPARE(operation(), u"当前操作：全选"_s);
    // The line break counts as one character, which makes 10 in all.
    QCOMPARE(Form1->RichEdit->SelLength(), int(text.size()));
    Form1->ToolButton8->click();
    QCOMPARE(operation(), u"当前操作:复制"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);

    Form1->RichEdit->moveCursor(QTextCursor::End);
    Form1->P1->trigger();
    QCOMPARE(operation(), u"当前操作:粘贴"_s);
    QCOMPARE(Form1->RichEdit->Text(), text + text);

    Form1->RichEdit->SetSelStart(0);
    // Selects the first two characters, so the cut leaves the doubled text from index 2 on.
    Form1->RichEdit->SetSelLength(2);
    Form1->ToolButton7->click();
    QCOMPARE(operation(), u"当前操作:剪切"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"中文"_s);
    QCOMPARE(Form1->RichEdit->Text(), (text + text).mid(2));
    // The toolbar took no focus from the editing area.
    QCOMPARE(QApplication::focusWidget(), Form1->RichEdit);
}

void tst_Formatting::clipboardGoesToTheFocus()
{
    Form1->RichEdit->setPlainText(u"正文"_s);
    QGuiApplication::clipboard()->setText(u"查找词"_s);
    // Triggered without m_driver: the call returns with the search dialog still open, so the main
    // window's actions can be used beside it.
    Form1->L1->trigger();
    SearchDialog *dialog = Form1->FindDialog->dialog();
    QVERIFY(dialog);
    dialog->findEdit()->clear();
    // The user clicks into the dialog's field.
    dialog->activateWindow();
    // Window activation arrives asynchronously, so this waits for it; focusWidget() reports the
    // field only once its window is active.
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    dialog->findEdit()->setFocus();
    QCOMPARE(QApplication::focusWidget(), dialog->findEdit());
    Form1->P1->trigger();
    QCOMPARE(dialog->findEdit()->text(), u"查找词"_s);
    QCOMPARE(Form1->RichEdit->Text(), u"正文"_s);
    // Undo always goes to the editing area.
    Form1->ToolButton10->click();
    QCOMPARE(dialog->findEdit()->text(), u"查找词"_s);
    dialog->hide();
}

void tst_Formatting::undoAndSelectAll()
{
    Form1->RichEdit->setPlainText(QString());
    Form1->RichEdit->SetFocus();
    QTest::keyClicks(Form1->RichEdit, u"abc"_s);
    QCOMPARE(Form1->RichEdit->Text(), u"abc"_s);
    // Consecutive typed characters merge into one undo step, so a single click removes all of
    // "abc". The setPlainText() above cleared the earlier history.
    Form1->ToolButton10->click();
    QCOMPARE(operation(), u"当前操作:撤销"_s);
    QCOMPARE(Form1->RichEdit->Text(), QString());
    Form1->RichEdit->setPlainText(u"全部"_s);
    Form1->A2->trigger();
    QCOMPARE(Form1->RichEdit->SelStart(), 0);
    QCOMPARE(Form1->RichEdit->SelText(), u"全部"_s);
}

// Since the Q_OBJECT class lives in a .cpp file, the .moc include that follows has to stay after
// the class definition.
PENLARK_WINDOW_TEST_MAIN(tst_Formatting)
#include "tst_formatting.moc"
