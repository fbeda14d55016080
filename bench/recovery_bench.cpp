// SPDX-License-Identifier: MIT
// What the recovery copy of a full document (65,536 characters) costs the
// GUI thread: its CPU time over a second in which the copy is taken and
// written, less that over a second with nothing to write (the caret's
// blink, the clock). The goal is well under a millisecond, since the text
// is only taken on the GUI thread, and encoded and written on a thread of
// its own. CPU time, not time on the clock, so that a busy machine does not
// count.
#include "report.h"
#include "show_penlark.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

constexpr int Rounds = 9;

double threadCpuMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The GUI thread's CPU time while its event loop runs for `ms`.
double cpuMsOver(int ms)
{
    const double start = threadCpuMs();
    QTest::qWait(ms);
    return threadCpuMs() - start;
}

QString fullDocument()
{
    QStringList lines;
    for (int i = 0; i < 1024; ++i)
        lines.append(QString(63, u'字'));
    return lines.join(u'\n');
}

int copiesIn(const QString &folder)
{
    return int(QDir(folder).entryList({u"recovery-????????"_s}, QDir::Files).size());
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    TApplication application(argc, argv);
    if (!bench::showPenlark("bench_recovery"))
        return 1;
    const QString folder = state.path() + u"/penlark"_s;
    const QString document = fullDocument();
    std::vector<double> writing, quiet;
    for (int round = 0; round < Rounds; ++round) {
        Form1->RichEdit->setPlainText(document);
        QTest::qWait(300);
        quiet.push_back(cpuMsOver(1000));
        // One more character: the copy is due two seconds later.
        Form1->RichEdit->SetSelStart(0);
        Form1->RichEdit->SetSelText(u"一"_s);
        QTest::qWait(1700);
        writing.push_back(cpuMsOver(1000));
        if (copiesIn(folder) != 1) {
            std::fprintf(stderr, "bench_recovery: no copy was written\n");
            return 1;
        }
        Form1->RichEdit->Clear();
    }
    const double cost = bench::median(writing) - bench::median(quiet);
    bench::row("recovery copy of a full document, GUI thread CPU",
               bench::format("%.2f ms", cost), "< 1 ms", bench::verdict(cost < 1.0));
    return 0;
}
