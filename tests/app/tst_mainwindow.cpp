// SPDX-License-Identifier: MIT
// The main window as the user meets it: built from its description, every
// command naming itself in the status bar, the character count, the farewell.
#include "AppTestMain.h"
#include "FormReader.h"
#include "ModalDriver.h"
#include "SysUtils.h"

#include <QFile>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The main window's description, as the window names it, read with the
// reader the window is built with.
const DfmObject &description()
{
    // The description is read and parsed once, on the first call, and kept for the rest of the
    // run. The pointers that described() and property() give out point into this tree, so they
    // stay valid from one test to the next. The path comes from TForm1's own "Description" class
    // info, so a window moved to another description is compared with the new one without a change
    // here.
    static const DfmObject root = [] {
        const QMetaObject &meta = TForm1::staticMetaObject;
        const QString name =
                QString::fromLatin1(meta.classInfo(meta.indexOfClassInfo("Description")).value());
        QFile file(name);
        // qFatal ends the run because this function must return a reference: QVERIFY leaves a
        // function with a plain return, which only a void function can have.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(name));
        return parseDescription(name, file.readAll());
    }();
    return root;
}

// The object of that name anywhere in the description.
const DfmObject *described(const QString &name, const DfmObject &from = description())
{
    // The search goes depth first and tries an object before its children, so with a repeated name
    // the first in the description's order wins. Null means the name is nowhere under `from`.
    if (from.name == name)
        return &from;
    for (const DfmObject &child : from.children) {
        if (const DfmObject *found = described(name, child))
            return found;
    }
    return nullptr;
}

// Names are compared whole: "Font.Name" is one property with a dot in its name, not a path to
// walk. Null means that the description leaves the property out, which lets integer() tell a
// missing value from a written 0.
const DfmValue *property(const DfmObject &object, const char *name)
{
    for (const DfmProperty &property : object.properties) {
        if (property.name == name)
            return &property.value;
    }
    return nullptr;
}

// `absent` is returned only when the property is missing. Callers pass -1 where a size or place
// has to be described, since a window's client size cannot be -1 and the comparison then fails,
// and 0 where leaving the property out means nothing is added.
int integer(const DfmObject &object, const char *name, int absent)
{
    const DfmValue *value = property(object, name);
    return value ? int(value->integer) : absent;
}

// A missing property and an empty one look alike here, so a caller that needs the text to be there
// has to check isEmpty() itself.
QString text(const DfmObject &object, const char *name)
{
    const DfmValue *value = property(object, name);
    return value ? value->string : QString();
}

// For properties that hold a set of names, such as BorderIcons. A missing property gives an empty
// list, so contains() is false for each name, as with an empty set.
QStringList set(const DfmObject &object, const char *name)
{
    const DfmValue *value = property(object, name);
    return value ? value->list : QStringList();
}

// The colours the descriptions name, as the standard palette has them.
QColor namedColor(const QString &name)
{
    static const QHash<QString, QColor> colors {
            {u"clSilver"_s, QColor(192, 192, 192)},
            {u"clWindow"_s, QColor(255, 255, 255)},
            {u"clWindowText"_s, QColor(0, 0, 0)},
    };
    // QHash::value() would return an invalid QColor for an unknown name, and the test would then
    // fail with a puzzling comparison. Stopping here names the colour to add to the table above.
    if (!colors.contains(name))
        qFatal("no colour for %s", qPrintable(name));
    return colors.value(name);
}

// Where the client area's docked controls sit: those aligned to the top
// stacked from the top edge, those to the bottom from the bottom edge, in the
// description's order, each as high as described and as wide as the area,
// and the one aligned to the client filling what is left between them.
QHash<QString, QRect> dockedGeometry(QSize client)
{
    // `top` and `bottom` are the edges of the room still free, and each docked bar moves one of
    // them. With a client area 300 high, a 30 high bar at the top and a 21 high one at the bottom,
    // the bars get y 0 and y 279, and the filling control gets y 30 and height 249.
    QHash<QString, QRect> places;
    int top = 0;
    int bottom = client.height();
    QString filling;
    for (const DfmObject &child : description().children) {
        // Hidden while it has nothing to say, the notice bar takes no room.
        if (child.className == "TNoticeBar")
            continue;
        // Children without one of the three alignments below, such as those with no Align at all,
        // get no entry in the result.
        const QString align = text(child, "Align");
        const int height = integer(child, "Height", 0);
        if (align == u"alTop") {
            places.insert(child.name, QRect(0, top, client.width(), height));
            top += height;
        } else if (align == u"alBottom") {
            // The edge moves up before the rectangle is made, the reverse of the alTop case,
            // because a QRect is placed by its top left corner.
            bottom -= height;
            places.insert(child.name, QRect(0, bottom, client.width(), height));
        } else if (align == u"alClient") {
            // Only the name is kept for now: bars listed after this child still take room, so its
            // rectangle can be worked out only when the loop is done.
            filling = child.name;
        }
    }
    if (!filling.isEmpty())
        places.insert(filling, QRect(0, top, client.width(), bottom - top));
    return places;
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name. Where the description
// holds the expected values, the rows are built from it and follow it when it changes; the texts
// that the commands write are spelled out here and have to be changed by hand.
class tst_MainWindow : public WindowTest
{
    Q_OBJECT

private slots:
    void windowSettings();
    void editingArea();
    void noticeBarUnderToolBar();
    void toolButtons_data();
    void toolButtons();
    void menuItems_data();
    void menuItems();
    void bindings_data();
    void bindings();
    void statusPanels();
    void operationTexts_data();
    void operationTexts();
    void hoveringWritesNothing();
    void characterCount_data();
    void characterCount();
    void farewell_data();
    void farewell();
    void handlerErrors_data();
    void handlerErrors();
    void programEndsWithMainWindow();

private:
    // Panel 0 is where the commands write their names; panel 1 holds the system time.
    QString operation() const { return Form1->StatusBar->Panels(0)->Text(); }
    static void trigger(const QString &name);
    // What a command shows: the operation it names, the boxes and dialogs it
    // opens (each answered or cancelled), the windows it leaves open (then
    // hidden), the mail it starts, and whether it closes the main window
    // (then shown again).
    QStringList effect(const std::function<void()> &command);

    // Shared by the tests of this class, so a test that sets a box hook on it has to take the hook
    // off again. effect() uses a driver of its own instead, because it queues more answers than a
    // command may use.
    ModalDriver m_driver;
};

void tst_MainWindow::trigger(const QString &name)
{
    // A failed check here returns from trigger() only, and the calling test goes on to its own
    // comparisons. Menu items are triggered as actions, while toolbar buttons get a real mouse
    // click, so a button that is disabled or does not pass its click on is noticed too.
    QObject *control = Form1->findChild<QObject *>(name);
    QVERIFY2(control, qPrintable(name));
    if (auto *item = qobject_cast<TMenuItem *>(control))
        item->trigger();
    else if (auto *button = qobject_cast<TToolButton *>(control))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        QFAIL("neither a menu item nor a toolbar button");
}

QStringList tst_MainWindow::effect(const std::function<void()> &command)
{
    // Clearing the panel first means that the text reported is the one this command wrote. A
    // command that writes nothing is reported as "operation " with nothing after it, which
    // bindings() looks for.
    Form1->StatusBar->Panels(0)->SetText(QString());
    // The list of mails carries over from earlier commands, so its length now marks where this
    // command's own mails start.
    const qsizetype mailsBefore = mails().size();
    QStringList seen;
    ModalDriver driver;
    // Up to three dialogs in a row are cancelled. Answers that no dialog used go away with the
    // local driver and cannot reach a later command. `seen` is declared before the driver because
    // the queued answers hold a reference to it.
    for (int i = 0; i < 3; ++i) {
        driver.answer([&seen](QWidget *dialog) {
            seen.append(u"dialog "_s + QString::fromLatin1(dialog->metaObject()->className()));
            ModalDriver::cancel()(dialog);
        });
    }
    const QList<ModalDriver::Box> boxes = driver.run(command);
    // The operation is read after the command has finished but put in front of any dialogs, so it
    // is always element 0 of the result.
    seen.prepend(u"operation "_s + operation());
    for (const ModalDriver::Box &box : boxes)
        seen.append(u"box "_s + box.message);
    // Windows left open are hidden once they are noted, so that the next call reports only what
    // its own command opens. bindings() compares two calls in a row and depends on this.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != Form1 && window->isVisible()) {
            seen.append(u"window "_s + window->windowTitle());
            window->hide();
        }
    }
    for (const QUrl &url : mails().mid(mailsBefore))
        seen.append(u"mail "_s + url.toString());
    // The window is shown again so that a second command can run on it and be compared. If it does
    // not come back, that is written into the result instead of being checked here, since this
    // function returns a value.
    if (!Form1->isVisible()) {
        seen.append(u"main window closed"_s);
        Form1->show();
        if (!QTest::qWaitForWindowExposed(Form1))
            seen.append(u"main window not shown again"_s);
    }
    return seen;
}

void tst_MainWindow::windowSettings()
{
    const DfmObject &form = description();
    QCOMPARE(Form1->Caption(), text(form, "Caption"));
    // Left and Top are compared with the window's pos(), the corner of its frame, while the size
    // below is that of the client area, without frame or menu bar.
    QCOMPARE(Form1->pos(), QPoint(integer(form, "Left", -1), integer(form, "Top", -1)));
    const QSize client(integer(form, "ClientWidth", -1), integer(form, "ClientHeight", -1));
    QCOMPARE(Form1->clientArea()->size(), client);
    QCOMPARE(Form1->clientArea()->palette().color(QPalette::Window),
             namedColor(text(form, "Color")));
    QCOMPARE(Form1->Font().Name, text(form, "Font.Name"));
    QCOMPARE(Form1->Font().Height, integer(form, "Font.Height", 0));
    QCOMPARE(Form1->Font().Style.testFlag(Vcl::fsBold),
             set(form, "Font.Style").contains(u"fsBold"));
    // Both sides of each comparison are booleans, so a title-bar button that the window has but
    // the description does not list fails just as a missing one does.
    const QStringList icons = set(form, "BorderIcons");
    QCOMPARE(Form1->windowFlags().testFlag(Qt::WindowCloseButtonHint),
             icons.contains(u"biSystemMenu"));
    QCOMPARE(Form1->windowFlags().testFlag(Qt::WindowMaximizeButtonHint),
             icons.contains(u"biMaximize"));
    QCOMPARE(Form1->windowFlags().testFlag(Qt::WindowMinimizeButtonHint),
             icons.contains(u"biMinimize"));
    QVERIFY(!text(form, "Icon").isEmpty());
    QVERIFY(!Form1->windowIcon().isNull());
    // The description's Menu property holds only the name of the menu object, so the object is
    // looked up by that name before its bar is compared with the window's.
    auto *menu = Form1->findChild<TMainMenu *>(text(form, "Menu"));
    QVERIFY(menu);
    QCOMPARE(Form1->menuBar(), menu->menuBar());
    // The window's bold font is for its own controls; the menu bar keeps the desktop's.
    QVERIFY(Form1->StatusBar->Panels(0)->font().bold());
    QVERIFY(!Form1->menuBar()->font().bold());

    // The docked controls: bars at their edges, the editing area in between,
    // and so they stay as the window changes size, the bars keeping their height.
    const QSize before = Form1->size();
    // The window is measured as built, then 100 wider and 50 higher, then back at its first size,
    // so the layout is checked while shrinking as well as growing. Each size is counted from
    // `before`, not from the previous step.
    for (const QSize grown : {QSize(0, 0), QSize(100, 50), QSize(0, 0)}) {
        Form1->resize(before + grown);
        // A resize reaches the layout through events, so the client area and the controls in it
        // are waited for instead of being compared at once.
        QTRY_COMPARE(Form1->clientArea()->size(), client + grown);
        const QHash<QString, QRect> places = dockedGeometry(client + grown);
        // The two bars and the editing area. Without this count, a control whose Align was lost
        // from the description would simply drop out of the loop below and go unchecked.
        QCOMPARE(places.size(), 3);
        for (auto it = places.begin(); it != places.end(); ++it) {
            auto *control = Form1->findChild<QWidget *>(it.key());
            QVERIFY2(control, qPrintable(it.key()));
            QCOMPARE(control->parentWidget(), Form1->clientArea());
            QTRY_COMPARE(control->geometry(), it.value());
        }
    }
    // The About window exists from the start, hidden.
    QVERIFY(Form2);
    QVERIFY(!Form2->isVisible());
}

// A notice takes the room it needs between the toolbar and the editing
// area, and gives it back when it goes.
void tst_MainWindow::noticeBarUnderToolBar()
{
    // QRect::bottom() is the last row inside the rectangle, so a control that follows with no gap
    // starts at bottom() + 1. A toolbar 30 high at y 0 has its bottom at 29, and the next control
    // starts at 30.
    TNoticeBar *bar = Form1->NoticeBar;
    const QRect toolBar = Form1->ToolBar1->geometry();
    const QRect edit = Form1->RichEdit->geometry();
    QVERIFY(!bar->isVisible());
    QCOMPARE(edit.top(), toolBar.bottom() + 1);

    bar->ShowNotice(u"test"_s, u"一条提示\n第二行"_s, {{u"按钮"_s, {}}});
    QTRY_VERIFY(bar->isVisible());
    QTRY_COMPARE(bar->geometry().top(), toolBar.bottom() + 1);
    // At less than its size hint the bar would cut off part of its two lines of text or its
    // button.
    QVERIFY(bar->height() >= bar->sizeHint().height());
    QTRY_COMPARE(Form1->RichEdit->geometry().top(), bar->geometry().bottom() + 1);
    // With its bottom edge where it was, the editing area has given up the room at its top, and
    // the status bar has not moved.
    QCOMPARE(Form1->RichEdit->geometry().bottom(), edit.bottom());
    QCOMPARE(bar->width(), toolBar.width());

    // The kind given here has to be the one that ShowNotice was called with. After that the
    // editing area must have exactly the rectangle it began with.
    bar->Withdraw(u"test"_s);
    QTRY_COMPARE(Form1->RichEdit->geometry(), edit);
}

void tst_MainWindow::editingArea()
{
    TRichEdit *edit = Form1->RichEdit;
    QCOMPARE(edit->Font().Name, u"楷体_GB2312"_s);
    // A negative Height in the VCL is the height of the characters in pixels, without the extra
    // space above them, so -14 has to give the Qt font a pixel size of 14.
    QCOMPARE(edit->Font().Height, -14);
    QCOMPARE(edit->Font().Charset, Vcl::GB2312_CHARSET);
    QCOMPARE(edit->Font().Style, Vcl::TFontStyles());
    QCOMPARE(edit->font().pixelSize(), 14);
    QCOMPARE(edit->Color(), QColor(Qt::white));
    QCOMPARE(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(edit->TextLimit(), 65536);
    QCOMPARE(edit->contextMenuPolicy(), Qt::NoContextMenu);
    // The font's stand-in is a Kai face that draws Chinese.
    QVERIFY2(QFontInfo(edit->font()).family().startsWith(u"AR PL"_s),
             qPrintable(QFontInfo(edit->font()).family()));
}

void tst_MainWindow::toolButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("separator");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("hint");

    const DfmObject *bar = described(u"ToolBar1"_s);
    QVERIFY(bar);
    for (const DfmObject &button : bar->children) {
        QCOMPARE(button.className, QByteArray("TToolButton"));
        // A button with no Width of its own takes the bar's ButtonWidth, and the height comes from
        // the bar for all of them. A missing Left or ImageIndex becomes -1.
        QTest::newRow(qPrintable(button.name))
                << button.name << integer(button, "Left", -1)
                << integer(button, "Width", integer(*bar, "ButtonWidth", -1))
                << integer(*bar, "ButtonHeight", -1) << (text(button, "Style") == u"tbsSeparator")
                << integer(button, "ImageIndex", -1) << text(button, "Hint");
    }
}

void tst_MainWindow::toolButtons()
{
    QFETCH(QString, name);
    QFETCH(int, x);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, separator);
    QFETCH(int, image);
    QFETCH(QString, hint);

    auto *button = Form1->findChild<TToolButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->parentWidget(), Form1->ToolBar1);
    QCOMPARE(button->x(), x);
    QCOMPARE(button->width(), width);
    QCOMPARE(button->height(), height);
    // The tip is the hint's short part, before any "|".
    QCOMPARE(button->toolTip(), hint.section(u'|', 0, 0));
    QVERIFY(!button->toolTip().contains(u'|'));
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    // A separator has no picture to compare, so its row ends here. It must be disabled and without
    // an icon, so that it neither reacts to a click nor looks like a button.
    if (separator) {
        QCOMPARE(button->Style(), Vcl::tbsSeparator);
        QVERIFY(!button->isEnabled());
        QVERIFY(button->icon().isNull());
        return;
    }
    QVERIFY(button->isEnabled());
    QCOMPARE(button->ImageIndex(), image);
    // Both pictures are drawn at 16 x 16 and converted to the same format, because QImage counts
    // images of different formats as different even when they look the same.
    const QImage shown =
            button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage listed = Form1->ImageList1->icon(image).pixmap(16, 16).toImage().convertToFormat(
            QImage::Format_ARGB32);
    // Two null images are equal, so without this check a button and an image list that both lack
    // the picture would pass.
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, listed);
}

void tst_MainWindow::menuItems_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("menuCount");
    QTest::addColumn<QString>("menuCaption");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("captions");

    // The form names its menu in the Menu property, and that object's children are the top-level
    // menus. Each gets one row, with its place on the bar and the names and captions of its items
    // in the described order.
    const DfmObject *bar = described(text(description(), "Menu"));
    QVERIFY(bar);
    for (qsizetype position = 0; position < bar->children.size(); ++position) {
        const DfmObject &menu = bar->children.at(position);
        QStringList items;
        QStringList captions;
        for (const DfmObject &item : menu.children) {
            items.append(item.name);
            captions.append(text(item, "Caption"));
        }
        QTest::newRow(qPrintable(menu.name))
                << menu.name << int(position) << int(bar->children.size()) << text(menu, "Caption")
                << items << captions;
    }
}

void tst_MainWindow::menuItems()
{
    QFETCH(QString, menu);
    QFETCH(int, position);
    QFETCH(int, menuCount);
    QFETCH(QString, menuCaption);
    QFETCH(QStringList, items);
    QFETCH(QStringList, captions);

    auto *top = Form1->findChild<TMenuItem *>(menu);
    QVERIFY(top);
    QCOMPARE(top->text(), menuCaption);
    // The menus stand on the menu bar in the described order.
    const QList<QAction *> menus = Form1->menuBar()->actions();
    QCOMPARE(menus.size(), menuCount);
    // indexOf() gives -1 for a menu that is not on the bar at all, so this checks that it is there
    // as well as where it is.
    QCOMPARE(menus.indexOf(top), position);
    QVERIFY(top->menu());
    const QList<QAction *> actions = top->menu()->actions();
    // The sizes are compared first, which keeps at(i) below within the list, since a failed
    // QCOMPARE leaves the test.
    QCOMPARE(actions.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(actions.at(i)->objectName(), items.at(i));
        QCOMPARE(actions.at(i)->text(), captions.at(i));
        // text() gives an empty string for a missing caption, and an item without a text would
        // match it, so the caption itself is checked too.
        QVERIFY(!captions.at(i).isEmpty());
        QVERIFY(actions.at(i)->isEnabled());
        QVERIFY(actions.at(i)->shortcut().isEmpty());
        QVERIFY(actions.at(i)->statusTip().isEmpty());
    }
}

void tst_MainWindow::bindings_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("handler");

    // The lambda calls itself, so it needs a named std::function that it can hold by reference.
    // Objects without OnClick get no row, but their children are still visited, which is how items
    // inside menus and buttons inside the toolbar are reached.
    std::function<void(const DfmObject &)> add = [&](const DfmObject &object) {
        const QString handler = text(object, "OnClick");
        if (!handler.isEmpty())
            QTest::newRow(qPrintable(object.name)) << object.name << handler;
        for (const DfmObject &child : object.children)
            add(child);
    };
    add(description());
}

// Each menu item and button with a handler in the description does what that
// handler does when called directly: they are bound.
void tst_MainWindow::bindings()
{
    QFETCH(QString, control);
    QFETCH(QString, handler);

    QObject *sender = Form1->findChild<QObject *>(control);
    QVERIFY(sender);
    // The handler is found by its name through the meta-object, with the control passed as sender,
    // so it has to be a slot or invokable method that takes one QObject pointer. The QVERIFY
    // inside leaves only the lambda; effect() still returns its list.
    const QStringList direct = effect([&] {
        QVERIFY(QMetaObject::invokeMethod(Form1, handler.toLatin1().constData(),
                                          Q_ARG(QObject *, sender)));
    });
    // A handler that shows nothing gives the single entry "operation ", and so does a control
    // bound to nothing: the two would compare equal. A row counts only when the direct call leaves
    // something to see.
    QVERIFY2(direct.size() > 1 || direct.value(0) != u"operation ", qPrintable(handler));
    const QStringList triggered = effect([&] { trigger(control); });
    QCOMPARE(triggered, direct);
}

void tst_MainWindow::statusPanels()
{
    // A fresh window of the same description shows the initial texts.
    TForm1 fresh;
    fresh.loadDescription();
    QCOMPARE(fresh.StatusBar->PanelCount(), 2);
    QCOMPARE(fresh.StatusBar->Panels(0)->Text(), u"当前操作："_s);
    QCOMPARE(fresh.StatusBar->Panels(1)->Text(), u"系统时间："_s);
    QCOMPARE(fresh.StatusBar->Panels(0)->width(), 250);
    QCOMPARE(fresh.StatusBar->height(), 21);
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    // The last panel reaches to the right edge.
    TStatusPanel *last = fresh.StatusBar->Panels(1);
    // The panel's right edge is relative to its own parent and the bar's to another, so both are
    // mapped to the window before they are compared.
    QCOMPARE(last->mapTo(&fresh, QPoint(last->width(), 0)).x(),
             fresh.StatusBar->mapTo(&fresh, QPoint(fresh.StatusBar->width(), 0)).x());
}

void tst_MainWindow::operationTexts_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("dialogs"); // modal dialogs to cancel, each checked for the text first

    struct Row
    {
        const char *control;
        const char16_t *text;
        int dialogs;
    };
    // The texts are compared exactly, colon included: the rows A2, C2 and ToolButton18 have the
    // full-width colon, the others the ASCII one. Message boxes are not counted under `dialogs`:
    // T2 has 0 although characterCount() sees two boxes from it.
    const Row rows[] = {
            {"N2", u"当前操作:新建文档", 0},
            {"ToolButton1", u"当前操作:新建文档", 0},
            {"O1", u"当前操作:打开文档", 1},
            {"ToolButton2", u"当前操作:打开文档", 1},
            {"S1", u"当前操作:保存文档", 1},
            {"A1", u"当前操作:保存文档", 1},
            {"ToolButton3", u"当前操作:保存文档", 1},
            {"T1", u"当前操作:剪切", 0},
            {"ToolButton7", u"当前操作:剪切", 0},
            {"C1", u"当前操作:复制", 0},
            {"ToolButton8", u"当前操作:复制", 0},
            {"P1", u"当前操作:粘贴", 0},
            {"ToolButton9", u"当前操作:粘贴", 0},
            {"ToolButton10", u"当前操作:撤销", 0},
            {"A2", u"当前操作：全选", 0},
            {"L1", u"当前操作:查找", 0},
            {"ToolButton5", u"当前操作:查找", 0},
            {"G1", u"当前操作:打开替换对话框", 0},
            {"ToolButton17", u"当前操作:打开替换对话框", 0},
            {"F1", u"当前操作:打开字体对话框", 1},
            {"T2", u"当前操作:统计汉字字数", 0},
            {"ToolButton12", u"当前操作:统计汉字字数", 0},
            {"B1", u"当前操作:放大字体", 0},
            {"ToolButton19", u"当前操作:放大字体", 0},
            {"S2", u"当前操作:缩小字体", 0},
            {"ToolButton20", u"当前操作:缩小字体", 0},
            {"C2", u"当前操作：改变背景颜色", 1},
            {"ToolButton18", u"当前操作：改变背景颜色", 1},
            {"penlarkG1", u"当前操作:关于Penlark", 0},
            {"ToolButton14", u"当前操作:关于Penlark", 0},
            {"VorelE1", u"当前操作:联系作者", 0},
            {"ToolButton15", u"当前操作:联系作者", 0},
    };
    for (const Row &row : rows)
        QTest::newRow(row.control)
                << QString::fromLatin1(row.control) << QString::fromUtf16(row.text) << row.dialogs;
}

void tst_MainWindow::operationTexts()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(int, dialogs);

    QStringList seenInDialogs;
    for (int i = 0; i < dialogs; ++i) {
        m_driver.answer([&](QWidget *dialog) {
            seenInDialogs.append(operation());
            ModalDriver::cancel()(dialog);
        });
    }
    QStringList seenInBoxes;
    // The hook stores the status text at the moment a box is up. It refers to local variables
    // while m_driver outlives this function, so it has to be removed as soon as the run is over.
    m_driver.onBox([&](QMessageBox *) { seenInBoxes.append(operation()); });
    m_driver.run([&] { trigger(control); });
    m_driver.onBox(nullptr);

    QVERIFY(!m_driver.timedOut());
    // One answer was queued for each expected dialog, so none left over means that all of them
    // really opened.
    QCOMPARE(m_driver.pendingSteps(), 0);
    QCOMPARE(operation(), text);
    // The commands with a dialog or a box name themselves before it opens,
    // and a cancelled dialog leaves the text in place.
    for (const QString &seen : std::as_const(seenInDialogs))
        QCOMPARE(seen, text);
    for (const QString &seen : std::as_const(seenInBoxes))
        QCOMPARE(seen, text);
}

void tst_MainWindow::hoveringWritesNothing()
{
    Form1->StatusBar->Panels(0)->SetText(u"当前操作:查找"_s);
    // A status tip, as hovering over a menu item sends, changes no panel.
    QStatusTipEvent tip(u"something else"_s);
    // sendEvent() delivers before it returns, so the panels can be compared right after it. The
    // tip goes to the window and also to a menu: O1's own if it has one, otherwise N1's.
    QApplication::sendEvent(Form1, &tip);
    QApplication::sendEvent(Form1->O1->menu() ? static_cast<QObject *>(Form1->O1->menu())
                                              : Form1->N1->menu(),
                            &tip);
    QCOMPARE(operation(), u"当前操作:查找"_s);
    // Only the label is compared, because the time that follows it changes while the test runs.
    QCOMPARE(Form1->StatusBar->Panels(1)->Text().startsWith(u"系统时间："_s), true);
}

void tst_MainWindow::characterCount_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("result");

    QTest::newRow("empty → 0") << QString() << u"共有0个汉字"_s;
    QTest::newRow("中文abc → 2") << u"中文abc"_s << u"共有2个汉字"_s;
    QTest::newRow("full-width punctuation → 0") << u"，。"_s << u"共有0个汉字"_s;
    // 中, 文 and 字 make three; the letter and the line break add nothing. The rows here fix what
    // counts: U+E000 in the user-defined area does, while the euro sign, full-width punctuation
    // and an emoji do not.
    QTest::newRow("two lines → 3") << u"中\n文a字"_s << u"共有3个汉字"_s;
    QTest::newRow("ending with a break → 1") << u"字\n"_s << u"共有1个汉字"_s;
    QTest::newRow("a stray lead byte before the line break → 0")
            << u"a\uF7B0"_s << u"共有0个汉字"_s;
    QTest::newRow("user-defined area → 1") << u"\uE000"_s << u"共有1个汉字"_s;
    QTest::newRow("euro sign → 0") << u"€"_s << u"共有0个汉字"_s;
    QTest::newRow("emoji, four bytes → 0") << u"😀"_s << u"共有0个汉字"_s;
    QTest::newRow("1234 characters → no grouping")
            << QString(1234, QChar(u'字')) << u"共有1234个汉字"_s;
}

void tst_MainWindow::characterCount()
{
    QFETCH(QString, document);
    QFETCH(QString, result);

    Form1->RichEdit->setPlainText(document);
    const QList<ModalDriver::Box> boxes = m_driver.run([] { Form1->T2->trigger(); });
    // The first box is the same for every document, and only the second holds the count, so the
    // order matters as well as the number.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(0).message, u"很抱歉,暂时只能统计汉字字数"_s);
    QCOMPARE(boxes.at(1).message, result);
    for (const ModalDriver::Box &box : boxes) {
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.title, u"tst_mainwindow"_s);
    }
    // Counting changes nothing.
    QCOMPARE(Form1->RichEdit->Text(), document);
}

void tst_MainWindow::farewell_data()
{
    QTest::addColumn<bool>("throughExit");
    QTest::newRow("Exit") << true;
    QTest::newRow("title-bar close") << false;
}

void tst_MainWindow::farewell()
{
    QFETCH(bool, throughExit);

    // Text that has not been saved is put in, so that a program that asked about saving would have
    // a reason to ask here.
    Form1->RichEdit->setPlainText(u"未保存的文字"_s);
    const QList<ModalDriver::Box> boxes = m_driver.run([&] {
        if (throughExit)
            Form1->tuichgu1->trigger();
        else
            Form1->close();
    });
    // One box, and no question about the unsaved text.
    QCOMPARE(boxes.size(), 1);
    // The text is compared as the program passes it on: two leading spaces, and a carriage return,
    // not a line feed, between the two halves.
    QCOMPARE(boxes.at(0).message, u"  谢谢使用墨川软件\r国产软件需要您的关心"_s);
    QCOMPARE(boxes.at(0).title, u"tst_mainwindow"_s);
    QVERIFY(!Form1->isVisible());
}

void tst_MainWindow::handlerErrors_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a full stop is added") << u"File not found"_s << u"File not found."_s;
    QTest::newRow("after a digit too") << u"I/O error 27"_s << u"I/O error 27."_s;
    QTest::newRow("not after a full stop") << u"Done."_s << u"Done."_s;
    // The rule is the character's code, not whether it is punctuation: a full stop is added when
    // the first line ends in a character above "." (U+002E). "d" is U+0064 and "7" is U+0037, so
    // both get one; "!" is U+0021, so it does not.
    QTest::newRow("not after a character below it") << u"What?!"_s << u"What?!"_s;
    QTest::newRow("after the first line, not the Chinese below it")
            << u"File not found\n找不到这个文件。"_s << u"File not found.\n找不到这个文件。"_s;
    QTest::newRow("not after a first line that has one")
            << u"Done.\n完成。"_s << u"Done.\n完成。"_s;
}

void tst_MainWindow::handlerErrors()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);

    bool after = false;
    const QList<ModalDriver::Box> boxes = m_driver.run([&] {
        Application->Dispatch([&] { throw Exception(message); });
        // Reached only if Dispatch() catches the exception and returns. If the exception left
        // Dispatch(), this line would be skipped.
        after = true;
    });
    QVERIFY(after);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.at(0).message, shown);
    QCOMPARE(boxes.at(0).title, u"tst_mainwindow"_s);
}

// Closing the main window ends the event loop, even with the About window open.
void tst_MainWindow::programEndsWithMainWindow()
{
    bool aboutWasOpen = false;
    // The timer is started before the event loop and fires inside it, so the main window closes
    // while Application->Run() is waiting below. The lambdas may hold local variables by reference
    // because Run() returns before these go out of scope.
    QTimer::singleShot(50, Form1, [&] {
        Form1->penlarkG1->trigger();
        aboutWasOpen = Form2->isVisible();
        // Closing brings up the farewell box, which would hold the loop until someone answered it,
        // so the close goes through the driver.
        m_driver.run([] { Form1->close(); });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool hung = false;
    // If closing the window does not end the loop, this does after ten seconds, with result 1, so
    // the test fails instead of waiting for ever.
    connect(&watchdog, &QTimer::timeout, [&] {
        hung = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(10000);
    const int result = Application->Run();
    QVERIFY(!hung);
    QCOMPARE(result, 0);
    // Qt ends the loop by itself when the last window closes. The test says something about the
    // main window only if the About window was really open at that moment.
    QVERIFY(aboutWasOpen);
}

PENLARK_WINDOW_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
