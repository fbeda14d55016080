// SPDX-License-Identifier: MIT
// A call off the GUI thread: its value and its errors come back, a cancel
// interrupts a blocking system call, a call left behind is safe, and where
// no thread can be had the call runs in place.
#include "Call.h"

#include <QTest>

#include <atomic>
#include <cerrno>
#include <grp.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Reads a pipe nobody writes to: blocks until a signal interrupts it, and
// fails with ECANCELED once cancelled.
int readUntilCancelled(int fd)
{
    char byte;
    for (;;) {
        if (::read(fd, &byte, 1) >= 0)
            return 1;
        if (errno != EINTR || work::cancelled())
            throw std::system_error(errno, std::generic_category());
    }
}

} // namespace

class tst_Call : public QObject
{
    Q_OBJECT

private slots:
    void valueAndErrors_data();
    void valueAndErrors();
    void cancelInterruptsABlockingCall();
    void progressShows();
    void leftBehind();
    void noThreadRunsInPlace();
};

void tst_Call::valueAndErrors_data()
{
    QTest::addColumn<int>("outcome"); // 0 a value, else the errno thrown; -1 another exception

    QTest::newRow("a value") << 0;
    QTest::newRow("a system error") << EIO;
    QTest::newRow("another exception") << -1;
}

void tst_Call::valueAndErrors()
{
    QFETCH(int, outcome);

    work::Call<std::string> call("subject", [outcome]() -> std::string {
        if (outcome > 0)
            throw std::system_error(outcome, std::generic_category());
        if (outcome < 0)
            throw std::runtime_error("odd");
        return "done";
    });
    QVERIFY(call.wait(10s));
    QVERIFY(!call.ranInPlace());
    if (outcome == 0) {
        QVERIFY(!call.error());
        QCOMPARE(call.take(), std::string("done"));
    } else if (outcome > 0) {
        try {
            call.take();
            QFAIL("no error");
        } catch (const std::system_error &e) {
            QCOMPARE(e.code().value(), outcome);
        }
    } else {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, call.take());
    }
}

void tst_Call::cancelInterruptsABlockingCall()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const int reading = ends[0];
    work::Call<int> call("pipe", [reading] { return readUntilCancelled(reading); });
    QVERIFY(!call.wait(100ms)); // blocked in read()
    call.cancel();
    QVERIFY(call.cancelRequested());
    QVERIFY2(call.wait(10s), "the blocked read was not interrupted");
    try {
        call.take();
        QFAIL("no error");
    } catch (const std::system_error &e) {
        QCOMPARE(e.code().value(), ECANCELED);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

void tst_Call::progressShows()
{
    std::atomic<bool> go {false};
    work::Call<void> call("bytes", [&go] {
        work::addBytes(40);
        work::addBytes(2);
        while (!go)
            std::this_thread::sleep_for(1ms);
    });
    QTRY_COMPARE(call.bytes(), std::uint64_t(42));
    go = true;
    QVERIFY(call.wait(10s));
    QCOMPARE(work::current(), nullptr); // the test's own thread runs no call
}

// A call its owner no longer waits for finishes on its own and frees what
// it holds; nothing of the owner's is touched.
void tst_Call::leftBehind()
{
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    {
        work::Call<int> call("left", [gate, held = std::move(held)] {
            while (!*gate)
                std::this_thread::sleep_for(1ms);
            return *held;
        });
        QVERIFY(!call.ended());
    }
    QVERIFY(!watch.expired()); // the thread still holds it
    *gate = true;
    QTRY_VERIFY(watch.expired());
}

// A process at its thread limit (RLIMIT_NPROC, for a user other than root,
// whom it does not bind) gets its calls run in place, whole.
void tst_Call::noThreadRunsInPlace()
{
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const rlimit one {1, 1};
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0 || ::setrlimit(RLIMIT_NPROC, &one) != 0)
            ::_exit(10);
        std::thread probe;
        try {
            probe = std::thread([] {});
            probe.join();
            ::_exit(11); // the limit does not hold here
        } catch (const std::system_error &) { }
        work::Call<int> call("in place", [] { return 42; });
        work::Call<int> failing(
                "in place", []() -> int { throw std::system_error(EIO, std::generic_category()); });
        bool failed = false;
        try {
            failing.take();
        } catch (const std::system_error &e) {
            failed = e.code().value() == EIO;
        }
        ::_exit(call.ended() && call.ranInPlace() && call.take() == 42 && failing.ended() && failed
                        ? 0
                        : 12);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 11)
        QSKIP("the thread limit does not hold here");
    QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_APPLESS_MAIN(tst_Call)
#include "tst_call.moc"
