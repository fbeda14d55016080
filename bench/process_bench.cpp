// SPDX-License-Identifier: MIT
// Whole-process figures, run against an X server named by DISPLAY:
//
//   bench_process startup RUNS PENLARK_PROBE BARE_PROBE
//     start-up to first paint and resident memory a second later, the median
//     of RUNS runs each, the two programs taking turns after one warm-up run
//     each; the time is counted from just before the process is spawned.
//   bench_process firstuse RUNS FIRST_USE
//     the first key typed and the About window's first showing after
//     start-up, each the median of RUNS fresh processes.
//   bench_process idle SECONDS NAME PROGRAM [ARG...]
//     the CPU time a program takes while it sits idle for SECONDS (Penlark
//     with both of its timers running), from the scheduler's account of its
//     threads, after three seconds to settle, scaled to a minute.
#include "report.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

long long nowNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "bench_process: %s\n", what.c_str());
    std::exit(1);
}

pid_t spawn(const std::vector<std::string> &command, int *outFd)
{
    const std::string &program = command.front();
    int fds[2];
    if (outFd && pipe(fds) != 0)
        die("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    }
    std::vector<char *> argv;
    for (const std::string &arg : command)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        die("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    if (outFd) {
        close(fds[1]);
        *outFd = fds[0];
    }
    return pid;
}

// Runs a program to its end and reads the "key number" lines it prints;
// gives up after 60 s. `start` is when it was spawned, in ns.
std::map<std::string, long long> runReporting(const std::string &program, long long &start)
{
    int fd = -1;
    start = nowNs();
    const pid_t pid = spawn({program}, &fd);
    std::string output;
    char buffer[4096];
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            die(program + " did not end within 60 s");
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, std::size_t(n));
    }
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);

    std::map<std::string, long long> values;
    std::istringstream lines(output);
    std::string key;
    long long value = 0;
    while (lines >> key >> value)
        values[key] = value;
    if (values.empty())
        die(program + " did not report (exit status " + std::to_string(status) + ")");
    return values;
}

struct Startup
{
    double ms = 0;
    double rssKb = 0;
};

Startup runProbe(const std::string &program)
{
    long long start = 0;
    std::map<std::string, long long> values = runReporting(program, start);
    if (!values.count("first_paint_ns") || !values.count("rss_kb"))
        die(program + " showed no first paint");
    return {double(values["first_paint_ns"] - start) / 1e6, double(values["rss_kb"])};
}

int startup(int runs, const std::string &penlark, const std::string &bare)
{
    runProbe(penlark);
    runProbe(bare);
    std::vector<double> penlarkMs, bareMs, penlarkKb, bareKb;
    for (int i = 0; i < runs; ++i) {
        const Startup p = runProbe(penlark);
        const Startup b = runProbe(bare);
        penlarkMs.push_back(p.ms);
        penlarkKb.push_back(p.rssKb);
        bareMs.push_back(b.ms);
        bareKb.push_back(b.rssKb);
    }
    const double pMs = bench::median(penlarkMs), bMs = bench::median(bareMs);
    const double pKb = bench::median(penlarkKb), bKb = bench::median(bareKb);
    const std::string n = " (median of " + std::to_string(runs) + ")";
    bench::row("start-up to first paint, penlark" + n, bench::format("%.1f ms", pMs), "", "");
    bench::row("start-up to first paint, bare Qt window" + n, bench::format("%.1f ms", bMs), "",
               "");
    bench::row("start-up ratio penlark / bare", bench::format("%.2f", pMs / bMs), "<= 1.20",
               bench::verdict(pMs / bMs <= 1.2));
    // The lowest of the peers measured beside it on this machine: mousepad.
    constexpr double peerMb = 41.5;
    bench::row("resident memory 1 s after, penlark", bench::format("%.1f MB", pKb / 1024),
               bench::format("< %.1f MB", peerMb), bench::verdict(pKb / 1024 < peerMb));
    bench::row("resident memory 1 s after, bare Qt window", bench::format("%.1f MB", bKb / 1024),
               "", "");
    bench::row("memory ratio penlark / bare", bench::format("%.2f", pKb / bKb), "<= 1.10",
               bench::verdict(pKb / bKb <= 1.1));
    return 0;
}

int firstUse(int runs, const std::string &program)
{
    std::vector<double> keyMs, aboutMs;
    for (int i = 0; i < runs; ++i) {
        long long start = 0;
        std::map<std::string, long long> values = runReporting(program, start);
        if (!values.count("first_key_us") || !values.count("first_about_us"))
            die(program + " did not time its first use");
        keyMs.push_back(double(values["first_key_us"]) / 1000);
        aboutMs.push_back(double(values["first_about_us"]) / 1000);
    }
    const std::string n = " (median of " + std::to_string(runs) + ")";
    const double key = bench::median(keyMs), about = bench::median(aboutMs);
    bench::row("first key after start-up, to its paint" + n, bench::format("%.1f ms", key),
               "< 16 ms", bench::verdict(key < 16));
    bench::row("About shown the first time, to its paint" + n, bench::format("%.1f ms", about),
               "< 100 ms", bench::verdict(about < 100));
    return 0;
}

// The CPU time each thread of `pid` has run so far, in nanoseconds, by
// thread id, from the scheduler's own account
// (/proc/PID/task/TID/schedstat). It is exact where utime and stime come in
// ticks of 10 ms, a third of the idle goal over a 30 s sample.
std::map<std::string, long long> cpuNs(pid_t pid)
{
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    std::map<std::string, long long> threads;
    for (const auto &task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream file(task.path() / "schedstat");
        long long onCpu = 0;
        if (file >> onCpu)
            threads[task.path().filename().string()] = onCpu;
    }
    if (error || threads.empty())
        die("cannot read the scheduler's account of " + std::to_string(pid));
    return threads;
}

// The CPU time the threads ran between two readings: each thread's gain, a
// thread that started meanwhile all of its time. A thread that ended
// meanwhile took its time with it: an idle program starts and ends few.
long long ranBetween(const std::map<std::string, long long> &before,
                     const std::map<std::string, long long> &after)
{
    long long sum = 0;
    for (const auto &[thread, ns] : after) {
        const auto earlier = before.find(thread);
        sum += earlier == before.end() ? ns : ns - earlier->second;
    }
    return sum;
}

int idle(int seconds, const std::string &name, const std::vector<std::string> &command)
{
    const pid_t pid = spawn(command, nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (waitpid(pid, nullptr, WNOHANG) != 0)
        die(command.front() + " ended during start-up");
    const auto before = cpuNs(pid);
    const long long start = nowNs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = cpuNs(pid);
    const double wall = double(nowNs() - start) / 1e9;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    const double perMinute = double(ranBetween(before, after)) / 1e6 * 60 / wall;
    const bool penlark = name == "penlark";
    bench::row("idle CPU a minute, " + name + " (" + std::to_string(seconds) + " s, outside)",
               bench::format("%.1f ms", perMinute), penlark ? "<= 30 ms" : "(peer)",
               penlark ? bench::verdict(perMinute <= 30) : "");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "startup")
        return startup(std::stoi(args[1]), args[2], args[3]);
    if (args.size() == 3 && args[0] == "firstuse")
        return firstUse(std::stoi(args[1]), args[2]);
    if (args.size() >= 4 && args[0] == "idle")
        return idle(std::stoi(args[1]), args[2], {args.begin() + 3, args.end()});
    std::fprintf(stderr,
                 "usage: bench_process startup RUNS PENLARK_PROBE BARE_PROBE\n"
                 "       bench_process firstuse RUNS FIRST_USE\n"
                 "       bench_process idle SECONDS NAME PROGRAM [ARG...]\n");
    return 2;
}
