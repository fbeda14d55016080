// SPDX-License-Identifier: MIT
// What the recovery copy of a full document (65,536 characters) costs the
// GUI thread: its CPU time over a second in which the copy is taken and
// written, less that over a second with nothing to write (the caret's
// blink, the clock). The goal is well under a millisecond, since the text
// is only taken on the GUI thread, and encoded and written on a thread of
// its own. CPU time, not time on the clock, so that a busy machine does not
// count.
//
// And what copies left cost a start: the resident memory of a Penlark that
// offers 3,000 left copies of full documents (360 MB), against one whose
// state folder is empty, each in a process of its own. The start reads a
// copy's header only until its turn comes, so the goal is at most 1.5×.
#include "RecoveryCopies.h"
#include "report.h"
#include "show_penlark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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

// A Penlark on the state folder in XDG_STATE_HOME: offers what it finds and
// prints its resident memory once the offer shows (or a second has passed).
int offerAndMeasure(int argc, char **argv)
{
    TApplication application(argc, argv);
    if (!bench::showPenlark("bench_recovery"))
        return 1;
    Form1->OfferRecovery();
    const bool copies = qEnvironmentVariable("BENCH_RECOVERY_OFFER") == u"copies"_s;
    const bool offered = QTest::qWaitFor(
            [] { return Form1->NoticeBar->Current() == u"recovery"_s; }, copies ? 60000 : 2000);
    if (offered != copies)
        return 1;
    QTest::qWait(1000);
    std::printf("%ld\n", bench::residentKb());
    return 0;
}

// `count` copies of a full document left in `state`; their bytes.
qint64 leaveCopies(const QString &state, int count)
{
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    {
        recoverycopies::Keeper keeper;
        recoverycopies::Snapshot snapshot;
        snapshot.text = fullDocument().toStdU16String();
        keeper.write(snapshot);
    }
    const QString folder = state + u"/penlark"_s;
    const QStringList written = QDir(folder).entryList({u"recovery-????????"_s}, QDir::Files);
    if (written.size() != 1)
        return 0;
    const QString first = QDir(folder).filePath(written.first());
    for (int i = 1; i < count; ++i) {
        if (!QFile::copy(first,
                         QDir(folder).filePath(u"recovery-c%1"_s.arg(i, 7, 10, QChar(u'0')))))
            return 0;
    }
    return QFileInfo(first).size() * count;
}

long residentOffering(const QString &state, bool copies)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_STATE_HOME"_s, state);
    environment.insert(u"BENCH_RECOVERY_OFFER"_s, copies ? u"copies"_s : u"none"_s);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("BENCH_RECOVERY_OFFER"))
        return offerAndMeasure(argc, argv);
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
    bench::row("recovery copy of a full document, GUI thread CPU", bench::format("%.2f ms", cost),
               "< 1 ms", bench::verdict(cost < 1.0));

    QTemporaryDir empty, many;
    constexpr int Left = 3000;
    const qint64 bytes = leaveCopies(many.path(), Left);
    if (bytes == 0) {
        std::fprintf(stderr, "bench_recovery: the copies could not be written\n");
        return 1;
    }
    const long emptyKb = residentOffering(empty.path(), false);
    const long manyKb = residentOffering(many.path(), true);
    if (emptyKb <= 0 || manyKb <= 0) {
        std::fprintf(stderr, "bench_recovery: a Penlark offering the copies did not end well\n");
        return 1;
    }
    const double ratio = double(manyKb) / double(emptyKb);
    bench::row(bench::format("offering 3,000 left copies (%.0f MB), resident memory",
                             double(bytes) / 1e6),
               bench::format("%.1f", manyKb / 1024.0)
                       + bench::format(" / %.1f MB", emptyKb / 1024.0)
                       + bench::format(" = %.2fx", ratio),
               "<= 1.5x", bench::verdict(ratio <= 1.5));
    return 0;
}
