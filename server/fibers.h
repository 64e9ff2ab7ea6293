#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

// The code of pages not signed in runs on a few shared threads, each page's as a fiber of its
// own: a stack that costs the pages it touches, and no thread. A fiber stays on the thread it
// started on for its whole life (so that nothing kept per thread moves under it).
namespace server::fibers {

using Clock = std::chrono::steady_clock;

// How many such threads the process has (two to eight, by its cores); they start with the first use.
std::size_t loopCount();
// The thread for the next new fiber (in turn).
int pickLoop();
// Runs `task` on thread `loop`, after what was posted before it.
void post(int loop, std::function<void()> task);
// Runs `task` on thread `loop` once `when` has come.
void postAt(int loop, Clock::time_point when, std::function<void()> task);

class Fiber {
public:
    explicit Fiber(std::function<void()> body);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // On its thread: runs the fiber until it yields or its body returns.
    void resume();
    // Inside the fiber: gives the thread back; returns at the next resume.
    void yield();
    bool done() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace server::fibers
