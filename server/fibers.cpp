/*
 * Runs posted tasks and timers on a small set of detached threads, and switches between a thread's
 * own stack and separately mapped stacks with ucontext. Each loop has its own mutex, condition
 * variable, task queue and timer map, filled by post and postAt and emptied by run. A Fiber is
 * independent of the loops: resume swaps into its context, and yield or the end of the body swaps
 * back to the point where resume was called. The sanitizer calls around each swap tell ASan or
 * TSan which stack is current.
 */
#include "server/fibers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VIALUNA_ASAN_FIBERS 1
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, std::size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, std::size_t* size_old);
}
#endif
#if defined(__SANITIZE_THREAD__)
#define VIALUNA_TSAN_FIBERS 1
extern "C" {
void* __tsan_get_current_fiber();
void* __tsan_create_fiber(unsigned flags);
void __tsan_destroy_fiber(void* fiber);
void __tsan_switch_to_fiber(void* fiber, unsigned flags);
}
#endif

namespace server::fibers {

namespace {

#if defined(VIALUNA_ASAN_FIBERS) || defined(VIALUNA_TSAN_FIBERS)
constexpr std::size_t kStackBytes = 2 * 1024 * 1024;  // sanitized frames are several times larger
#else
constexpr std::size_t kStackBytes = 512 * 1024;  // reserved; only the pages touched cost memory
#endif

struct Loop {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    std::multimap<Clock::time_point, std::function<void()>> timers;

    void run() {
        std::unique_lock lk(m);
        for (;;) {
            const auto now = Clock::now();
            // Due timers join the back of the queue, behind tasks already posted, earliest first;
            // equal times keep the order they were added in.
            while (!timers.empty() && timers.begin()->first <= now) {
                tasks.push_back(std::move(timers.begin()->second));
                timers.erase(timers.begin());
            }
            if (tasks.empty()) {
                // Either wait may end early or spuriously, so the loop starts over and reads the
                // clock and both containers again.
                if (timers.empty()) cv.wait(lk);
                else cv.wait_until(lk, timers.begin()->first);
                continue;
            }
            auto task = std::move(tasks.front());
            tasks.pop_front();
            // The mutex is not recursive: a task that posts to its own loop would deadlock if it
            // were still held.
            lk.unlock();
            task();
            task = nullptr;  // what it held goes now, outside the lock
            lk.lock();
        }
    }
};

struct Loops {
    std::vector<std::unique_ptr<Loop>> loops;
    std::atomic<unsigned> next{0};

    Loops() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        // hardware_concurrency may report 0, which becomes 1 and then 2 threads; 6 cores give 6,
        // 32 give 8.
        const std::size_t n = std::clamp<std::size_t>(cores, 2, 8);
        for (std::size_t i = 0; i < n; ++i) {
            loops.push_back(std::make_unique<Loop>());
            // They live as long as the process: fibers may still run while it shuts down.
            std::thread([l = loops.back().get()] { l->run(); }).detach();
        }
    }
};

Loops& loops() {
    // Never deleted, so the detached threads' Loop pointers stay valid even during static
    // destruction.
    static Loops* l = new Loops();
    return *l;
}

// Hands the Impl to entry, which makecontext starts without arguments; resume and entry run on the
// same thread, so both see the same variable.
thread_local Fiber::Impl* starting = nullptr;

}  // namespace

struct Fiber::Impl {
    std::function<void()> body;
    ucontext_t self{}, caller{};
    void* stack = nullptr;
    std::size_t stackBytes = 0;
    bool finished = false;
#if defined(VIALUNA_ASAN_FIBERS)
    void* fakeStack = nullptr;         // the fiber's, while the caller runs
    void* callerFakeStack = nullptr;   // the caller's, while the fiber runs
    const void* callerBottom = nullptr;
    std::size_t callerSize = 0;
#endif
#if defined(VIALUNA_TSAN_FIBERS)
    void* tsanFiber = nullptr;
    void* tsanCaller = nullptr;
#endif

    static void entry() {
        Impl* f = starting;
        starting = nullptr;
        f->arrived();
        try {
            f->body();
        } catch (...) {
            // The body catches what it throws; nothing may unwind past the fiber's first frame.
            std::terminate();
        }
        f->finished = true;
        // Must not return: with a null uc_link, leaving entry would end the thread. finished is
        // set first, so resume never switches back here.
        f->leave(true);
    }

    // In the fiber, right after a switch into it.
    void arrived() {
#if defined(VIALUNA_ASAN_FIBERS)
        __sanitizer_finish_switch_fiber(fakeStack, &callerBottom, &callerSize);
#endif
    }

    // In the fiber: back to the caller, for good when `last`.
    void leave(bool last) {
#if defined(VIALUNA_ASAN_FIBERS)
        // A null save slot tells ASan that the fiber is ending and its fake stack can be freed.
        __sanitizer_start_switch_fiber(last ? nullptr : &fakeStack, callerBottom, callerSize);
#endif
#if defined(VIALUNA_TSAN_FIBERS)
        __tsan_switch_to_fiber(tsanCaller, 0);
#endif
        swapcontext(&self, &caller);
        arrived();
    }
};

Fiber::Fiber(std::function<void()> body) : impl_(std::make_unique<Impl>()) {
    impl_->body = std::move(body);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // One extra page for the guard at the low end, since stacks grow downwards: with 4 KiB pages,
    // 512 KiB becomes 516 KiB mapped.
    impl_->stackBytes = kStackBytes + page;
    impl_->stack = mmap(nullptr, impl_->stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (impl_->stack == MAP_FAILED) throw std::runtime_error("sem memória para a pilha de uma sessão");
    // A page that faults below the stack, rather than memory of something else.
    mprotect(impl_->stack, page, PROT_NONE);
    getcontext(&impl_->self);
    impl_->self.uc_stack.ss_sp = static_cast<char*>(impl_->stack) + page;
    impl_->self.uc_stack.ss_size = kStackBytes;
    impl_->self.uc_link = nullptr;
    makecontext(&impl_->self, &Impl::entry, 0);
#if defined(VIALUNA_TSAN_FIBERS)
    impl_->tsanFiber = __tsan_create_fiber(0);
#endif
}

Fiber::~Fiber() {
#if defined(VIALUNA_TSAN_FIBERS)
    if (impl_->tsanFiber) __tsan_destroy_fiber(impl_->tsanFiber);
#endif
    // Unmapping unwinds nothing: locals of a body suspended in yield are not destroyed, so run it
    // until done() first.
    if (impl_->stack && impl_->stack != MAP_FAILED) munmap(impl_->stack, impl_->stackBytes);
}

void Fiber::resume() {
    Impl& f = *impl_;
    if (f.finished) return;
    starting = &f;  // read by the fiber's first frame only
#if defined(VIALUNA_ASAN_FIBERS)
    __sanitizer_start_switch_fiber(&f.callerFakeStack, f.self.uc_stack.ss_sp, f.self.uc_stack.ss_size);
#endif
#if defined(VIALUNA_TSAN_FIBERS)
    f.tsanCaller = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(f.tsanFiber, 0);
#endif
    swapcontext(&f.caller, &f.self);
    // On the first resume entry has already cleared this; on later ones the fiber continues inside
    // leave, and it is cleared only here.
    starting = nullptr;
#if defined(VIALUNA_ASAN_FIBERS)
    __sanitizer_finish_switch_fiber(f.callerFakeStack, nullptr, nullptr);
#endif
}

void Fiber::yield() { impl_->leave(false); }

bool Fiber::done() const { return impl_->finished; }

std::size_t loopCount() { return loops().loops.size(); }

int pickLoop() { return static_cast<int>(loops().next++ % loops().loops.size()); }

void post(int loop, std::function<void()> task) {
    Loop& l = *loops().loops.at(static_cast<std::size_t>(loop));
    {
        std::lock_guard lk(l.m);
        l.tasks.push_back(std::move(task));
    }
    l.cv.notify_one();
}

void postAt(int loop, Clock::time_point when, std::function<void()> task) {
    Loop& l = *loops().loops.at(static_cast<std::size_t>(loop));
    {
        std::lock_guard lk(l.m);
        l.timers.emplace(when, std::move(task));
    }
    // Wakes a loop sleeping towards a later timer, so that it shortens its wait when this one is
    // nearer.
    l.cv.notify_one();
}

}  // namespace server::fibers
