// SPDX-License-Identifier: MIT
// The About window as its description builds it, the thanks text that
// scrolls through its panel, and the About and Contact commands.
#include "AppTestMain.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QUrl>

using namespace Qt::StringLiterals;

// Compares the About window with fixed values for its frame, picture, labels and scrolling text,
// then drives it through the main window's commands. Every function starts on windows newly made
// by WindowTest, with Form2 hidden, so those that need measured text show it first. Label1 is
// scrolled in three ways that must agree: ticks sent by hand, CatchUp() and real time. The command
// tests read their outcome from the status bar, the live windows and the caught mail URLs.
class tst_About : public WindowTest
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in the order declared; one ending in _data is no test but fills the
    // table for the test of that name.
    void windowSettings();
    void image();
    void labels_data();
    void labels();
    void thanksText();
    void scroll_data();
    void scroll();
    void scrollRunsWhileHidden();
    void aboutShowsOneWindow();
    void closingOnlyHides();
    void contact();

private:
    static QString operation() { return Form1->StatusBar->Panels(0)->Text(); }
    static int aboutWindows();
    // Emits the timer's signal by hand, so that scroll() can send hundreds of ticks without
    // waiting 100 ms for each.
    static void tick() { emit Form2->Timer1->OnTimer(Form2->Timer1); }
};

int tst_About::aboutWindows()
{
    int count = 0;
    // topLevelWidgets() lists hidden windows too, so a second About window is counted even if it
    // was never shown.
    for (QWidget *window : QApplication::topLevelWidgets())
        count += qobject_cast<TForm2 *>(window) ? 1 : 0;
    return count;
}

void tst_About::windowSettings()
{
    QCOMPARE(Form2->Caption(), u"关于Penlark"_s);
    Form2->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    QCOMPARE(Form2->pos(), QPoint(335, 137));
    QCOMPARE(Form2->Width(), 310);
    QCOMPARE(Form2->Height(), 187);
    // The client area is 8 narrower and 31 lower than the window's own 310 by 187.
    QCOMPARE(Form2->clientArea()->size(), QSize(302, 156));
    const Qt::WindowFlags flags = Form2->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(Form2->clientArea()->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
    QCOMPARE(Form2->Font().Name, u"MS Sans Serif"_s);
    // A negative height is the character size in pixels: -11 means 11, as labels() checks through
    // pixelSize().
    QCOMPARE(Form2->Font().Height, -11);
    QVERIFY(!Form2->windowIcon().isNull());
    QVERIFY(!Form2->Menu());
}

void tst_About::image()
{
    QCOMPARE(Form2->Image1->parentWidget(), Form2->clientArea());
    QCOMPARE(Form2->Image1->Picture(), u":/resources/images/penlark-32.svg"_s);
    QVERIFY(!Form2->Image1->pixmap().isNull());
    QCOMPARE(Form2->Image1->pixmap().size(), QSize(32, 32));
    QCOMPARE(Form2->Image1->geometry(), QRect(8, 8, 32, 32));
}

// The first word of a row's name is the label's object name, by which labels() finds it, so it
// must stay first. For a label that sizes itself, the size given here is a minimum.
void tst_About::labels_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("autoSize");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("color");

    const QColor windowText = Qt::black;
    const QString xingkai = u"华文行楷"_s;
    const QString kaiti = u"楷体_GB2312"_s;
    const QString sans = u"MS Sans Serif"_s;
    QTest::newRow("Label2 Penlark") << QPoint(63, 14) << QSize(64, 19) << true << u"Penlark"_s
                                    << xingkai << -19 << true << QColor(0, 128, 0);
    QTest::newRow("Label3 version")
            << QPoint(22, 44) << QSize(106, 11) << true << u"版   本：    1.0.0 Build"_s << xingkai
            << -11 << false << windowText;
    QTest::newRow("Label5 maker") << QPoint(11, 64) << QSize(118, 13) << true << u"出品：墨川软件"_s
                                  << sans << -11 << false << windowText;
    QTest::newRow("Label6 adviser") << QPoint(14, 90) << QSize(96, 12) << true
                                    << u"技术顾问：墨川"_s << kaiti << -12 << false << windowText;
    QTest::newRow("Label7 author") << QPoint(29, 113) << QSize(60, 12) << true << u"作者：Vorel"_s
                                   << kaiti << -12 << false << windowText;
    QTest::newRow("Label4 e-mail")
            << QPoint(10, 133) << QSize(129, 13) << false << QStringLiteral(PENLARK_AUTHOR_EMAIL)
            << sans << -11 << false << windowText;
}

void tst_About::labels()
{
    QFETCH(QPoint, position);
    QFETCH(QSize, size);
    QFETCH(bool, autoSize);
    QFETCH(QString, caption);
    QFETCH(QString, family);
    QFETCH(int, height);
    QFETCH(bool, bold);
    QFETCH(QColor, color);

    // Labels measure their text once their window is shown.
    Form2->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    // "Label2 Penlark" gives "Label2".
    const QString name = QString::fromLatin1(QTest::currentDataTag()).section(u' ', 0, 0);
    auto *label = Form2->findChild<TLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), Form2->clientArea());
    QCOMPARE(label->Caption(), caption);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->pos(), position);
    QCOMPARE(label->AutoSize(), autoSize);
    // A label that sizes itself keeps the described size and grows where the
    // stand-in fonts need more room; a fixed one keeps its size.
    const QSize textSize = label->fontMetrics().size(0, label->text());
    // expandedTo() takes the larger value in each direction: a described 64 by 19 with text of 70
    // by 18 gives 70 by 19.
    QCOMPARE(label->size(), autoSize ? size.expandedTo(textSize) : size);
    QCOMPARE(label->font().family(), family);
    QCOMPARE(label->font().pixelSize(), -height);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->palette().color(QPalette::WindowText), color);
    if (family != u"MS Sans Serif")
        QCOMPARE(label->Font().Charset, Vcl::GB2312_CHARSET);
    QVERIFY(!label->Transparent());

    // Nothing lies over any part of the label.
    const QRect area = label->geometry();
    // childAt() answers with the topmost child at a point. QRect's right and bottom are the last
    // pixels inside, so all four corners belong to the label.
    for (const QPoint &corner :
         {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()})
        QCOMPARE(Form2->clientArea()->childAt(corner), label);
}

void tst_About::thanksText()
{
    const QStringList lines {u"感谢您的使用这是"_s, u"我的第一个自做小"_s, u"软件如果您在使用"_s,
                             u"过程中发现有什么"_s, u"问题，请与我联系"_s, u"本人将感激不尽。"_s};
    Form2->Show();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    TLabel *label = Form2->Label1;
    // Two CRs follow every line, the last one included. Caption() keeps them as given, while the
    // text drawn has a newline for each.
    QCOMPARE(label->Caption(), lines.join(u"\r\r"_s) + u"\r\r"_s);
    QCOMPARE(label->text(), lines.join(u"\n\n"_s) + u"\n\n"_s);

    QCOMPARE(label->font().family(), u"华文行楷"_s);
    QCOMPARE(label->font().pixelSize(), 12);
    QCOMPARE(label->Font().Charset, Vcl::GB2312_CHARSET);
    QVERIFY(!label->font().bold());
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    QVERIFY(label->Transparent());
    QVERIFY(!label->autoFillBackground());
    QVERIFY(!label->AutoSize());

    // The panel clips the text as it scrolls through.
    TPanel *panel = Form2->Panel1;
    QCOMPARE(label->parentWidget(), panel);
    QCOMPARE(panel->parentWidget(), Form2->clientArea());
    // The height, 145, is also where scroll() expects the text to come in again from below.
    QCOMPARE(panel->geometry(), QRect(150, 8, 145, 145));
    QCOMPARE(panel->BevelOuter(), Vcl::bvNone);
    QCOMPARE(panel->frameStyle(), int(QFrame::NoFrame));
    QCOMPARE(label->x(), 14);
    QCOMPARE(label->width(), 121);
    // At least the described height, and room for every line.
    QVERIFY(label->height() >= 145);
    QVERIFY(label->height() >= label->fontMetrics().size(0, label->text()).height());
}

// A tick moves the text up by 1, and once its top is past -136 it goes to 145 instead. From 145
// down to -136 is 281 ticks, and the jump is one more, so a round takes 282.
void tst_About::scroll_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<qint64>("ticks");
    QTest::addColumn<int>("top");

    QTest::newRow("1 tick: -1") << 0 << qint64(1) << -1;
    QTest::newRow("136 ticks: -136, not yet past -(121 + 15)") << 0 << qint64(136) << -136;
    QTest::newRow("137 ticks: past it, to the panel's height") << 0 << qint64(137) << 145;
    QTest::newRow("138 ticks: 144") << 0 << qint64(138) << 144;
    QTest::newRow("282 ticks: back at 0") << 0 << qint64(282) << 0;
    QTest::newRow("418 ticks: -136 again") << 0 << qint64(418) << -136;
    QTest::newRow("137 + 282 ticks: the second jump") << 0 << qint64(137 + 282) << 145;
    QTest::newRow("137 + 2 x 282 ticks: the third jump") << 0 << qint64(137 + 2 * 282) << 145;
    QTest::newRow("from below the panel: 155 ticks to its edge, 45 more") << 300 << qint64(200) << 100;
    // Already past -136, so the first tick makes the jump.
    QTest::newRow("from above the jump: at the panel's height") << -200 << qint64(1) << 145;
    // Caught up on at once only: a day hidden, 864,000 = 3,063 rounds + 234.
    QTest::newRow("a day's ticks") << 0 << qint64(864'000) << 48;
    // 155 ticks bring the text from 300 to 145, the 1,000 full rounds change nothing, and the
    // other 45 take it to 100.
    QTest::newRow("from below the panel, 1,000 rounds on") << 300 << qint64(200 + 1000 * 282) << 100;
}

// Tick by tick, and all at once as when the window is shown again.
void tst_About::scroll()
{
    QFETCH(int, start);
    QFETCH(qint64, ticks);
    QFETCH(int, top);

    // The window stays hidden here, so no real tick adds to those sent by hand.
    TLabel *label = Form2->Label1;
    // The two rows with more ticks go through CatchUp() alone; the others must end at the same
    // place both ways.
    if (ticks < 10'000) {
        label->move(label->x(), start);
        for (qint64 i = 0; i < ticks; ++i)
            tick();
        QCOMPARE(label->y(), top);
        QCOMPARE(label->x(), 14);
    }
    // Back to the start, as the loop above has moved the label.
    label->move(label->x(), start);
    Form2->CatchUp(ticks);
    QCOMPARE(label->y(), top);
    QCOMPARE(label->x(), 14);
}

// The scroll runs from the window's creation, before it is ever shown, but
// the program does not wake for it while nobody sees it: shown, the text is
// where the ticks since would have taken it, and moves a tick at a time.
void tst_About::scrollRunsWhileHidden()
{
    QVERIFY(!Form2->isVisible());
    QVERIFY(Form2->Timer1->Enabled());
    QVERIFY(Form2->Timer1->isActive());
    QCOMPARE(Form2->Timer1->Interval(), 100);

    TLabel *label = Form2->Label1;
    QSignalSpy ticks(Form2->Timer1, &TTimer::OnTimer);
    // Setting the interval starts its count; the time since lies between
    // these two clocks'.
    QElapsedTimer before;
    before.start();
    Form2->Timer1->SetInterval(100);
    QElapsedTimer after;
    after.start();
    // From 0, the label's -y is the number of ticks caught up on: about 10 after one second, far
    // from the jump at -136.
    label->move(label->x(), 0);
    QTest::qWait(1000);
    QCOMPARE(ticks.count(), 0);
    // Read before the command, from the clock started last, so it can't exceed the ticks due; the
    // upper bound is read after the command, from the clock started first.
    const qint64 least = after.elapsed() / 100;
    Form1->penlarkG1->trigger();
    const qint64 most = before.elapsed() / 100;
    QVERIFY2(-label->y() >= least && -label->y() <= most,
             qPrintable(u"%1 after %2-%3 ticks"_s.arg(label->y()).arg(least).arg(most)));
    QVERIFY(ticks.wait(5000));
    // The spy has been counting since before the window was shown, so a single signal also proves
    // that catching up moved the text without sending the missed ticks one by one.
    QCOMPARE(ticks.count(), 1);

    // Hidden again, it stops waking.
    Form2->close();
    ticks.clear();
    // Long enough for five ticks, had the timer gone on waking.
    QTest::qWait(500);
    QCOMPARE(ticks.count(), 0);
}

void tst_About::aboutShowsOneWindow()
{
    // Turns null if the window is destroyed, so the comparison below holds only for the same
    // living window.
    QPointer<TForm2> about = Form2;
    Form1->penlarkG1->trigger();
    QCOMPARE(operation(), u"当前操作:关于Penlark"_s);
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    QCOMPARE(aboutWindows(), 1);

    // A second About, with the main window in front, brings the same window back.
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    // Emptied so that the text checked next must come from the second command, not the first.
    Form1->StatusBar->Panels(0)->SetText(QString());
    Form1->penlarkG1->trigger();
    QCOMPARE(operation(), u"当前操作:关于Penlark"_s);
    QCOMPARE(Form2, about.data());
    QCOMPARE(aboutWindows(), 1);
    QVERIFY(Form2->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(Form2));
}

void tst_About::closingOnlyHides()
{
    QPointer<TForm2> about = Form2;
    Form1->penlarkG1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));

    QVERIFY(Form2->close());
    QVERIFY(!Form2->isVisible());
    // A deleteLater() made by closing would take effect only here; without this, the check below
    // could pass on a window about to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(about);
    QCOMPARE(aboutWindows(), 1);
    QVERIFY(Form1->isVisible());
    // Still active while hidden, as the scroll's time goes on counting.
    QVERIFY(Form2->Timer1->isActive());

    Form1->penlarkG1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    QCOMPARE(Form2, about.data());
}

void tst_About::contact()
{
    Form1->VorelE1->trigger();
    QCOMPARE(operation(), u"当前操作:联系作者"_s);
    // The list is empty when the function starts, so this also proves that the command opened
    // exactly one URL.
    QCOMPARE(mails(), QList<QUrl> {QUrl(u"mailto:"_s + QStringLiteral(PENLARK_AUTHOR_EMAIL))});
    // The contact line shows the same address.
    QCOMPARE(Form2->Label4->Caption(), QStringLiteral(PENLARK_AUTHOR_EMAIL));
}

// The main() this makes creates the application and both windows before the suite object.
PENLARK_WINDOW_TEST_MAIN(tst_About)
#include "tst_about.moc"
