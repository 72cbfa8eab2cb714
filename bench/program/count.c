// A library loaded ahead of a program (LD_PRELOAD) that counts what the program asks of the
// machine: presented frames, OpenGL calls, heap allocations and CPU time. It measures one
// window of time after the first frame and writes one line, then ends the process, so the
// same run works for any program that presents through SDL (1.2 or 2) and calls OpenGL.
//
// Environment:
//   QUAR_COUNT_T0       CLOCK_REALTIME seconds ("1700000000.123456") taken just before exec:
//                       the first frame is reported relative to it.
//   QUAR_COUNT_WARMUP   seconds from the first frame before the window opens (default 2).
//   QUAR_COUNT_SECONDS  the window's length (default 5; 0 ends at the first frame).
//   QUAR_COUNT_OUT      the file the line is appended to (default: standard error).
//
// OpenGL calls are counted by trampolines that add one and jump to the real function without
// touching an argument register, so one piece of code serves every signature. Functions that
// the program fetches by name (SDL_GL_GetProcAddress) get a trampoline from a pool.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#define HIDDEN __attribute__((visibility("hidden")))

HIDDEN uint64_t quar_gl_calls;
HIDDEN void* quar_gl_real[1024];

static const char* const kNames[] = {
#define GL_NAME(n) #n,
#include "gl_names.h"
#undef GL_NAME
};
enum { kStatic = sizeof kNames / sizeof kNames[0], kPool = 256 };
_Static_assert(kStatic + kPool <= 1024, "trampoline slots");

// One trampoline: the symbol `name` adds one to the call count and jumps through its slot.
#define TRAMPOLINE(sym, slot)                                      \
    __asm__(".text\n.globl " sym "\n.type " sym ",@function\n" sym \
            ":\n"                                                  \
            "lock incq quar_gl_calls(%rip)\n"                      \
            "jmp *quar_gl_real+8*" #slot "(%rip)\n.size " sym ",.-" sym "\n");

// The exported OpenGL names, one trampoline each, and the pool for names fetched at run time.
#include "gl_trampolines.h"

static void* PoolEntry(int i) {
    return kPoolEntries[i];
}
static const char* poolNames[kPool];
static int poolUsed;
static pthread_mutex_t poolLock = PTHREAD_MUTEX_INITIALIZER;

// ---------------------------------------------------------------------------------------------
// Allocations

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static atomic_ullong allocations;
static atomic_ullong renderAllocations;  // on the thread that presents
static __thread int renderThread;

static inline void CountAllocation(void) {
    atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
    if (renderThread) atomic_fetch_add_explicit(&renderAllocations, 1, memory_order_relaxed);
}

void* malloc(size_t n) {
    CountAllocation();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    CountAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    CountAllocation();
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    CountAllocation();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    CountAllocation();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    CountAllocation();
    void* p = __libc_memalign(alignment, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Frames

static atomic_ullong frames;
static atomic_llong firstFrameNs;  // CLOCK_MONOTONIC; 0 until the first frame
static double firstFrameSinceExec = -1;

static long long MonotonicNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void Frame(void) {
    if (!renderThread) renderThread = 1;
    if (atomic_fetch_add(&frames, 1) == 0) {
        const char* t0 = getenv("QUAR_COUNT_T0");
        if (t0) {
            struct timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            firstFrameSinceExec = (double)now.tv_sec + now.tv_nsec * 1e-9 - strtod(t0, NULL);
        }
        atomic_store(&firstFrameNs, MonotonicNs());
    }
}

void SDL_GL_SwapWindow(void* window) {
    static void (*real)(void*);
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    Frame();
}

void SDL_GL_SwapBuffers(void) {
    static void (*real)(void);
    if (!real) real = (void (*)(void))dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers");
    real();
    Frame();
}

static void* Fetched(const char* name, void* real) {
    if (!real || !name) return real;
    for (int i = 0; i < kStatic; ++i)
        if (strcmp(kNames[i], name) == 0) {
            if (!quar_gl_real[i]) quar_gl_real[i] = real;
            return dlsym(RTLD_DEFAULT, kNames[i]);
        }
    pthread_mutex_lock(&poolLock);
    void* entry = real;
    int i = 0;
    for (; i < poolUsed; ++i)
        if (strcmp(poolNames[i], name) == 0) break;
    if (i == poolUsed && poolUsed < kPool) {
        poolNames[i] = strdup(name);
        quar_gl_real[kStatic + i] = real;
        ++poolUsed;
    }
    if (i < poolUsed) entry = PoolEntry(i);
    pthread_mutex_unlock(&poolLock);
    return entry;
}

void* SDL_GL_GetProcAddress(const char* name) {
    static void* (*real)(const char*);
    if (!real) real = (void* (*)(const char*))dlsym(RTLD_NEXT, "SDL_GL_GetProcAddress");
    return Fetched(name, real(name));
}

// ---------------------------------------------------------------------------------------------
// The report

struct Snapshot {
    long long ns;
    double cpu;
    unsigned long long frames, gl, allocations, renderAllocations;
};

static struct Snapshot Take(void) {
    struct Snapshot s;
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    s.ns = MonotonicNs();
    s.cpu = (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + (double)u.ru_stime.tv_sec +
            u.ru_stime.tv_usec * 1e-6;
    s.frames = atomic_load(&frames);
    s.gl = __atomic_load_n(&quar_gl_calls, __ATOMIC_RELAXED);
    s.allocations = atomic_load(&allocations);
    s.renderAllocations = atomic_load(&renderAllocations);
    return s;
}

static void SleepSeconds(double seconds) {
    struct timespec t = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    while (nanosleep(&t, &t) != 0) {
    }
}

static double Setting(const char* name, double fallback) {
    const char* v = getenv(name);
    return v && *v ? strtod(v, NULL) : fallback;
}

static void* Reporter(void* unused) {
    (void)unused;
    while (atomic_load(&firstFrameNs) == 0) SleepSeconds(0.002);
    const double seconds = Setting("QUAR_COUNT_SECONDS", 5);
    char line[512];
    if (seconds > 0) {
        SleepSeconds(Setting("QUAR_COUNT_WARMUP", 2));
        const struct Snapshot a = Take();
        SleepSeconds(seconds);
        const struct Snapshot b = Take();
        const double wall = (double)(b.ns - a.ns) * 1e-9;
        const double n = (double)(b.frames - a.frames);
        const double per = n > 0 ? 1.0 / n : 0.0;
        snprintf(line, sizeof line,
                 "first_frame_s=%.4f presents_per_s=%.2f cores=%.3f cpu_ms_per_frame=%.3f "
                 "gl_calls_per_frame=%.1f allocs_per_frame=%.1f render_thread_allocs_per_frame=%.1f"
                 " cpu_s=%.3f wall_s=%.3f frames=%llu\n",
                 firstFrameSinceExec, n / wall, (b.cpu - a.cpu) / wall,
                 (b.cpu - a.cpu) * 1000.0 * per, (double)(b.gl - a.gl) * per,
                 (double)(b.allocations - a.allocations) * per,
                 (double)(b.renderAllocations - a.renderAllocations) * per, b.cpu - a.cpu, wall,
                 b.frames - a.frames);
    } else {
        snprintf(line, sizeof line, "first_frame_s=%.4f\n", firstFrameSinceExec);
    }
    const char* out = getenv("QUAR_COUNT_OUT");
    FILE* f = out && *out ? fopen(out, "a") : NULL;
    fputs(line, f ? f : stderr);
    if (f) fclose(f);
    _exit(0);
    return NULL;
}

static void Unresolved(void) {
    fputs("count: a function the program called is not in its OpenGL library\n", stderr);
    _exit(70);
}

__attribute__((constructor)) static void Start(void) {
    for (int i = 0; i < kStatic; ++i) {
        quar_gl_real[i] = dlsym(RTLD_NEXT, kNames[i]);
        if (!quar_gl_real[i]) quar_gl_real[i] = (void*)Unresolved;
    }
    // Only the process that was measured: a program's children run unwatched.
    unsetenv("LD_PRELOAD");
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&thread, &attr, Reporter, NULL);
    pthread_attr_destroy(&attr);
}
