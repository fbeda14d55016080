// SPDX-License-Identifier: MIT
#include "DockLayout.h"

#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// A control that asks for whatever size it is told to.
class Bar : public QWidget
{
public:
    Bar(QWidget *parent, QSize hint) : QWidget(parent), m_hint(hint) { }
    QSize sizeHint() const override { return m_hint; }
    void ask(QSize hint)
    {
        m_hint = hint;
        updateGeometry();
    }

private:
    QSize m_hint;
};

// A container of 200 x 100 with its layout, shown so that show and hide
// reach the layout as they do in a window.
struct Container
{
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    DockLayout *layout = new DockLayout(widget.get());

    Container()
    {
        widget->resize(200, 100);
        widget->show();
    }

    Bar *dock(QSize hint, Vcl::TAlign align)
    {
        auto *bar = new Bar(widget.get(), hint);
        bar->show();
        layout->setAlign(bar, align);
        return bar;
    }

    // Lets the posted layout requests run, as the event loop would.
    void settle() const { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }
};

} // namespace

class TestDockLayout : public QObject
{
    Q_OBJECT

private slots:
    void edgesTakenInDockingOrder_data();
    void edgesTakenInDockingOrder();
    void controlThatGrows();
    void hiddenControlTakesNoRoom();
    void dockedAgainKeepsItsTurn();
    void controlNotDocked();
    void sizeHintWrapsTheClient();
};

void TestDockLayout::edgesTakenInDockingOrder_data()
{
    QTest::addColumn<QList<int>>("aligns");
    QTest::addColumn<QList<QRect>>("expected");

    // A top or bottom bar asks for 10 px, a left or right one for 20 px.
    QTest::newRow("top, bottom, client")
            << QList<int> {Vcl::alTop, Vcl::alBottom, Vcl::alClient}
            << QList<QRect> {{0, 0, 200, 10}, {0, 90, 200, 10}, {0, 10, 200, 80}};
    QTest::newRow("left, top, client: the top bar starts after the left one")
            << QList<int> {Vcl::alLeft, Vcl::alTop, Vcl::alClient}
            << QList<QRect> {{0, 0, 20, 100}, {20, 0, 180, 10}, {20, 10, 180, 90}};
    QTest::newRow("top, left, client: the left bar starts under the top one")
            << QList<int> {Vcl::alTop, Vcl::alLeft, Vcl::alClient}
            << QList<QRect> {{0, 0, 200, 10}, {0, 10, 20, 90}, {20, 10, 180, 90}};
    QTest::newRow("client first, then right and bottom")
            << QList<int> {Vcl::alClient, Vcl::alRight, Vcl::alBottom}
            << QList<QRect> {{0, 0, 180, 90}, {180, 0, 20, 100}, {0, 90, 180, 10}};
    QTest::newRow("two bars on one edge, in turn")
            << QList<int> {Vcl::alTop, Vcl::alTop, Vcl::alClient}
            << QList<QRect> {{0, 0, 200, 10}, {0, 10, 200, 10}, {0, 20, 200, 80}};
    // Bars taller than the window: the first docked keep their size, the
    // last get what is left, down to nothing, and never overlap.
    QList<int> crowded(9, Vcl::alTop);
    QList<QRect> places;
    for (int i = 0; i < 9; ++i)
        places.append({0, 10 * i, 200, 10});
    crowded << Vcl::alBottom << Vcl::alBottom << Vcl::alLeft << Vcl::alClient;
    places << QRect(0, 90, 200, 10) << QRect(0, 90, 200, 0) << QRect(0, 90, 20, 0)
           << QRect(20, 90, 180, 0);
    QTest::newRow("bars taller than the window") << crowded << places;
}

void TestDockLayout::edgesTakenInDockingOrder()
{
    QFETCH(const QList<int>, aligns);
    QFETCH(const QList<QRect>, expected);

    Container container;
    QList<Bar *> bars;
    for (int align : aligns) {
        // Each bar asks for more than it may have on the other axis, which must not count.
        const bool horizontal = align == Vcl::alTop || align == Vcl::alBottom;
        bars.append(
                container.dock(horizontal ? QSize(500, 10) : QSize(20, 500), Vcl::TAlign(align)));
    }
    container.settle();
    for (qsizetype i = 0; i < bars.size(); ++i)
        QCOMPARE(bars.at(i)->geometry(), expected.at(i));
}

void TestDockLayout::controlThatGrows()
{
    Container container;
    Bar *top = container.dock(QSize(50, 10), Vcl::alTop);
    Bar *bottom = container.dock(QSize(50, 12), Vcl::alBottom);
    Bar *client = container.dock(QSize(50, 50), Vcl::alClient);
    container.settle();
    QCOMPARE(client->geometry(), QRect(0, 10, 200, 78));

    top->ask(QSize(50, 30));
    bottom->ask(QSize(50, 20));
    container.settle();
    QCOMPARE(top->geometry(), QRect(0, 0, 200, 30));
    QCOMPARE(bottom->geometry(), QRect(0, 80, 200, 20));
    QCOMPARE(client->geometry(), QRect(0, 30, 200, 50));

    // The container's own size still decides: a resize is not a request.
    container.widget->resize(300, 200);
    container.settle();
    QCOMPARE(top->geometry(), QRect(0, 0, 300, 30));
    QCOMPARE(client->geometry(), QRect(0, 30, 300, 150));
}

void TestDockLayout::hiddenControlTakesNoRoom()
{
    Container container;
    Bar *top = container.dock(QSize(50, 10), Vcl::alTop);
    Bar *left = container.dock(QSize(20, 50), Vcl::alLeft);
    Bar *client = container.dock(QSize(50, 50), Vcl::alClient);
    container.settle();

    top->hide();
    container.settle();
    QCOMPARE(left->geometry(), QRect(0, 0, 20, 100));
    QCOMPARE(client->geometry(), QRect(20, 0, 180, 100));

    left->hide();
    container.settle();
    QCOMPARE(client->geometry(), QRect(0, 0, 200, 100));

    top->show();
    left->show();
    container.settle();
    QCOMPARE(top->geometry(), QRect(0, 0, 200, 10));
    QCOMPARE(left->geometry(), QRect(0, 10, 20, 90));
    QCOMPARE(client->geometry(), QRect(20, 10, 180, 90));
}

void TestDockLayout::dockedAgainKeepsItsTurn()
{
    Container container;
    Bar *first = container.dock(QSize(20, 10), Vcl::alTop);
    Bar *second = container.dock(QSize(20, 10), Vcl::alTop);
    Bar *client = container.dock(QSize(50, 50), Vcl::alClient);

    // Moved to the left edge, the first bar still goes first: the second top
    // bar starts after it.
    container.layout->setAlign(first, Vcl::alLeft);
    container.settle();
    QCOMPARE(first->geometry(), QRect(0, 0, 20, 100));
    QCOMPARE(second->geometry(), QRect(20, 0, 180, 10));
    QCOMPARE(client->geometry(), QRect(20, 10, 180, 90));
    QCOMPARE(container.layout->count(), 3);
}

void TestDockLayout::controlNotDocked()
{
    Container container;
    Bar *top = container.dock(QSize(20, 10), Vcl::alTop);
    Bar *client = container.dock(QSize(50, 50), Vcl::alClient);
    auto *free = new Bar(container.widget.get(), QSize(400, 400));
    free->setGeometry(5, 6, 7, 8);
    free->show();
    container.layout->setAlign(free, Vcl::alNone);
    container.settle();
    QCOMPARE(free->geometry(), QRect(5, 6, 7, 8));
    QCOMPARE(container.layout->count(), 2);

    // Undocked, a bar stays where it was last put and the client takes its room.
    container.layout->setAlign(top, Vcl::alNone);
    container.settle();
    QCOMPARE(top->geometry(), QRect(0, 0, 200, 10));
    QCOMPARE(client->geometry(), QRect(0, 0, 200, 100));

    // A docked control that is deleted leaves the layout.
    delete client;
    container.settle();
    QCOMPARE(container.layout->count(), 0);
}

void TestDockLayout::sizeHintWrapsTheClient()
{
    Container container;
    Bar *top = container.dock(QSize(30, 10), Vcl::alTop);
    container.dock(QSize(25, 40), Vcl::alLeft);
    container.dock(QSize(60, 50), Vcl::alClient);
    QCOMPARE(container.layout->sizeHint(), QSize(85, 60));
    top->hide();
    QCOMPARE(container.layout->sizeHint(), QSize(85, 50));
    QCOMPARE(container.layout->minimumSize(), QSize(0, 0));
}

QTEST_MAIN(TestDockLayout)
#include "tst_docklayout.moc"
