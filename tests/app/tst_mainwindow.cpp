// SPDX-License-Identifier: MIT
// The main window as the user meets it: built from its description, every
// command naming itself in the status bar, the character count, the farewell.
#include "AppTestMain.h"
#include "MailCatcher.h"
#include "ModalDriver.h"
#include "SearchDialog.h"
#include "SysUtils.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDialog>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>

using namespace Qt::StringLiterals;

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void windowSettings();
    void editingArea();
    void toolButtons_data();
    void toolButtons();
    void menuItems_data();
    void menuItems();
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
    QString operation() const { return Form1->StatusBar->Panels(0)->Text(); }
    static void trigger(const QString &name);

    MailCatcher m_mail;
    ModalDriver m_driver;
};

void tst_MainWindow::initTestCase()
{
    QDesktopServices::setUrlHandler(u"mailto"_s, &m_mail, "open");
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void tst_MainWindow::init()
{
    Form1->RichEdit->setPlainText(QString());
    Form1->StatusBar->Panels(0)->SetText(QString());
}

void tst_MainWindow::trigger(const QString &name)
{
    QObject *control = Form1->findChild<QObject *>(name);
    QVERIFY2(control, qPrintable(name));
    if (auto *item = qobject_cast<TMenuItem *>(control))
        item->trigger();
    else if (auto *button = qobject_cast<TToolButton *>(control))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        QFAIL("neither a menu item nor a toolbar button");
}

void tst_MainWindow::windowSettings()
{
    QCOMPARE(Form1->Caption(), u"Penlark"_s);
    QCOMPARE(Form1->pos(), QPoint(197, 135));
    QCOMPARE(Form1->clientArea()->size(), QSize(536, 301));
    QCOMPARE(Form1->clientArea()->palette().color(QPalette::Window), QColor(192, 192, 192));
    QCOMPARE(Form1->Font().Name, u"MS Sans Serif"_s);
    QCOMPARE(Form1->Font().Height, -11);
    QVERIFY(Form1->Font().Style.testFlag(Vcl::fsBold));
    QVERIFY(Form1->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(Form1->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!Form1->windowIcon().isNull());
    QCOMPARE(Form1->menuBar(), Form1->MainMenu1->menuBar());
    // The window's bold font is for its own controls; the menu bar keeps the desktop's.
    QVERIFY(Form1->StatusBar->Panels(0)->font().bold());
    QVERIFY(!Form1->menuBar()->font().bold());
    // Toolbar on top, status bar at the bottom, the editing area in between.
    QCOMPARE(Form1->ToolBar1->geometry(), QRect(0, 0, 536, 29));
    QCOMPARE(Form1->StatusBar->geometry(), QRect(0, 301 - 21, 536, 21));
    QCOMPARE(Form1->RichEdit->geometry(), QRect(0, 29, 536, 301 - 29 - 21));
    // They stay docked as the window changes size, and the bars keep their height.
    const QSize before = Form1->size();
    Form1->resize(before + QSize(100, 50));
    QTRY_COMPARE(Form1->clientArea()->size(), QSize(636, 351));
    QCOMPARE(Form1->ToolBar1->geometry(), QRect(0, 0, 636, 29));
    QCOMPARE(Form1->StatusBar->geometry(), QRect(0, 351 - 21, 636, 21));
    QCOMPARE(Form1->RichEdit->geometry(), QRect(0, 29, 636, 351 - 29 - 21));
    Form1->resize(before);
    QTRY_COMPARE(Form1->RichEdit->geometry(), QRect(0, 29, 536, 301 - 29 - 21));
    // The About window exists from the start, hidden.
    QVERIFY(Form2);
    QVERIFY(!Form2->isVisible());
}

void tst_MainWindow::editingArea()
{
    TRichEdit *edit = Form1->RichEdit;
    QCOMPARE(edit->Font().Name, u"楷体_GB2312"_s);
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
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("tooltip");

    struct Row
    {
        const char *name;
        int x;
        int width;
        int image;
        const char16_t *tooltip;
    };
    const Row rows[] = {
            {"ToolButton1", 0, 33, 0, u"新建"},
            {"ToolButton2", 33, 33, 1, u"打开"},
            {"ToolButton3", 66, 33, 2, u"保存"},
            {"ToolButton4", 99, 8, -1, u""},
            {"ToolButton5", 107, 33, 3, u"查找指定文本"},
            {"ToolButton17", 140, 33, 11, u"替换指定文本"},
            {"ToolButton6", 173, 8, -1, u""},
            {"ToolButton7", 181, 33, 4, u"剪切"},
            {"ToolButton8", 214, 33, 5, u"复制"},
            {"ToolButton9", 247, 33, 6, u"粘贴"},
            {"ToolButton10", 280, 33, 7, u"撤销"},
            {"ToolButton11", 313, 8, -1, u""},
            {"ToolButton12", 321, 33, 8, u"字数统计"},
            {"ToolButton19", 354, 33, 13, u"字体放大"},
            {"ToolButton20", 387, 33, 12, u"字体缩小"},
            {"ToolButton18", 420, 33, 14, u"背景颜色"},
            {"ToolButton13", 453, 8, -1, u""},
            {"ToolButton14", 461, 33, 9, u"关于Penlark"},
            {"ToolButton16", 494, 7, -1, u""},
            {"ToolButton15", 501, 33, 10, u"联系作者Vorel"},
    };
    for (const Row &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.x << row.width << row.image
                                << QString::fromUtf16(row.tooltip);
}

void tst_MainWindow::toolButtons()
{
    QFETCH(QString, name);
    QFETCH(int, x);
    QFETCH(int, width);
    QFETCH(int, image);
    QFETCH(QString, tooltip);

    auto *button = Form1->findChild<TToolButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->parentWidget(), Form1->ToolBar1);
    QCOMPARE(button->x(), x);
    QCOMPARE(button->width(), width);
    QCOMPARE(button->height(), 23);
    QCOMPARE(button->toolTip(), tooltip);
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    if (image < 0) {
        QCOMPARE(button->Style(), Vcl::tbsSeparator);
        QVERIFY(!button->isEnabled());
        return;
    }
    QCOMPARE(button->ImageIndex(), image);
    const QImage shown =
            button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage listed = Form1->ImageList1->icon(image).pixmap(16, 16).toImage().convertToFormat(
            QImage::Format_ARGB32);
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, listed);
}

void tst_MainWindow::menuItems_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("menuCaption");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("文件") << u"N1"_s << u"文件(&F)"_s
                          << QStringList {u"O1"_s, u"N2"_s, u"S1"_s, u"A1"_s, u"tuichgu1"_s}
                          << QStringList {u"打开(&O)"_s, u"新建(&N)"_s, u"保存(&S)"_s,
                                          u"另存为(&A)"_s, u"退出(&X)"_s};
    QTest::newRow("编辑") << u"N3"_s << u"编辑(&E)"_s
                          << QStringList {u"T1"_s, u"C1"_s, u"P1"_s, u"L1"_s, u"G1"_s, u"A2"_s}
                          << QStringList {u"剪切(&T)"_s, u"复制(&C)"_s, u"粘贴(&P)"_s,
                                          u"查找(&F)"_s, u"替换(&G)"_s, u"全选(&A)"_s};
    QTest::newRow("格式") << u"O2"_s << u"格式(&O)"_s
                          << QStringList {u"F1"_s, u"T2"_s, u"B1"_s, u"S2"_s, u"C2"_s}
                          << QStringList {u"文本字体(&F)"_s, u"字数统计(&W)"_s, u"字体放大(&B)"_s,
                                          u"字体缩小(&S)"_s, u"背景颜色(&C)"_s};
    QTest::newRow("帮助") << u"H1"_s << u"帮助(&H)"_s << QStringList {u"VorelE1"_s, u"penlarkG1"_s}
                          << QStringList {u"联系作者Vorel(&E)"_s, u"关于penlark(&G)"_s};
}

void tst_MainWindow::menuItems()
{
    QFETCH(QString, menu);
    QFETCH(QString, menuCaption);
    QFETCH(QStringList, items);
    QFETCH(QStringList, captions);

    auto *top = Form1->findChild<TMenuItem *>(menu);
    QVERIFY(top);
    QCOMPARE(top->text(), menuCaption);
    QVERIFY(Form1->menuBar()->actions().contains(top));
    QVERIFY(top->menu());
    const QList<QAction *> actions = top->menu()->actions();
    QCOMPARE(actions.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QCOMPARE(actions.at(i)->objectName(), items.at(i));
        QCOMPARE(actions.at(i)->text(), captions.at(i));
        QVERIFY(actions.at(i)->shortcut().isEmpty());
        QVERIFY(actions.at(i)->statusTip().isEmpty());
    }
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
    m_driver.onBox([&](QMessageBox *) { seenInBoxes.append(operation()); });
    m_driver.run([&] { trigger(control); });
    m_driver.onBox(nullptr);

    QVERIFY(!m_driver.timedOut());
    QCOMPARE(m_driver.pendingSteps(), 0);
    QCOMPARE(operation(), text);
    // The commands with a dialog or a box name themselves before it opens,
    // and a cancelled dialog leaves the text in place.
    for (const QString &seen : std::as_const(seenInDialogs))
        QCOMPARE(seen, text);
    for (const QString &seen : std::as_const(seenInBoxes))
        QCOMPARE(seen, text);

    for (TFindDialog *search :
         {Form1->FindDialog, static_cast<TFindDialog *>(Form1->ReplaceDialog)}) {
        if (search->dialog())
            search->dialog()->hide();
    }
    Form2->hide();
}

void tst_MainWindow::hoveringWritesNothing()
{
    Form1->StatusBar->Panels(0)->SetText(u"当前操作:查找"_s);
    // A status tip, as hovering over a menu item sends, changes no panel.
    QStatusTipEvent tip(u"something else"_s);
    QApplication::sendEvent(Form1, &tip);
    QApplication::sendEvent(Form1->O1->menu() ? static_cast<QObject *>(Form1->O1->menu())
                                              : Form1->N1->menu(),
                            &tip);
    QCOMPARE(operation(), u"当前操作:查找"_s);
    QCOMPARE(Form1->StatusBar->Panels(1)->Text().startsWith(u"系统时间："_s), true);
}

void tst_MainWindow::characterCount_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("result");

    QTest::newRow("empty → 0") << QString() << u"共有0个汉字"_s;
    QTest::newRow("中文abc → 2") << u"中文abc"_s << u"共有2个汉字"_s;
    QTest::newRow("full-width punctuation → 0") << u"，。"_s << u"共有0个汉字"_s;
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

    Form1->RichEdit->setPlainText(u"未保存的文字"_s);
    const QList<ModalDriver::Box> boxes = m_driver.run([&] {
        if (throughExit)
            Form1->tuichgu1->trigger();
        else
            Form1->close();
    });
    // One box, and no question about the unsaved text.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).message, u"  谢谢使用墨川软件\r国产软件需要您的关心"_s);
    QCOMPARE(boxes.at(0).title, u"tst_mainwindow"_s);
    QVERIFY(!Form1->isVisible());

    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void tst_MainWindow::handlerErrors_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a full stop is added") << u"File not found"_s << u"File not found."_s;
    QTest::newRow("after a digit too") << u"I/O error 27"_s << u"I/O error 27."_s;
    QTest::newRow("not after a full stop") << u"Done."_s << u"Done."_s;
    QTest::newRow("not after a character below it") << u"What?!"_s << u"What?!"_s;
}

void tst_MainWindow::handlerErrors()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);

    bool after = false;
    const QList<ModalDriver::Box> boxes = m_driver.run([&] {
        Application->Dispatch([&] { throw Exception(message); });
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
    QTimer::singleShot(50, Form1, [&] {
        Form1->penlarkG1->trigger();
        aboutWasOpen = Form2->isVisible();
        m_driver.run([] { Form1->close(); });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool hung = false;
    connect(&watchdog, &QTimer::timeout, [&] {
        hung = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(10000);
    const int result = Application->Run();
    QVERIFY(!hung);
    QCOMPARE(result, 0);
    QVERIFY(aboutWasOpen);
}

PENLARK_WINDOW_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
