// Shared memory maps of open files, with copies guarded against bus errors.
#include "platform/file_map.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The map is widened ahead of the file in steps of at least this much, so that a growing
// file remaps rarely; the address space reserved costs no memory until touched.
constexpr size_t LeastMapLength = size_t(1) << 20;

// The one guarded copy in progress (the process is single-threaded): where a bus error
// inside it resumes. copying is set only between the jump point and the copy's end.
sigjmp_buf copyEscape;
volatile sig_atomic_t copying = 0;

// What SIGBUS did before the first map: a bus error outside a copy goes on to it.
struct sigaction previousBusAction;
bool busHandlerInstalled = false;

void OnBusError(int sig, siginfo_t*, void*) {
    EscapeFaultedCopy(sig);
    struct sigaction previous = previousBusAction;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
        previous.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &previous, nullptr);
    // A fault of the processor comes again on return, now to the previous action.
}

void InstallBusHandler() {
    if (busHandlerInstalled) return;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGBUS, &action, &previousBusAction);
    busHandlerInstalled = true;
}

size_t LengthFor(int64_t size) {
    size_t want = LeastMapLength;
    while (want < size_t(size)) want *= 2;
    return want;
}

bool GuardedCopy(void* to, const void* from, size_t count) {
    if (sigsetjmp(copyEscape, 0) != 0) {
        copying = 0;
        return false;
    }
    copying = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    copying = 0;
    return true;
}

bool Within(const FileMap& map, int64_t pos, size_t count) {
    return map.base && pos >= 0 && pos <= map.size && count <= size_t(map.size - pos);
}

} // namespace

bool MapHostFile(int fd, bool writable, FileMap& map) {
    map = FileMap{};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size_t length = LengthFor(int64_t(st.st_size));
    void* base = mmap(nullptr, length, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return false;
    InstallBusHandler();
    map.base = static_cast<uint8_t*>(base);
    map.length = length;
    map.size = int64_t(st.st_size);
    map.fd = fd;
    return true;
}

void UnmapHostFile(FileMap& map) {
    if (map.base) munmap(map.base, map.length);
    map = FileMap{};
}

namespace {

// After a bus error the file is shorter than was known: its length is asked again (none
// known if the host cannot tell), so that later copies stay within it.
void RelearnLength(FileMap& map) {
    struct stat st {};
    map.size = fstat(map.fd, &st) == 0 && int64_t(st.st_size) < map.size ? int64_t(st.st_size) : 0;
}

} // namespace

bool ReadMapped(FileMap& map, int64_t pos, void* to, size_t count) {
    if (!Within(map, pos, count)) return false;
    if (GuardedCopy(to, map.base + pos, count)) return true;
    RelearnLength(map);
    return false;
}

bool WriteMapped(FileMap& map, int64_t pos, const void* from, size_t count) {
    if (!Within(map, pos, count)) return false;
    if (GuardedCopy(map.base + pos, from, count)) return true;
    RelearnLength(map);
    return false;
}

void PrefetchMapped(const FileMap& map, int64_t pos, size_t count) {
    if (!Within(map, pos, count)) return;
    for (size_t at = 0; at < count; at += 64) __builtin_prefetch(map.base + pos + at);
}

void NoteHostWrite(FileMap& map, int64_t end) {
    if (!map.base || end <= map.size) return;
    if (size_t(end) > map.length) {
        size_t length = LengthFor(end);
        void* base = mremap(map.base, map.length, length, MREMAP_MAYMOVE);
        if (base == MAP_FAILED) {
            UnmapHostFile(map);
            return;
        }
        map.base = static_cast<uint8_t*>(base);
        map.length = length;
    }
    map.size = end;
}

void NoteHostCut(FileMap& map, int64_t size) {
    if (map.base) map.size = size;
}

int SyncMapped(FileMap& map) {
    if (!map.base || map.size == 0) return 0;
    return msync(map.base, size_t(map.size), MS_SYNC) == 0 ? 0 : errno;
}

void EscapeFaultedCopy(int sig) {
    if (sig != SIGBUS || !copying) return;
    copying = 0;
    // The jump keeps the signal mask of the handler, which blocks SIGBUS: unblocked here,
    // a later bus error is delivered again rather than ending the process.
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    sigprocmask(SIG_UNBLOCK, &bus, nullptr);
    siglongjmp(copyEscape, 1);
}
