// SPDX-License-Identifier: MIT
// The GUI thread's side of a call: a call's end wakes whoever waits for it,
// nothing asks in between (a call stuck in the kernel costs an idle program
// no wake-up), and the program's end has one deadline for every wait.
#include "Call.h"
#include "Waiting.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A call blocked in read() on a pipe that nobody writes until the test lets
// it go: in the kernel, as a call on a dead mount is.
class StuckCall
{
public:
    StuckCall()
    {
        if (::pipe(m_ends) != 0)
            qFatal("no pipe");
        const int reading = m_ends[0];
        call = std::make_shared<work::Call<int>>("stuck", [reading] {
            char byte;
            return int(::read(reading, &byte, 1));
        });
    }
    ~StuckCall()
    {
        release();
        call->wait(10s);
        ::close(m_ends[0]);
        ::close(m_ends[1]);
    }
    void release()
    {
        if (!m_released)
            m_released = ::write(m_ends[1], "x", 1) == 1;
    }

    std::shared_ptr<work::Call<int>> call;

private:
    int m_ends[2] = {-1, -1};
    bool m_released = false;
};

// The main thread's voluntary context switches so far: each time it went to
// sleep in the kernel, which every wake-up of its event loop ends.
long sleepsOfMainThread()
{
    QFile status(u"/proc/self/task/%1/status"_s.arg(::getpid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return -1;
}

struct Wakes
{
    long sleeps = 0;
    int awakenings = 0; // the event dispatcher's
};

// The wake-ups of a second of the event loop running `wait`, which must
// return after about a second.
Wakes wakesDuring(const std::function<void()> &wait)
{
    int awakenings = 0;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const QMetaObject::Connection counting = QObject::connect(
            dispatcher, &QAbstractEventDispatcher::awake, [&awakenings] { ++awakenings; });
    const long before = sleepsOfMainThread();
    wait();
    const long after = sleepsOfMainThread();
    QObject::disconnect(counting);
    return {after - before, awakenings};
}

void runLoopFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class tst_Waiting : public QObject
{
    Q_OBJECT

private slots:
    void endWakesTheWaiter_data();
    void endWakesTheWaiter();
    void contextGoneNothingRuns();
    void stuckCallWakesNothing_data();
    void stuckCallWakesNothing();
    void oneDeadlineAtTheEnd();
};

// A call that ends wakes a whenEnded and a Waiting, whichever waits for it,
// also one that ended before anyone waited.
void tst_Waiting::endWakesTheWaiter_data()
{
    QTest::addColumn<bool>("waiting"); // work::Waiting rather than whenEnded
    QTest::addColumn<bool>("endedBefore");

    QTest::newRow("whenEnded, ends while waited for") << false << false;
    QTest::newRow("whenEnded, ended before") << false << true;
    QTest::newRow("Waiting, ends while waited for") << true << false;
    QTest::newRow("Waiting, ended before") << true << true;
}

void tst_Waiting::endWakesTheWaiter()
{
    QFETCH(bool, waiting);
    QFETCH(bool, endedBefore);

    StuckCall stuck;
    if (endedBefore) {
        stuck.release();
        QVERIFY(stuck.call->wait(10s));
    } else {
        QTimer::singleShot(100, [&] { stuck.release(); });
    }
    if (waiting) {
        work::Waiting wait([&] { return stuck.call->ended(); });
        QCOMPARE(wait.run(QEventLoop::AllEvents, 10s), work::Waiting::Ended);
    } else {
        QObject context;
        int value = 0;
        int runs = 0;
        work::whenEnded<int>(&context, stuck.call, [&](work::Call<int> &call) {
            value = call.take();
            ++runs;
        });
        QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);
        QCOMPARE(value, 1);
        runLoopFor(50ms); // and only once
        QCOMPARE(runs, 1);
    }
}

// A waiter whose context has gone is not called when the call ends.
void tst_Waiting::contextGoneNothingRuns()
{
    StuckCall stuck;
    bool ran = false;
    {
        QObject context;
        work::whenEnded<int>(&context, stuck.call, [&](work::Call<int> &) { ran = true; });
    }
    stuck.release();
    QVERIFY(stuck.call->wait(10s));
    runLoopFor(100ms);
    QVERIFY(!ran);
}

// An idle event loop with a call stuck in the kernel, waited for by
// whenEnded or by a Waiting, wakes no more than one with no call at all:
// nothing asks the call whether it has ended.
void tst_Waiting::stuckCallWakesNothing_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("whenEnded") << u"whenEnded"_s;
    QTest::newRow("Waiting") << u"Waiting"_s;
    QTest::newRow("both, and a second call") << u"both"_s;
}

void tst_Waiting::stuckCallWakesNothing()
{
    QFETCH(QString, how);

    runLoopFor(100ms); // what start-up posted
    const Wakes idle = wakesDuring([] { runLoopFor(1s); });

    StuckCall stuck;
    StuckCall other;
    QObject context;
    bool ran = false;
    if (how != u"Waiting"_s)
        work::whenEnded<int>(&context, stuck.call, [&](work::Call<int> &) { ran = true; });
    if (how == u"both"_s)
        work::whenEnded<int>(&context, other.call, [&](work::Call<int> &) { ran = true; });
    runLoopFor(100ms); // the first look of each waiter
    const Wakes waiting = wakesDuring([&] {
        if (how == u"whenEnded"_s) {
            runLoopFor(1s);
            return;
        }
        work::Waiting wait([&] { return stuck.call->ended(); });
        QCOMPARE(wait.run(QEventLoop::AllEvents, 1s), work::Waiting::TimedOut);
    });
    qInfo("idle: %ld sleeps, %d awakenings; a call stuck: %ld sleeps, %d awakenings", idle.sleeps,
          idle.awakenings, waiting.sleeps, waiting.awakenings);
    QVERIFY(!ran);
    QVERIFY(idle.sleeps >= 0);
    // A timer asking every 10 ms would add about a hundred of each.
    QVERIFY2(waiting.sleeps <= idle.sleeps + 3, qPrintable(QString::number(waiting.sleeps)));
    QVERIFY2(waiting.awakenings <= idle.awakenings + 3,
             qPrintable(QString::number(waiting.awakenings)));
}

// Once the end has begun, every wait lasts until its one deadline at most,
// together: three waits for calls stuck in the kernel, one after another,
// take about a second in all, not three. In a child process: the deadline
// lasts for the rest of the process.
void tst_Waiting::oneDeadlineAtTheEnd()
{
    if (qEnvironmentVariableIsSet("PENLARK_DEADLINE_CHILD")) {
        StuckCall stuck;
        QVERIFY(!work::endDeadline());
        QCOMPARE(work::withinEnd(5s), 5s);
        QElapsedTimer clock;
        clock.start();
        work::beginEnd();
        QVERIFY(work::endDeadline());
        QVERIFY(work::withinEnd(5s) <= work::EndPatience);
        {
            work::Waiting first([&] { return stuck.call->ended(); });
            QCOMPARE(first.run(QEventLoop::AllEvents, 5s), work::Waiting::TimedOut);
        }
        QVERIFY(!stuck.call->wait(work::withinEnd(5s)));
        {
            work::Waiting unlimited([&] { return stuck.call->ended(); });
            QCOMPARE(unlimited.run(), work::Waiting::TimedOut);
        }
        QCOMPARE(work::withinEnd(5s), 0ms);
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 900 && took < 2000, qPrintable(QString::number(took)));
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PENLARK_DEADLINE_CHILD"_s, u"1"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"oneDeadlineAtTheEnd"_s});
    QVERIFY(child.waitForFinished(30000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAll().constData());
}

QTEST_GUILESS_MAIN(tst_Waiting)
#include "tst_waiting.moc"
