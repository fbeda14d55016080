// SPDX-License-Identifier: MIT
// The font dialog driven by the keyboard alone: moving through it changes
// nothing, and the size list shows and follows the size.
#include "FontDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The same resolution builds the fonts, opens the dialog and reads sizes back, so a point size
// survives the round trip whatever the screen's own resolution is.
constexpr int Ppi = 96;

// Goes through SetSize because a size in points means nothing without a resolution.
Vcl::TFont fontOf(const QString &name, int size, Vcl::TFontStyles style = {},
                  QColor color = Qt::black)
{
    Vcl::TFont font;
    font.Name = name;
    font.SetSize(size, Ppi);
    font.Style = style;
    font.Color = color;
    font.Charset = Vcl::GB2312_CHARSET;
    return font;
}

// An empty string stands for no selected row, which is how the data rows write a size the list
// lacks. The check comes first because first() must not be called on an empty list.
QString selectedSize(const FontDialog &dialog)
{
    const QList<QListWidgetItem *> selected = dialog.sizeList()->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

} // namespace

class tst_FontDialog : public QObject
{
    Q_OBJECT

private slots:
    void tabbingChangesNothing_data();
    void tabbingChangesNothing();
    void sizeListShowsTheSize_data();
    void sizeListShowsTheSize();
    void keysChooseTheSize_data();
    void keysChooseTheSize();

private:
    // The key goes to whatever has the focus at that moment, so the dialog's window must be
    // active: without a focus widget there is nothing to send to.
    static void tab(Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    }
    static void tabTo(QWidget *target);
};

// The bound of 20 turns a widget outside the tab order into a failed comparison instead of an
// endless loop. No key is sent if the target already has the focus. A failed QCOMPARE returns from
// this function alone, so the caller runs on.
void tst_FontDialog::tabTo(QWidget *target)
{
    for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i)
        tab();
    QCOMPARE(QApplication::focusWidget(), target);
}

void tst_FontDialog::tabbingChangesNothing_data()
{
    QTest::addColumn<Vcl::TFont>("font");
    QTest::newRow("楷体 12 pt, a listed size") << fontOf(u"楷体_GB2312"_s, 12);
    // With 13 the size list has no row to select; passing through the list must not pull the size
    // to a neighbouring entry.
    QTest::newRow("楷体 13 pt, not listed") << fontOf(u"楷体_GB2312"_s, 13);
    QTest::newRow("bold italic underlined red 8 pt")
            << fontOf(u"华文行楷"_s, 8, Vcl::fsBold | Vcl::fsItalic | Vcl::fsUnderline, Qt::red);
    QTest::newRow("a face not installed, 72 pt") << fontOf(u"No Such Face"_s, 72, Vcl::fsStrikeOut);
}

// Tab and Shift+Tab each go once round every control, then Enter confirms
// the font the dialog was opened with.
void tst_FontDialog::tabbingChangesNothing()
{
    QFETCH(Vcl::TFont, font);
    FontDialog dialog(font, Ppi, nullptr);
    dialog.show();
    // Waits for an active window, not merely an exposed one, because keyboard focus depends on it.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    const Vcl::TFont opened = dialog.font();
    // Checked before the first key, so that a change made by opening is not blamed on tabbing.
    QCOMPARE(opened, font);

    for (const auto modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        QWidget *first = QApplication::focusWidget();
        QVERIFY(first);
        QList<QWidget *> visited;
        // The focus starts on `first`, so the end test has to come after a step. The bound of 30
        // ends the walk if the focus never returns there.
        do {
            tab(modifiers);
            visited.append(QApplication::focusWidget());
            // Compared after each step, so a failure stops at the control that changed the font.
            QCOMPARE(dialog.font(), font);
        } while (QApplication::focusWidget() != first && visited.size() < 30);
        // A control that Tab skips would make the comparison above prove nothing about it. The
        // casts give the braced list a single element type.
        for (QWidget *control :
             {static_cast<QWidget *>(dialog.familyList()),
              static_cast<QWidget *>(dialog.styleList()), static_cast<QWidget *>(dialog.sizeEdit()),
              static_cast<QWidget *>(dialog.sizeList()), static_cast<QWidget *>(dialog.colorBox())})
            QVERIFY2(visited.contains(control), qPrintable(control->metaObject()->className()));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.font(), font);
}

void tst_FontDialog::sizeListShowsTheSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("selected");
    QTest::newRow("8, the first") << 8 << u"8"_s;
    QTest::newRow("12") << 12 << u"12"_s;
    QTest::newRow("72, the last") << 72 << u"72"_s;
    // No row may stay selected for 13 or 0, though the size box still shows the number.
    QTest::newRow("13, not listed") << 13 << QString();
    QTest::newRow("0") << 0 << QString();
}

void tst_FontDialog::sizeListShowsTheSize()
{
    QFETCH(int, size);
    QFETCH(QString, selected);
    FontDialog dialog(fontOf(u"楷体_GB2312"_s, size), Ppi, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.sizeEdit()->text(), QString::number(size));
    QCOMPARE(selectedSize(dialog), selected);
    if (!selected.isEmpty()) {
        // Shown, not scrolled out of the list.
        QListWidgetItem *item = dialog.sizeList()->selectedItems().first();
        // Both rectangles are in viewport coordinates, and contains() wants the whole row visible.
        // For 72, the last row, that takes scrolling if the list is longer than its viewport.
        QVERIFY(dialog.sizeList()->viewport()->rect().contains(
                dialog.sizeList()->visualItemRect(item)));
    }
}

void tst_FontDialog::keysChooseTheSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("selected");

    // Recorded keys are replayed later on whichever control the test has focused. Down from 12
    // gives 14, as the list has no 13.
    QTestEventList down, up, end, twenty, thirteen;
    down.addKeyClick(Qt::Key_Down);
    up.addKeyClick(Qt::Key_Up);
    end.addKeyClick(Qt::Key_End);
    twenty.addKeyClicks(u"20"_s);
    thirteen.addKeyClicks(u"13"_s);
    QTest::newRow("list: Down from 12") << 12 << u"list"_s << down << 14 << u"14"_s;
    QTest::newRow("list: Up from 12") << 12 << u"list"_s << up << 11 << u"11"_s;
    QTest::newRow("list: End from 12") << 12 << u"list"_s << end << 72 << u"72"_s;
    // The digits replace the selected "12"; were it not selected, they would be added to it.
    QTest::newRow("box: 20, listed") << 12 << u"box"_s << twenty << 20 << u"20"_s;
    QTest::newRow("box: 13, not listed") << 12 << u"box"_s << thirteen << 13 << QString();
}

// Alt+S reaches the size box (its label's letter) and selects its text;
// Tab from there reaches the list.
void tst_FontDialog::keysChooseTheSize()
{
    QFETCH(int, size);
    QFETCH(QString, control);
    QFETCH(QTestEventList, keys);
    QFETCH(int, chosen);
    QFETCH(QString, selected);

    FontDialog dialog(fontOf(u"楷体_GB2312"_s, size), Ppi, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog.sizeEdit());
    if (control == u"list")
        tabTo(dialog.sizeList());
    // Getting to the control must leave the size alone, so that what follows is the work of the
    // replayed keys.
    QCOMPARE(dialog.font().Size(Ppi), size);

    keys.simulate(QApplication::focusWidget());
    QCOMPARE(dialog.sizeEdit()->text(), QString::number(chosen));
    QCOMPARE(selectedSize(dialog), selected);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Read after Enter, so it is the accepted font that is checked and not just what the controls
    // show.
    QCOMPARE(dialog.font().Size(Ppi), chosen);
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// below it.
QTEST_MAIN(tst_FontDialog)
#include "tst_fontdialog.moc"
