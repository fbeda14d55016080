// SPDX-License-Identifier: MIT
// What Penlark costs while nobody uses it: the CPU time of the whole process
// over SECONDS seconds of its event loop (20 unless given), scaled to a
// minute, with the About window closed and open, and what one tick of the
// status-bar clock costs: the difference that stopping the clock makes,
// divided by its ticks, and a tick's handler and repaint alone. The About
// window's scrolling thanks cost the difference between the About window
// open and closed; hidden, what stopping its timer saves. Last, the window
// active with the caret in the editing area: blinking after a key, and at
// rest once it stops.
//
//   bench_idle [SECONDS]
#include "Application.h"
#include "StatusBar.h"
#include "Timer.h"
#include "Unit1.h"
#include "Unit2.h"
#include "report.h"
#include "show_penlark.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <ctime>
#include <string>

namespace {

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The CPU seconds the process takes while its event loop runs, untouched,
// for `seconds`.
double idleFor(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const double before = cpuSeconds();
    loop.exec();
    return cpuSeconds() - before;
}

} // namespace

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 20;
    if (!bench::showPenlark("bench_idle"))
        return 1;
    idleFor(3);

    int ticks = 0;
    QObject::connect(Form1->Timer1, &TTimer::OnTimer, [&ticks] { ++ticks; });
    const double closed = idleFor(seconds);
    const int clockTicks = ticks;
    Form1->Timer1->SetEnabled(false);
    const double noClock = idleFor(seconds);
    Form2->Timer1->SetEnabled(false);
    const double noTimers = idleFor(seconds);
    Form2->Timer1->SetEnabled(true);
    Form1->Timer1->SetEnabled(true);

    // Ticks one after another: the handler, and the repaint that follows,
    // the panel's text emptied between ticks so that each one writes.
    TStatusPanel *clock = Form1->StatusBar->Panels(1);
    constexpr int Repeats = 200;
    const double tickStart = cpuSeconds();
    for (int i = 0; i < Repeats; ++i) {
        clock->SetText(QString());
        Form1->Timer1Timer(Form1->Timer1);
        QCoreApplication::processEvents();
    }
    const double tickEach = (cpuSeconds() - tickStart) / Repeats;

    Form2->show();
    if (!QTest::qWaitForWindowExposed(Form2)) {
        std::fprintf(stderr, "bench_idle: the About window was not shown\n");
        return 1;
    }
    idleFor(1);
    const double open = idleFor(seconds);
    Form2->hide();

    // The window as a user leaves it: active, the caret in the editing
    // area. A key sets the caret blinking until it rests, ten seconds on.
    bench::activatePenlark("bench_idle");
    Form1->RichEdit->setFocus();
    QTest::keyClick(Form1->RichEdit, Qt::Key_End);
    const int blinkSeconds = 8;
    const double blinking = idleFor(blinkSeconds);
    idleFor(3);
    const double resting = idleFor(seconds);

    const double perMinute = 60.0 / seconds;
    const std::string over = " (" + std::to_string(seconds) + " s sampled)";
    bench::row("idle CPU a minute, penlark" + over,
               bench::format("%.1f ms", closed * perMinute * 1e3), "<= 30 ms",
               bench::verdict(closed * perMinute * 1e3 <= 30));
    const double tick = clockTicks > 0 ? (closed - noClock) / clockTicks : 0;
    bench::row("  one clock tick (" + std::to_string(clockTicks) + " ticks)",
               bench::format("%.3f ms", tick * 1e3), "<= 0.5 ms",
               bench::verdict(tick * 1e3 <= 0.5));
    bench::row("  one clock tick, handler and repaint (200 in a row)",
               bench::format("%.3f ms", tickEach * 1e3), "<= 0.5 ms",
               bench::verdict(tickEach * 1e3 <= 0.5));
    bench::row("  of which the hidden About window's scroll",
               bench::format("%.1f ms", (noClock - noTimers) * perMinute * 1e3), "", "");
    bench::row("  with both timers stopped", bench::format("%.1f ms", noTimers * perMinute * 1e3),
               "", "");
    bench::row("idle CPU a minute, penlark with About open",
               bench::format("%.1f ms", open * perMinute * 1e3), "", "");
    bench::row("  the About window's scrolling thanks, a second",
               bench::format("%.2f ms", (open - closed) / seconds * 1e3), "", "");
    bench::row("idle CPU a minute, penlark active, caret at rest",
               bench::format("%.1f ms", resting * perMinute * 1e3), "<= 30 ms",
               bench::verdict(resting * perMinute * 1e3 <= 30));
    bench::row("  the same with the caret blinking (" + std::to_string(blinkSeconds)
                       + " s after a key)",
               bench::format("%.1f ms", blinking * 60.0 / blinkSeconds * 1e3), "", "");
    return 0;
}
