// SPDX-License-Identifier: MIT
#include "Aside.h"

namespace aside {
namespace {

std::mutex &hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

Hook &hook()
{
    static Hook installed;
    return installed;
}

} // namespace

void setHookForTests(Hook installed)
{
    const std::lock_guard lock(hookMutex());
    hook() = std::move(installed);
}

// Read when a job starts, on the thread that starts it: the job keeps its
// own copy, so its thread never reads this.
Hook hookForTests()
{
    const std::lock_guard lock(hookMutex());
    return hook();
}

} // namespace aside
