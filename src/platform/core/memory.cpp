// Conventional memory and video memory: one 1 MiB address space.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/machine_state.h"

namespace pc {
using detail::core;

namespace {
// The part of memory mapped from a file other processes map too; empty when none.
struct SharedPart {
    // Linear addresses, end exclusive. An end of 0 means nothing is shared, which no accepted
    // range can produce because first must lie below end.
    uint32_t first = 0;
    uint32_t end = 0;
};
SharedPart shared;

bool page_aligned(uint32_t a) { return a % uint32_t(sysconf(_SC_PAGESIZE)) == 0; }

// Puts `len` bytes mapped at `from` in place at `to`, replacing what was
// there in one step, so a failure leaves the old pages where they were.
bool move_mapping(void* from, uint8_t* to, size_t len) {
    void* p = mremap(from, len, len, MREMAP_MAYMOVE | MREMAP_FIXED, to);
    if (p != MAP_FAILED) return true;
    // munmap may overwrite errno, and the caller needs the reason mremap failed.
    int e = errno;
    munmap(from, len);
    errno = e;
    return false;
}
}  // namespace

namespace detail {
uint8_t* memory_base = nullptr;

uint8_t* map_memory() {
    // Mapped once and kept across resets, so the base address does not change.
    if (memory_base) return memory_base;
    void* p = mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    memory_base = static_cast<uint8_t*>(p);
    return memory_base;
}

// A shared part keeps its contents, since zeroing it would wipe what other processes see. With
// 0xD0000 to 0xE0000 shared, clearing stops at 0xCFFFF and resumes at 0xE0000.
void clear_memory() {
    if (shared.end == 0) {
        std::memset(detail::memory_base, 0, kMemorySize);
        return;
    }
    std::memset(detail::memory_base, 0, shared.first);
    std::memset(detail::memory_base + shared.end, 0, kMemorySize - shared.end);
}
}  // namespace detail

bool share_memory(int fd, uint32_t first, uint32_t end) {
    if (shared.end != 0) {
        errno = EBUSY;
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    // The file offset equals the linear address, so the file must reach end, not just the length
    // of the part: sharing 0xD0000 to 0xE0000 takes a file of at least 0xE0000 bytes. Touching a
    // mapped page past the file's end would raise SIGBUS.
    if (first >= end || end > kMemorySize || !page_aligned(first) || !page_aligned(end) || st.st_size < off_t(end)) {
        errno = EINVAL;
        return false;
    }
    mem(0);
    const size_t len = end - first;
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(first));
    if (p == MAP_FAILED) return false;
    if (!move_mapping(p, detail::memory_base + first, len)) return false;
    shared = {first, end};
    return true;
}

// The contents are copied to private pages before the swap, so the program keeps the bytes it last
// saw there.
void unshare_memory() {
    if (shared.end == 0) return;
    const size_t len = shared.end - shared.first;
    uint8_t* at = detail::memory_base + shared.first;
    void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    std::memcpy(p, at, len);
    if (!move_mapping(p, at, len)) std::abort();
    shared = {};
}

bool memory_shared() { return shared.end != 0; }

static inline uint8_t& byte_at(uint16_t seg, uint16_t off) { return *mem(far(seg, off).linear()); }

void poke8(uint16_t seg, uint16_t off, uint8_t v) {
    note_activity();
    interrupt_point();
    byte_at(seg, off) = v;
}

// Low byte first, and the offset wraps within the segment: at offset 0xFFFF the high byte goes to
// offset 0 of the same segment.
void poke16(uint16_t seg, uint16_t off, uint16_t v) {
    note_activity();
    interrupt_point();
    byte_at(seg, off) = uint8_t(v);
    byte_at(seg, uint16_t(off + 1)) = uint8_t(v >> 8);
}

void poke32(uint16_t seg, uint16_t off, uint32_t v) {
    note_activity();
    interrupt_point();
    for (int i = 0; i < 4; ++i) byte_at(seg, uint16_t(off + i)) = uint8_t(v >> (8 * i));
}

// Runs on through linear addresses instead of wrapping as the pokes do: from 1000:FFFF the second
// byte lands at 0x20000, not 0x10000.
void copy_in(FarPtr dst, const void* src, size_t n) {
    note_activity();
    interrupt_point();
    const auto* s = static_cast<const uint8_t*>(src);
    uint32_t lin = dst.linear();
    for (size_t i = 0; i < n; ++i) *mem(lin + uint32_t(i)) = s[i];
}

// Reading does not count as activity, so a loop that only polls memory can still reach the idle
// sleep.
void copy_out(void* dst, FarPtr src, size_t n) {
    interrupt_point();
    auto* d = static_cast<uint8_t*>(dst);
    uint32_t lin = src.linear();
    for (size_t i = 0; i < n; ++i) d[i] = *mem(lin + uint32_t(i));
}

}  // namespace pc
