// SPDX-License-Identifier: MIT
// TTimer's ticks, one at a time or several to a wake-up.
#include "Timer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class tst_Timer : public QObject
{
    Q_OBJECT

private slots:
    void ticksPerWake_data();
    void ticksPerWake();
    void dueTicksComeFirst();
    void stoppedRaisesNone();
};

void tst_Timer::ticksPerWake_data()
{
    QTest::addColumn<int>("ticks");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("five to a wake-up") << 5;
    QTest::newRow("none is one") << 0;
}

// The first wake-up comes after as many intervals as it raises ticks.
void tst_Timer::ticksPerWake()
{
    QFETCH(int, ticks);
    TTimer timer;
    timer.SetInterval(40);
    // Started before the timer's last start, so that it never reads less
    // than the timer waited, however slowly the test runs.
    QElapsedTimer clock;
    clock.start();
    timer.SetTicksPerWake(ticks);
    const int expected = qMax(1, ticks);
    QCOMPARE(timer.TicksPerWake(), expected);

    QSignalSpy spy(&timer, &TTimer::OnTimer);
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.count(), expected);
    // Qt may fire a coarse timer up to 5 % early.
    QVERIFY(clock.elapsed() >= 38 * expected - 2);
    QCOMPARE(spy.first().first().value<QObject *>(), &timer);
}

// Going back to one tick a wake-up raises the ticks already due at once.
void tst_Timer::dueTicksComeFirst()
{
    TTimer timer;
    timer.SetInterval(50);
    // The time since the timer started lies between these two clocks'.
    QElapsedTimer before;
    before.start();
    timer.SetTicksPerWake(10);
    QElapsedTimer after;
    after.start();
    QSignalSpy spy(&timer, &TTimer::OnTimer);
    QTest::qWait(230);
    QCOMPARE(spy.count(), 0);
    const qint64 least = after.elapsed();
    timer.SetTicksPerWake(1);
    const qint64 most = before.elapsed();
    QVERIFY2(spy.count() >= qMin<qint64>(least / 50, 9) && spy.count() <= qMin<qint64>(most / 50, 9),
             qPrintable(QStringLiteral("%1 ticks after %2-%3 ms").arg(spy.count()).arg(least).arg(most)));
    QVERIFY(spy.count() >= 4);
}

void tst_Timer::stoppedRaisesNone()
{
    TTimer timer;
    timer.SetInterval(50);
    timer.SetTicksPerWake(10);
    timer.SetEnabled(false);
    QSignalSpy spy(&timer, &TTimer::OnTimer);
    QTest::qWait(230);
    timer.SetTicksPerWake(1);
    QTest::qWait(100);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!timer.isActive());
}

QTEST_MAIN(tst_Timer)
#include "tst_timer.moc"
