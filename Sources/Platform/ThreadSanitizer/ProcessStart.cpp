// Linked with the suppressions into every program of a thread-sanitizer build that runs Qt.
#if defined(__SANITIZE_THREAD__)
#include <cstdarg>
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>
#include <sched.h>
#include <sys/types.h>

// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs in the parent's memory,
// with the starting thread's sanitizer state, until its exec. The sanitizer's clone interceptor takes
// any clone for a fork and does a fork's bookkeeping on both sides, so the child's half lands in the
// parent: a thread that started a process while alone has its locks, wake-ups and atomics ignored
// from then on (every hand-over to another thread reads as a race), and one that started it beside
// other threads has all its accesses ignored (real races go unreported). Without CLONE_VM the child
// works on a copy, as after the plain fork QProcess itself falls back to, and the sanitizer sees a
// fork; CLONE_VFORK still holds the parent until the exec. Threads (CLONE_THREAD) pass unchanged.
// After any process start the sanitizer resumes the parent at a point of its clock that threads
// started earlier may already hold, so what the parent does before its next synchronisation reads as
// ordered before them and its races go unseen; a release that no thread acquires moves it past that
// point and orders nothing.
extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) noexcept {
    va_list rest;
    va_start(rest, argument);
    auto* parentTid = va_arg(rest, pid_t*);
    auto* tls = va_arg(rest, void*);
    auto* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The sanitizer's interceptor, which then calls the C library's.
    static const auto interceptor = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & (CLONE_VM | CLONE_VFORK | CLONE_THREAD)) == (CLONE_VM | CLONE_VFORK)) {
        flags &= ~CLONE_VM;
    }
    const int result = interceptor(function, stack, flags, argument, parentTid, tls, childTid);
    if (!(flags & CLONE_THREAD)) {
        static char resumed;
        __tsan_release(&resumed);
    }
    return result;
}
#endif
