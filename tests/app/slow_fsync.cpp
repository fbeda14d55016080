// SPDX-License-Identifier: MIT
// A disk whose every sync takes PENLARK_SLOW_FSYNC_MS (3000 by default), as
// a stalled network share's does, whoever asks: loaded into a child process
// with LD_PRELOAD. Like a sync in the kernel, it is not cut short by a
// signal. Files under PENLARK_FAST_FSYNC_UNDER (a folder in memory, as the
// runtime folder is) sync at once.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

bool inMemory(int fd)
{
    const char *fast = std::getenv("PENLARK_FAST_FSYNC_UNDER");
    if (!fast || !*fast)
        return false;
    char path[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), path, sizeof path - 1);
    return n > 0 && std::strncmp(path, fast, std::strlen(fast)) == 0;
}

void stall(int fd)
{
    const int saved = errno;
    if (inMemory(fd))
        return;
    const char *setting = std::getenv("PENLARK_SLOW_FSYNC_MS");
    const long ms = setting ? std::atol(setting) : 3000;
    timespec left {ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) == -1 && errno == EINTR) { }
    errno = saved;
}

template<class Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd)
{
    stall(fd);
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd)
{
    stall(fd);
    return next<int (*)(int)>("fdatasync")(fd);
}

int syncfs(int fd)
{
    stall(fd);
    return next<int (*)(int)>("syncfs")(fd);
}
}
