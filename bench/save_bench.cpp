// SPDX-License-Identifier: MIT
// Save of a full document (65,536 characters of Chinese in 1,024 lines) by
// each of the ways the file layer takes: over a file with one name (a new
// file renamed into place), over a hard-linked file (written in place) and
// as a new file. Each figure is the median of whole saves, syncs included;
// the goal is 1.5 times what the same save took when every save wrote a new
// file and renamed it without syncing the folder (measured on this kind of
// machine: 2 cores, ext4, idle).
#include "TextFile.h"
#include "report.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Runs = 31;
constexpr double OverFileBeforeMs = 0.85;
constexpr double NewFileBeforeMs = 0.70;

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

double timedMs(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
}

void report(const char *what, const std::vector<double> &times, double beforeMs)
{
    const double ms = bench::median(times);
    bench::row(what, bench::format("%.2f ms", ms), bench::format("< %.1f ms", 1.5 * beforeMs),
               bench::verdict(ms < 1.5 * beforeMs));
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

    std::vector<double> replacing, inPlace, creating;
    for (int i = 0; i < Runs; ++i) {
        replacing.push_back(timedMs([&] { save(replaced, lines); }));
        inPlace.push_back(timedMs([&] { save(linked, lines); }));
        QFile::remove(fresh);
        creating.push_back(timedMs([&] { save(fresh, lines); }));
    }
    report("Save a full document over a file (renamed)", replacing, OverFileBeforeMs);
    report("Save a full document over a hard link (in place)", inPlace, OverFileBeforeMs);
    report("Save a full document as a new file", creating, NewFileBeforeMs);
    return 0;
}
