// SPDX-License-Identifier: MIT
// Save of a full document (65,536 characters of Chinese in 1,024 lines) by
// each of the ways the file layer takes: over a file with one name (a new
// file renamed into place), over a hard-linked file (written in place) and
// as a new file. Each figure is the median of whole saves, syncs included,
// and the goal is at most 1.5 times the way every save went before: a new
// file beside the old one, synced and renamed over it, the folder not
// synced. That way is timed in the same rounds, so that a busy disk slows
// both alike.
#include "TextFile.h"
#include "report.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Runs = 31;
constexpr double MaxRatio = 1.5;

std::vector<std::string> documentLines()
{
    const std::string hanzi = "\xd7\xd6"; // 字
    std::vector<std::string> lines;
    for (int i = 0; i < 1024; ++i) {
        std::string line;
        for (int j = 0; j < 63; ++j)
            line += hanzi;
        lines.push_back(line);
    }
    return lines;
}

void save(const QString &path, const std::vector<std::string> &lines)
{
    TextFile file;
    file.AssignFile(path);
    file.Rewrite();
    for (const std::string &line : lines)
        file.WriteLn(line);
    file.CloseFile();
}

// The earlier save: the lines in chunks of 64 KB into a new file beside the
// old one, the old file's mode, fsync, and a rename over it.
void saveTheEarlierWay(const QString &path, const std::vector<std::string> &lines)
{
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    std::string buffer;
    bool ok = fd >= 0;
    for (const std::string &line : lines) {
        buffer += line;
        buffer += "\r\n";
        if (buffer.size() >= 64 * 1024) {
            ok = ok && ::write(fd, buffer.data(), buffer.size()) == ssize_t(buffer.size());
            buffer.clear();
        }
    }
    ok = ok && ::write(fd, buffer.data(), buffer.size()) == ssize_t(buffer.size());
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0 && ::close(fd) == 0;
    if (!ok || ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        std::perror("bench_save: the earlier save");
        std::exit(1);
    }
}

double timedMs(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
}

void report(const char *what, const std::vector<double> &times, double earlierMs)
{
    const double ms = bench::median(times);
    bench::row(what, bench::format("%.2f ms", ms), "", "");
    bench::row("  ratio to the earlier save", bench::format("%.2f", ms / earlierMs),
               bench::format("<= %.1f", MaxRatio), bench::verdict(ms <= MaxRatio * earlierMs));
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const std::vector<std::string> lines = documentLines();
    const QString replaced = dir.filePath(QStringLiteral("replaced.txt"));
    const QString linked = dir.filePath(QStringLiteral("linked.txt"));
    const QString fresh = dir.filePath(QStringLiteral("new.txt"));
    save(replaced, lines);
    save(linked, lines);
    if (::link(QFile::encodeName(linked).constData(),
               QFile::encodeName(dir.filePath(QStringLiteral("other-name.txt"))).constData())
        != 0) {
        std::perror("bench_save: link");
        return 1;
    }

    const QString earlier = dir.filePath(QStringLiteral("earlier.txt"));
    saveTheEarlierWay(earlier, lines);
    std::vector<double> earlierTimes, replacing, inPlace, creating;
    for (int i = 0; i < Runs; ++i) {
        earlierTimes.push_back(timedMs([&] { saveTheEarlierWay(earlier, lines); }));
        replacing.push_back(timedMs([&] { save(replaced, lines); }));
        inPlace.push_back(timedMs([&] { save(linked, lines); }));
        QFile::remove(fresh);
        creating.push_back(timedMs([&] { save(fresh, lines); }));
    }
    const double earlierMs = bench::median(earlierTimes);
    bench::row("Save a full document the earlier way", bench::format("%.2f ms", earlierMs), "", "");
    report("Save a full document over a file (renamed)", replacing, earlierMs);
    report("Save a full document over a hard link (in place)", inPlace, earlierMs);
    report("Save a full document as a new file", creating, earlierMs);
    return 0;
}
