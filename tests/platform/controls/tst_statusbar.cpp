// SPDX-License-Identifier: MIT
// The status bar's panels: where they sit, and that a new text costs the
// repaint of its own panel and nothing more.
#include "StatusBar.h"

#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Counts the layout requests that reach the widgets it watches, and gathers
// the parts of the window they paint.
class Watcher : public QObject
{
public:
    int layoutRequests = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            painted += static_cast<QPaintEvent *>(event)->region().translated(
                    widget->mapTo(widget->window(), QPoint()));
        }
        return false;
    }
};

QVariantList panels(const QString &firstText, int firstWidth, const QString &lastText,
                    int lastWidth)
{
    return {QVariantMap {{u"Text"_s, firstText}, {u"Width"_s, firstWidth}},
            QVariantMap {{u"Text"_s, lastText}, {u"Width"_s, lastWidth}}};
}

} // namespace

class tst_StatusBar : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void newTextRepaintsOnlyItsPanel_data();
    void newTextRepaintsOnlyItsPanel();
};

void tst_StatusBar::placement_data()
{
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("lastWidth");

    QTest::newRow("room to spare") << 400 << 148;
    QTest::newRow("just the room") << 302 << 50;
    QTest::newRow("too narrow: the last keeps its least") << 200 << 50;
}

// Panels run from the left edge, two pixels apart and two below the top;
// the last one reaches to the right edge, never narrower than described.
void tst_StatusBar::placement()
{
    QFETCH(int, barWidth);
    QFETCH(int, lastWidth);

    TStatusBar bar;
    bar.SetPanels(panels(u"one"_s, 250, u"two"_s, 50));
    bar.resize(barWidth, 21);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    QCOMPARE(bar.Panels(0)->geometry(), QRect(0, 2, 250, 19));
    QCOMPARE(bar.Panels(1)->geometry(), QRect(252, 2, lastWidth, 19));
    QCOMPARE(bar.panelItems(), panels(u"one"_s, 250, u"two"_s, lastWidth));
}

void tst_StatusBar::newTextRepaintsOnlyItsPanel_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("text");

    QTest::newRow("the clock, longer") << 1 << u"系统时间：[2026/12/16 15:04:05]"_s;
    QTest::newRow("the clock, shorter") << 1 << u"时"_s;
    QTest::newRow("the operation") << 0 << u"当前操作:打开文档"_s;
}

void tst_StatusBar::newTextRepaintsOnlyItsPanel()
{
    QFETCH(int, panel);
    QFETCH(QString, text);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addStretch();
    auto *bar = new TStatusBar;
    bar->setFixedHeight(21);
    layout->addWidget(bar);
    bar->SetPanels(panels(u"当前操作："_s, 250, u"系统时间："_s, 50));
    window.resize(536, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);

    Watcher watcher;
    for (QWidget *widget :
         {&window, static_cast<QWidget *>(bar), static_cast<QWidget *>(bar->Panels(0)),
          static_cast<QWidget *>(bar->Panels(1))})
        widget->installEventFilter(&watcher);
    const QRect before = bar->Panels(panel)->geometry();

    TStatusPanel *written = bar->Panels(panel);
    const QRect where(written->mapTo(&window, QPoint()), written->size());
    written->SetText(text);
    QTRY_VERIFY(!watcher.painted.isEmpty());
    QCoreApplication::processEvents();

    QCOMPARE(watcher.layoutRequests, 0);
    QCOMPARE(watcher.painted - where, QRegion());
    QCOMPARE(bar->Panels(panel)->geometry(), before);
    QCOMPARE(bar->Panels(panel)->Text(), text);
}

QTEST_MAIN(tst_StatusBar)
#include "tst_statusbar.moc"
