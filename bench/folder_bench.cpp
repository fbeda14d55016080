// SPDX-License-Identifier: MIT
// The Open dialog on a big folder (20,000 and 100,000 files, half of them
// text files), beside Qt's own widget QFileDialog (DontUseNativeDialog) on
// the same folder. Each dialog is shown on the folder and timed from the
// moment it is asked to list it: until its first entry is in its list (wall
// time, and the GUI thread's CPU time meanwhile) and until its last is (wall
// time), and the longest the GUI thread was busy
// at a time meanwhile (the most CPU time it spent between two ticks of a
// 1 ms timer). Then the GUI thread's CPU time for a change of the file type
// ("*.txt" and all files), a sort by name, and a key typed into the name
// field (the completion popup filtered and shown), each counted until the
// events it posted have run: the median and the longest of several. CPU
// time, not wall time, so that a machine others share does not count its
// waits for the CPU. The clock starts as each dialog is told the folder,
// its making not counted, and each dialog has been shown once on a small
// folder before.
#include "FileDialog.h"
#include "report.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr double GoalMs = 100;
// The first entries show at once: within 50 ms of the request.
constexpr double FirstGoalMs = 50;
constexpr int Changes = 6;
const QString kFilters[] = {u"text file (*.txt)"_s, u"all file (*)"_s};

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "bench_folder: %s\n", what);
    std::exit(1);
}

void makeFiles(const QString &folder, int count)
{
    const QByteArray base = QFile::encodeName(folder);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/IMG_%06d.%s", i, i % 2 ? "txt" : "jpg");
        const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            die("cannot make the folder's files");
        ::close(fd);
    }
}

// The events an action posted (a view's delayed layout, a paint) run too.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The GUI thread's own CPU time, in ms: what it spent, not what it waited
// for the CPU on a machine others share.
double busyMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double timed(const std::function<void()> &action)
{
    const double start = busyMs();
    action();
    settle();
    return busyMs() - start;
}

struct Figures
{
    double firstMs = -1;
    double firstCpuMs = -1; // the GUI thread's, from the request
    double lastMs = -1;
    double stallMs = 0;
    std::vector<double> filter;
    std::vector<double> sort;
    std::vector<double> key;
};

// Waits, with the event loop running, until `done`; the first moment
// `some` held (and the GUI thread's CPU time since `cpuStart`), the end, and
// the most CPU time between 1 ms ticks meanwhile.
void watchListing(Figures &figures, const QElapsedTimer &clock, double cpuStart,
                  const std::function<bool()> &some, const std::function<bool()> &done)
{
    const auto seen = [&] {
        figures.firstMs = double(clock.nsecsElapsed()) / 1e6;
        figures.firstCpuMs = busyMs() - cpuStart;
    };
    double last = busyMs();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = busyMs();
        figures.stallMs = std::max(figures.stallMs, now - last);
        last = now;
        if (figures.firstMs < 0 && some())
            seen();
    });
    tick.start();
    while (!done() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (figures.firstMs < 0 && some())
        seen();
    figures.lastMs = double(clock.nsecsElapsed()) / 1e6;
}

// The same steps on either dialog, after its listing.
void timeControls(Figures &figures, QWidget *dialog, const std::function<void(int)> &chooseFilter)
{
    auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
    auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    if (!view || !edit)
        die("a dialog without its list or name field");
    for (int i = 0; i < Changes; ++i)
        figures.filter.push_back(timed([&] { chooseFilter((i + 1) % 2); }));
    for (int i = 0; i < Changes; ++i) {
        figures.sort.push_back(timed(
                [&] { view->sortByColumn(0, i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder); }));
    }
    edit->setFocus();
    edit->clear();
    settle();
    const QString typed = u"IMG_0001"_s;
    for (const QChar c : typed)
        figures.key.push_back(timed([&] { QTest::keyClicks(edit, QString(c)); }));
    for (int i = 0; i < 2; ++i)
        figures.key.push_back(timed([&] { QTest::keyClick(edit, Qt::Key_Backspace); }));
    edit->clear();
    settle();
}

Figures penlark(const QString &folder)
{
    Figures figures;
    FileDialog dialog(FileDialog::Open);
    dialog.setNameFilters({kFilters[0], kFilters[1]}, {{u"*.txt"_s}, {u"*"_s}});
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = busyMs();
    dialog.setDirectory(folder);
    dialog.show();
    auto *model = dialog.findChild<FolderModel *>();
    watchListing(
            figures, clock, cpuStart, [model] { return model->rowCount() > 0; },
            [model] { return !model->isListing(); });
    auto *types = dialog.findChild<QComboBox *>(u"fileTypeCombo"_s);
    timeControls(figures, &dialog, [types](int index) { types->setCurrentIndex(index); });
    dialog.reject();
    return figures;
}

Figures qtDialog(const QString &folder, int count)
{
    Figures figures;
    QFileDialog dialog(nullptr, u"Open"_s);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({kFilters[0], kFilters[1]});
    dialog.setViewMode(QFileDialog::Detail);
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = busyMs();
    dialog.setDirectory(folder);
    dialog.show();
    auto *model = dialog.findChild<QFileSystemModel *>();
    if (!model)
        die("QFileDialog without its QFileSystemModel");
    // The text files pass the first filter: the list is whole with half.
    watchListing(
            figures, clock, cpuStart, [&] { return model->rowCount(model->index(folder)) > 0; },
            [&] { return model->rowCount(model->index(folder)) >= count / 2; });
    timeControls(figures, &dialog,
                 [&dialog](int index) { dialog.selectNameFilter(kFilters[index]); });
    dialog.reject();
    return figures;
}

void report(const char *who, int count, const Figures &f)
{
    const auto ms = [](double value) { return bench::format("%.0f ms", value); };
    const auto twoMs = [](const std::vector<double> &values) {
        return bench::format("%.0f", bench::median(values))
                + bench::format(" / %.0f ms", *std::max_element(values.begin(), values.end()));
    };
    const auto worst = [](const std::vector<double> &values) {
        return *std::max_element(values.begin(), values.end());
    };
    const std::string at = std::string(who) + ", " + std::to_string(count / 1000) + ",000 files: ";
    const bool ours = std::string(who) == "Penlark";
    const auto goal = [ours](double value) { return ours ? bench::verdict(value < GoalMs) : ""; };
    const std::string target = ours ? "< 100 ms" : "";
    const std::string firstTarget = ours ? "< 50 ms" : "";
    const auto firstGoal = [ours](double value) {
        return ours ? bench::verdict(value < FirstGoalMs) : "";
    };
    bench::row(at + "first entry shown", ms(f.firstMs), firstTarget, firstGoal(f.firstMs));
    bench::row(at + "first entry shown, GUI thread CPU", ms(f.firstCpuMs), firstTarget,
               firstGoal(f.firstCpuMs));
    bench::row(at + "last entry shown", ms(f.lastMs), "", "");
    bench::row(at + "longest busy listing", ms(f.stallMs), target, goal(f.stallMs));
    bench::row(at + "type change (median / max)", twoMs(f.filter), target, goal(worst(f.filter)));
    bench::row(at + "sort by name (median / max)", twoMs(f.sort), target, goal(worst(f.sort)));
    bench::row(at + "key in name (median / max)", twoMs(f.key), target, goal(worst(f.key)));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // bench_folder [count] [penlark]: one size, and Penlark's dialog alone.
    std::vector<int> counts {20000, 100000};
    if (argc > 1)
        counts = {std::atoi(argv[1])};
    const bool both = argc <= 2;
    // The first dialog of a process reads the MIME database, the icon theme
    // and the fonts: paid here on a small folder, as by a program that has
    // shown a dialog before.
    {
        QTemporaryDir small;
        makeFiles(small.path(), 10);
        penlark(small.path());
        if (both)
            qtDialog(small.path(), 10);
    }
    for (const int count : counts) {
        QTemporaryDir folder;
        if (!folder.isValid())
            die("cannot make a folder");
        makeFiles(folder.path(), count);
        report("Penlark", count, penlark(folder.path()));
        if (both)
            report("QFileDialog", count, qtDialog(folder.path(), count));
    }
    return 0;
}
