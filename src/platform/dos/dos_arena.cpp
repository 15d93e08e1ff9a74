// The memory arena: memory control blocks, allocation (48h, 49h, 4Ah), the
// list of lists (52h), the current PSP (50h, 51h, 62h), the program loader,
// keep process (31h) and end of process (4Ch).
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_internal.h"

namespace pc::dos {

namespace {

// A chain longer than this many blocks cannot fit below 640 KiB: it loops.
constexpr int kMaxBlocks = kDosArenaEndSeg - kDosFirstMcbSeg;

struct ArenaState {
    uint8_t psp_places = 1;
    uint16_t hidden_psp = 0;  // the current PSP when no place shows it
    KeepLoop keep_loop = nullptr;
};

ArenaState& arena() {
    static ArenaState s;
    return s;
}

// Outlives a machine reset: a shared arena stays what the other processes see.
struct Sharing {
    const ArenaSharing* table = nullptr;
    uint16_t shell = 0;
    int depth = 0;  // nested changes take the lock once
};

Sharing& sharing() {
    static Sharing s;
    return s;
}

// Held around every change of the chain.
class ChainLock {
  public:
    ChainLock() {
        Sharing& s = sharing();
        if (s.depth++ == 0 && s.table && s.table->lock) s.table->lock();
    }
    ~ChainLock() {
        Sharing& s = sharing();
        if (--s.depth == 0 && s.table && s.table->unlock) s.table->unlock();
    }
    ChainLock(const ChainLock&) = delete;
    ChainLock& operator=(const ChainLock&) = delete;
};

bool claim_psp(uint16_t psp) {
    const ArenaSharing* t = sharing().table;
    return !t || !t->claim || t->claim(psp);
}

bool psp_is_ours(uint16_t psp) {
    const ArenaSharing* t = sharing().table;
    return !t || !t->ours || t->ours(psp);
}

uint16_t psp_place(int i) { return i == 0 ? kDosPspPlace1Off : kDosPspPlace2Off; }


void write_mcb(uint16_t mcb, uint8_t type, uint16_t owner, uint16_t size) {
    put8(mcb, 0, type);
    put16(mcb, kMcbOwnerOff, owner);
    put16(mcb, kMcbSizeOff, size);
}

uint8_t mcb_type(uint16_t mcb) { return get8(mcb, 0); }
uint16_t mcb_owner(uint16_t mcb) { return get16(mcb, kMcbOwnerOff); }
uint16_t mcb_size(uint16_t mcb) { return get16(mcb, kMcbSizeOff); }
bool is_mcb(uint16_t mcb) { return mcb_type(mcb) == kMcbMiddle || mcb_type(mcb) == kMcbLast; }
uint32_t next_mcb(uint16_t mcb) { return uint32_t(mcb) + mcb_size(mcb) + 1; }

// Joins the free blocks that follow a free block into it.
void join_free_after(uint16_t mcb) {
    while (mcb_type(mcb) == kMcbMiddle) {
        uint32_t next = next_mcb(mcb);
        if (next >= kDosArenaEndSeg || !is_mcb(uint16_t(next)) || mcb_owner(uint16_t(next)) != 0) return;
        uint16_t n = uint16_t(next);
        write_mcb(mcb, mcb_type(n), 0, uint16_t(mcb_size(mcb) + mcb_size(n) + 1));
    }
}

// Cuts a block down to `size` paragraphs; the rest becomes a free block.
void split(uint16_t mcb, uint16_t size) {
    uint16_t old = mcb_size(mcb);
    if (size >= old) return;
    uint16_t rest = uint16_t(mcb + size + 1);
    write_mcb(rest, mcb_type(mcb), 0, uint16_t(old - size - 1));
    write_mcb(mcb, kMcbMiddle, mcb_owner(mcb), size);
    join_free_after(rest);
}

// First fit, as DOS allocates by default. Returns the block's MCB, or 0 with
// the largest free size.
uint16_t allocate(uint16_t size, uint16_t owner, uint16_t& largest, uint16_t& error) {
    largest = 0;
    error = 0;
    uint32_t mcb = kDosFirstMcbSeg;
    for (int i = 0; i < kMaxBlocks; ++i) {
        if (mcb >= kDosArenaEndSeg || !is_mcb(uint16_t(mcb))) break;
        uint16_t m = uint16_t(mcb);
        if (mcb_owner(m) == 0) {
            join_free_after(m);
            if (mcb_size(m) >= size) {
                split(m, size);
                put16(m, kMcbOwnerOff, owner);
                return m;
            }
            if (mcb_size(m) > largest) largest = mcb_size(m);
        }
        if (mcb_type(m) == kMcbLast) return 0;
        mcb = next_mcb(m);
    }
    error = kDosErrArenaTrashed;
    return 0;
}

// The MCB of the block that starts at `segment`, or 0 when none does.
uint16_t block_mcb(uint16_t segment) {
    if (segment <= kDosFirstMcbSeg) return 0;
    uint32_t mcb = kDosFirstMcbSeg;
    for (int i = 0; i < kMaxBlocks && mcb < kDosArenaEndSeg && is_mcb(uint16_t(mcb)); ++i) {
        if (mcb + 1 == segment) return uint16_t(mcb);
        if (mcb_type(uint16_t(mcb)) == kMcbLast) return 0;
        mcb = next_mcb(uint16_t(mcb));
    }
    return 0;
}

// Grows or shrinks a block in place. False, with the most it could have, when
// the blocks above are not free enough.
bool resize(uint16_t mcb, uint16_t size, uint16_t& most) {
    uint16_t owner = mcb_owner(mcb);
    put16(mcb, kMcbOwnerOff, 0);  // counts as free while the free blocks above join it
    join_free_after(mcb);
    put16(mcb, kMcbOwnerOff, owner);
    most = mcb_size(mcb);
    if (size > most) {
        return false;
    }
    split(mcb, size);
    return true;
}

void fn_allocate(pc::Regs& r) {
    ChainLock lock;
    uint16_t largest = 0, error = 0;
    uint16_t mcb = allocate(r.bx, current_psp(), largest, error);
    if (!mcb) {
        fail(r, error ? error : kDosErrNoMemory);
        r.bx = largest;
        return;
    }
    r.ax = uint16_t(mcb + 1);
    succeed(r);
}

void fn_free(pc::Regs& r) {
    ChainLock lock;
    uint16_t mcb = block_mcb(r.es);
    if (!mcb) return fail(r, kDosErrBadBlock);
    put16(mcb, kMcbOwnerOff, 0);
    succeed(r);
}

void fn_resize(pc::Regs& r) {
    ChainLock lock;
    uint16_t mcb = block_mcb(r.es);
    if (!mcb) return fail(r, kDosErrBadBlock);
    uint16_t most = 0;
    if (!resize(mcb, r.bx, most)) {
        fail(r, kDosErrNoMemory);
        r.bx = most;
        return;
    }
    succeed(r);
}

void fn_set_psp(pc::Regs& r) { set_current_psp(r.bx); }

void fn_get_psp(pc::Regs& r) { r.bx = current_psp(); }

void fn_end_process(pc::Regs& r) {
    end_process(current_psp());
    std::exit(r.al());
}

void fn_list_of_lists(pc::Regs& r) {
    r.es = kDosDataSeg;
    r.bx = kDosListOfListsOff;
}

void fn_keep_process(pc::Regs& r) {
    KeepLoop loop = arena().keep_loop;
    if (!loop) return fail(r, kDosErrInvalidFunction);
    uint16_t psp = current_psp();
    {
        ChainLock lock;
        uint16_t mcb = block_mcb(psp);
        uint16_t most = 0;
        // DOS keeps at least the PSP itself.
        if (mcb) resize(mcb, r.dx < 6 ? 6 : r.dx, most);
    }
    set_current_psp(get16(psp, kPspParentOff));
    // The companion's loop runs outside any DOS call: InDOS as in the shell,
    uint8_t* indos = pc::mem(pc::far(kDosDataSeg, kDosInDosOff));
    uint8_t saved_indos = *indos;
    *indos = 0;
    // and, as after any program's end, with interrupts enabled.
    const bool saved_if = pc::interrupts_enabled();
    pc::sti();
    int status = loop(r.al());
    if (!saved_if) pc::cli();
    *indos = saved_indos;
    // The program runs again: its end frees what it kept.
    set_current_psp(psp);
    r.ax = uint16_t(status);
    succeed(r);
}

// A block of `size` paragraphs for `owner`, named like DOS 4+ names it.
uint16_t make_block(uint16_t size, uint16_t owner, const char* name) {
    uint16_t largest = 0, error = 0;
    uint16_t mcb = allocate(size, owner, largest, error);
    if (!mcb) return 0;
    for (uint16_t i = 0; i < 8; ++i) put8(mcb, uint16_t(kMcbNameOff + i), 0);
    for (uint16_t i = 0; i < 8 && name[i] && name[i] != '.'; ++i)
        put8(mcb, uint16_t(kMcbNameOff + i), uint8_t(name[i]));
    return mcb;
}

void write_psp(uint16_t psp, uint16_t env, uint16_t parent, const char* tail) {
    for (uint16_t i = 0; i < 0x100; ++i) put8(psp, i, 0);
    put8(psp, 0, 0xCD);  // INT 20h
    put8(psp, 1, 0x20);
    put16(psp, 2, kDosArenaEndSeg);  // the top of memory
    put16(psp, kPspParentOff, parent);
    put16(psp, kPspEnvironmentOff, env);
    size_t n = std::strlen(tail);
    if (n > 126) n = 126;
    put8(psp, kPspTailOff, uint8_t(n));
    for (size_t i = 0; i < n; ++i) put8(psp, uint16_t(kPspTailOff + 1 + i), uint8_t(tail[i]));
    put8(psp, uint16_t(kPspTailOff + 1 + n), '\r');
}

// Environment strings, an empty one, the word 1 and the program's path.
uint16_t make_environment(const char* const* strings, const char* path, uint16_t owner, const char* name) {
    size_t bytes = 1 + 2 + std::strlen(path) + 1;
    for (const char* const* s = strings; s && *s; ++s) bytes += std::strlen(*s) + 1;
    if (bytes > 0x8000) return 0;
    uint16_t mcb = make_block(uint16_t((bytes + 15) / 16), owner, name);
    if (!mcb) return 0;
    uint16_t seg = uint16_t(mcb + 1), off = 0;
    auto put_text = [&](const char* t) {
        for (; *t; ++t) put8(seg, off++, uint8_t(*t));
        put8(seg, off++, 0);
    };
    for (const char* const* s = strings; s && *s; ++s) put_text(*s);
    put8(seg, off++, 0);
    put16(seg, off, 1);
    off = uint16_t(off + 2);
    put_text(path);
    return seg;
}

const char* base_name(const char* path) {
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') b = p + 1;
    return b;
}

}  // namespace

void set_psp_places(uint8_t count) {
    uint16_t psp = current_psp();
    arena().psp_places = count > 2 ? 2 : count;
    put16(kDosDataSeg, kDosPspPlace1Off, 0);
    put16(kDosDataSeg, kDosPspPlace2Off, 0);
    set_current_psp(psp);
}

void set_current_psp(uint16_t psp) {
    arena().hidden_psp = psp;
    for (int i = 0; i < arena().psp_places; ++i) put16(kDosDataSeg, psp_place(i), psp);
}

uint16_t current_psp() { return arena().psp_places ? get16(kDosDataSeg, kDosPspPlace1Off) : arena().hidden_psp; }

void set_keep_loop(KeepLoop loop) { arena().keep_loop = loop; }

uint16_t load_program(const ProgramLoad& load) {
    ChainLock lock;
    uint16_t parent = current_psp();
    const char* name = base_name(load.path);
    // The owner is known only once the program block is placed above the
    // environment; DOS's EXEC fills it in afterwards the same way.
    uint16_t env = make_environment(load.environment, load.path, 0xFFFF, name);
    if (!env) return 0;
    uint16_t largest = 0, error = 0;
    allocate(0xFFFF, 0, largest, error);
    const uint16_t size = largest < load.max_paragraphs ? largest : load.max_paragraphs;
    uint16_t mcb = size > kPspParagraphs ? make_block(size, 0xFFFF, name) : 0;
    if (!mcb) {
        put16(uint16_t(env - 1), kMcbOwnerOff, 0);
        return 0;
    }
    uint16_t psp = uint16_t(mcb + 1);
    if (!claim_psp(psp)) {
        put16(mcb, kMcbOwnerOff, 0);
        put16(uint16_t(env - 1), kMcbOwnerOff, 0);
        return 0;
    }
    put16(mcb, kMcbOwnerOff, psp);
    put16(uint16_t(env - 1), kMcbOwnerOff, psp);
    write_psp(psp, env, parent, load.tail);
    set_current_psp(psp);
    fn_set_dta_to(pc::far(psp, kPspTailOff));
    pc::set_stack_regs({uint16_t(psp + load.stack_paragraphs), load.stack_pointer});
    return psp;
}

bool walk_arena(std::vector<MemoryBlock>& blocks) {
    blocks.clear();
    uint32_t mcb = kDosFirstMcbSeg;
    for (int i = 0; i < kMaxBlocks; ++i) {
        if (mcb >= kDosArenaEndSeg || !is_mcb(uint16_t(mcb))) return false;
        uint16_t m = uint16_t(mcb);
        blocks.push_back({m, mcb_type(m), mcb_owner(m), mcb_size(m)});
        if (mcb_type(m) == kMcbLast) return next_mcb(m) == kDosArenaEndSeg;
        mcb = next_mcb(m);
    }
    return false;
}

void end_process(uint16_t psp) {
    ChainLock lock;
    if (psp <= kMcbOwnerDos || psp == sharing().shell || !psp_is_ours(psp)) return;
    const uint16_t parent = get16(psp, kPspParentOff);
    uint32_t mcb = kDosFirstMcbSeg;
    for (int i = 0; i < kMaxBlocks && mcb < kDosArenaEndSeg && is_mcb(uint16_t(mcb)); ++i) {
        const uint16_t m = uint16_t(mcb);
        if (mcb_owner(m) == psp) put16(m, kMcbOwnerOff, 0);
        if (mcb_type(m) == kMcbLast) break;
        mcb = next_mcb(m);
    }
    const ArenaSharing* t = sharing().table;
    if (t && t->release) t->release(psp);
    if (current_psp() == psp) set_current_psp(parent);
}

int reclaim_blocks(bool (*gone)(uint16_t psp)) {
    ChainLock lock;
    int freed = 0;
    uint32_t mcb = kDosFirstMcbSeg;
    for (int i = 0; i < kMaxBlocks && mcb < kDosArenaEndSeg && is_mcb(uint16_t(mcb)); ++i) {
        const uint16_t m = uint16_t(mcb);
        const uint16_t owner = mcb_owner(m);
        if (owner > kMcbOwnerDos && owner != sharing().shell && gone(owner)) {
            put16(m, kMcbOwnerOff, 0);
            ++freed;
        }
        if (mcb_type(m) == kMcbLast) break;
        mcb = next_mcb(m);
    }
    return freed;
}

void share_arena(const ArenaSharing* table, uint16_t shell) {
    Sharing& s = sharing();
    s.table = table;
    if (!table) return;
    s.shell = shell;
}

uint16_t shell_psp() { return sharing().shell; }

uint16_t format_arena() {
    ChainLock lock;
    // DOS's own block, then the shell that starts programs, then free memory.
    write_mcb(kDosFirstMcbSeg, kMcbLast, 0, uint16_t(kDosArenaEndSeg - kDosFirstMcbSeg - 1));
    make_block(0x20, kMcbOwnerDos, "SC");
    static const char* const shell_env[] = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\", nullptr};
    uint16_t env = make_environment(shell_env, "C:\\COMMAND.COM", 0xFFFF, "COMMAND");
    uint16_t mcb = make_block(0x40, 0xFFFF, "COMMAND");
    uint16_t shell = uint16_t(mcb + 1);
    put16(mcb, kMcbOwnerOff, shell);
    put16(uint16_t(env - 1), kMcbOwnerOff, shell);
    write_psp(shell, env, shell, "");
    set_current_psp(shell);
    sharing().shell = shell;
    return shell;
}

void init_arena() {
    auto& a = arena();
    a.psp_places = 1;
    a.hidden_psp = 0;
    a.keep_loop = nullptr;
    put16(kDosDataSeg, uint16_t(kDosListOfListsOff - 2), kDosFirstMcbSeg);
    // A shared arena is the other processes' too: a reset only finds its shell again.
    if (sharing().table)
        set_current_psp(sharing().shell);
    else
        format_arena();
}

void install_arena_functions(std::array<pc::IntHandler, 256>& f) {
    f[0x31] = fn_keep_process;
    f[0x4C] = fn_end_process;
    f[0x48] = fn_allocate;
    f[0x49] = fn_free;
    f[0x4A] = fn_resize;
    f[0x50] = fn_set_psp;
    f[0x51] = fn_get_psp;
    f[0x52] = fn_list_of_lists;
    f[0x62] = fn_get_psp;
}

}  // namespace pc::dos
