// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

// File-system calls the file dialog makes (listing a folder, looking up a
// name, making a folder) run on a thread of their own, so that a folder on a
// network mount that hangs leaves the dialog painting and answering keys.
//
// The work runs on values of its own (bytes, strings, numbers): no Qt
// object, nothing global or static, so that a call stuck in the kernel may
// outlive the dialog and even the program's end safely (static objects
// being destroyed at exit never find it inside them). The dialog drops what
// it no longer waits for.
namespace aside {

// Runs on the job's thread before its work, with the path the work is on.
// Tests make a folder slow with it; empty for none.
using Hook = std::function<void(const std::string &path)>;
void setHookForTests(Hook hook);
Hook hookForTests();

// One call, started at once on a thread of its own.
template <typename T>
class Job
{
public:
    Job(std::string path, std::function<T(const std::string &path)> work)
        : m_state(std::make_shared<State>())
    {
        auto run = [state = m_state, path = std::move(path), work = std::move(work),
                    hook = hookForTests()] {
            if (hook)
                hook(path);
            T value = work(path);
            const std::lock_guard lock(state->mutex);
            state->value = std::move(value);
            state->ready.notify_all();
        };
        try {
            std::thread(std::move(run)).detach();
        } catch (const std::system_error &) {
            // No thread to be had (a process limit): do the call here.
            run();
        }
    }

    // Whether the answer has come.
    bool ready() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->value.has_value();
    }

    // The answer, waiting at most `patience` for it; nothing if it has not come.
    std::optional<T> wait(std::chrono::milliseconds patience = {}) const
    {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait_for(lock, patience, [this] { return m_state->value.has_value(); });
        return m_state->value;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
    };
    std::shared_ptr<State> m_state;
};

// How long the dialog waits for a call before it goes on without the
// answer: long enough that a local folder is always listed at once, short
// enough that no one sees the wait.
constexpr std::chrono::milliseconds kPatience {150};

} // namespace aside
