// SPDX-License-Identifier: MIT
// TTimer's ticks: one an interval, and held while nobody would see them.
#include "Timer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class tst_Timer : public QObject
{
    Q_OBJECT

private slots:
    void oneAnInterval();
    void heldCountsTicksDue_data();
    void heldCountsTicksDue();
};

// The first tick comes after an interval, raised by the timer.
void tst_Timer::oneAnInterval()
{
    TTimer timer;
    // Started before the timer's last start, so that it never reads less
    // than the timer waited, however slowly the test runs.
    QElapsedTimer clock;
    clock.start();
    timer.SetInterval(40);
    QSignalSpy spy(&timer, &TTimer::OnTimer);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    // Qt may fire a coarse timer up to 5 % early.
    QVERIFY(clock.elapsed() >= 38);
    QCOMPARE(spy.first().first().value<QObject *>(), &timer);
}

// Held, a timer raises nothing; resumed, it tells the ticks that came due
// and raises them again one an interval. A timer stopped meanwhile has none.
void tst_Timer::heldCountsTicksDue_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::newRow("running") << false;
    QTest::newRow("stopped while held") << true;
}

void tst_Timer::heldCountsTicksDue()
{
    QFETCH(bool, stopped);
    TTimer timer;
    QSignalSpy spy(&timer, &TTimer::OnTimer);
    // The time since the interval's count began lies between these two clocks'.
    QElapsedTimer before;
    before.start();
    timer.SetInterval(50);
    QElapsedTimer after;
    after.start();
    timer.Hold();
    QVERIFY(timer.isHeld());
    QVERIFY(timer.isActive());
    if (stopped)
        timer.SetEnabled(false);
    QTest::qWait(230);
    QCOMPARE(spy.count(), 0);
    const qint64 least = after.elapsed() / 50;
    const qint64 due = timer.Resume();
    const qint64 most = before.elapsed() / 50;
    QVERIFY(!timer.isHeld());
    QCOMPARE(spy.count(), 0);
    if (stopped) {
        QCOMPARE(due, 0);
        QVERIFY(!timer.isActive());
        QTest::qWait(100);
        QCOMPARE(spy.count(), 0);
        return;
    }
    QVERIFY2(due >= least && due <= most,
             qPrintable(QStringLiteral("%1 ticks after %2-%3 intervals").arg(due).arg(least).arg(most)));
    QVERIFY(due >= 4);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), 1);
    // Resuming a timer not held tells none.
    QCOMPARE(timer.Resume(), 0);
}

QTEST_MAIN(tst_Timer)
#include "tst_timer.moc"
