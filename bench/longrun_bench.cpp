// SPDX-License-Identifier: MIT
// A day of the two timers without waiting a day: the main window's clock
// (every second: 86,400 ticks) and the About window's scroll (every 100 ms:
// 864,000 ticks), called as their timers call them, ten scroll ticks to a
// clock tick, the event loop running after each clock tick so that what they
// changed is painted. The About window stays hidden, as it mostly is.
//
// The clock the handlers read is moved on a second a clock tick, so that the
// status bar shows each second of the day once, as it would: this program
// answers for the wall-clock calls (clock_gettime for CLOCK_REALTIME,
// gettimeofday, time) in place of the C library, adding the simulated time.
// Qt's timers run on the monotonic clock and are left alone.
#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"
#include "report.h"
#include "show_penlark.h"

#include <QCoreApplication>
#include <QTest>

#include <dlfcn.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

std::atomic<long> simulatedSeconds {0};

template<class F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int clock_gettime(clockid_t clock, timespec *time) noexcept
{
    static const auto real = next<int (*)(clockid_t, timespec *)>("clock_gettime");
    const int result = real(clock, time);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        time->tv_sec += simulatedSeconds.load();
    return result;
}

extern "C" int gettimeofday(timeval *time, void *zone) noexcept
{
    static const auto real = next<int (*)(timeval *, void *)>("gettimeofday");
    const int result = real(time, zone);
    // Declared nonnull: the C library takes no null here.
    if (result == 0)
        time->tv_sec += simulatedSeconds.load();
    return result;
}

extern "C" time_t time(time_t *out) noexcept
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (out)
        *out = now.tv_sec;
    return now.tv_sec;
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    if (!bench::showPenlark("bench_longrun"))
        return 1;
    QTest::qWait(1500);

    constexpr int kClockTicks = 86'400;
    constexpr int kScrollTicksPerClockTick = 10;
    Form1->Timer1Timer(Form1->Timer1);
    const QString clockBefore = Form1->StatusBar->Panels(1)->Text();
    const long rssBefore = bench::residentKb();
    const double heapBefore = bench::heapInUseMb();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kClockTicks; ++i) {
        for (int k = 0; k < kScrollTicksPerClockTick; ++k)
            Form2->Timer1Timer(Form2->Timer1);
        simulatedSeconds.fetch_add(1);
        Form1->Timer1Timer(Form1->Timer1);
        QCoreApplication::processEvents();
    }
    const double seconds = bench::secondsSince(start);
    QTest::qWait(100);
    const long rssAfter = bench::residentKb();
    const double heapAfter = bench::heapInUseMb();
    const QString clockAfter = Form1->StatusBar->Panels(1)->Text();

    bench::row("24 h of ticks: 86,400 clock + 864,000 scroll",
               bench::format("%.1f s", seconds) + " to run", "", "");
    bench::row("  resident memory before -> after",
               bench::format("%.1f", rssBefore / 1024.0)
                       + bench::format(" -> %.1f MB", rssAfter / 1024.0),
               "", "");
    std::printf("  clock shown before: %s\n  clock shown after:  %s\n", qPrintable(clockBefore),
                qPrintable(clockAfter));
    bench::row("  heap in use before -> after",
               bench::format("%.2f", heapBefore) + bench::format(" -> %.2f MB", heapAfter), "", "");
    return 0;
}
