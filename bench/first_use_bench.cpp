// SPDX-License-Identifier: MIT
// What a user does first after start-up, in a fresh process: a key typed
// into the editing area, then the About window opened for the first time.
// Each is timed from its start until what it changed has been painted and
// flushed, and printed in microseconds as "first_key_us N" and
// "first_about_us N" for bench_process, which runs this afresh for each sample.
#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"
#include "report.h"
#include "show_penlark.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Notes when a widget of `window` is first painted after it is armed.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *window) : m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    void arm() { m_painted = false; }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window)
            m_painted = true;
        return false;
    }

private:
    QWidget *m_window;
    bool m_painted = false;
};

// Microseconds from the start of `op` until `window` has been painted after
// it and the rest of that pass has run; -1 when it never is.
template<class Op> double timedToPaint(QWidget *window, Op op)
{
    PaintWatch watch(window);
    const auto start = std::chrono::steady_clock::now();
    op();
    QElapsedTimer guard;
    guard.start();
    while (!watch.painted() && guard.elapsed() < 5000)
        QCoreApplication::processEvents();
    if (!watch.painted())
        return -1;
    // The paint's own pass: whatever it queued runs before the clock stops.
    QCoreApplication::processEvents();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count();
}

} // namespace

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    if (!bench::showPenlark("bench_first_use"))
        return 1;
    bench::activatePenlark("bench_first_use");
    Form1->RichEdit->SetFocus();
    QTest::qWait(1000);

    const double key = timedToPaint(Form1, [] {
        QTest::sendKeyEvent(QTest::Click, Form1->RichEdit, Qt::Key(0x5B57), u"字"_s,
                            Qt::NoModifier);
    });
    const double about = timedToPaint(Form2, [] { Form1->penlarkG1Click(Form1->penlarkG1); });
    if (key < 0 || about < 0) {
        std::fprintf(stderr, "bench_first_use: a window was not repainted\n");
        return 1;
    }
    std::printf("first_key_us %.0f\nfirst_about_us %.0f\n", key, about);
    return 0;
}
