/*
 * Zelkor interpreter core: one instruction per zlk_exec call. Words are
 * big-endian in memory, all arithmetic wraps modulo 65536, and every memory
 * word or byte the instruction touches is one callback, in the order the
 * instruction set fixes (hosts with memory-mapped devices rely on it).
 */
#include "zlk_vm.h"

/* Slot names 0 .. 63 in decades: p0 .. p9, p10 .. p19, ..., p60 .. p63. */
#define ZLK_DECADE(p, d) p #d "0", p #d "1", p #d "2", p #d "3", p #d "4", p #d "5", p #d "6", p #d "7", p #d "8", p #d "9"
#define ZLK_SLOTNAMES(p)                                                                            \
    p "0", p "1", p "2", p "3", p "4", p "5", p "6", p "7", p "8", p "9", ZLK_DECADE(p, 1),          \
        ZLK_DECADE(p, 2), ZLK_DECADE(p, 3), ZLK_DECADE(p, 4), ZLK_DECADE(p, 5), p "60", p "61",     \
        p "62", p "63"

const char *const zlk_opcode_names[256] = {
    /* 0x00 frame slot loads, 0x40 frame slot stores */
    ZLK_SLOTNAMES("pushlv_"),
    ZLK_SLOTNAMES("poplv_"),
    /* 0x80 arithmetic and logic */
    "add", "sub", "mul", "div", "mod", "shl", "shr", "andb",
    "orb", "xorb", "andl", "orl", "notb", "inv", "notl", "RESERVED",
    /* 0x90 constants, calls, returns, jumps */
    "pushi_p0", "pushi_p1", "pushi_p2", "pushi_p3", "pushi_n4", "pushi_n3", "pushi_n2", "pushi_n1",
    "1Upush8u", "1Spush8s", "2Spush16s", "retw", "ret", "pop", "call", "jmp",
    /* 0xA0 relative branches, comparisons, registers */
    "1Srjmp8", "2Srjmp16", "1Srcall8", "2Srcall16", "1Srjif8", "2Srjif16", "1Srjnif8", "2Srjnif16",
    "cl", "cle", "ce", "cne", "cge", "cg", "sp", "sfp",
    /* 0xB0 user functions */
    "fn0", "fn1", "fn2", "fn3", "fn4", "fn5", "fn6", "fn7",
    "fn8", "fn9", "fn10", "fn11", "fn12", "fn13", "fn14", "fn15",
    /* 0xC0 memory group: rows by access, columns by addressing */
    "1Hld8u_a8", "2Hld8u_a16", "ld8u_ap", "1Hld8u_ap8", "2Hld8u_ap16", "bury_0", "dig_0", "RESERVED",
    "1Hst8u_a8", "2Hst8u_a16", "st8u_ap", "1Hst8u_ap8", "2Hst8u_ap16", "bury_1", "dig_1", "RESERVED",
    "1Hld8s_a8", "2Hld8s_a16", "ld8s_ap", "1Hld8s_ap8", "2Hld8s_ap16", "bury_2", "dig_2", "RESERVED",
    "1Hst8s_a8", "2Hst8s_a16", "st8s_ap", "1Hst8s_ap8", "2Hst8s_ap16", "bury_3", "dig_3", "RESERVED",
    "1Hld16s_a8", "2Hld16s_a16", "ld16s_ap", "1Hld16s_ap8", "2Hld16s_ap16", "bury_4", "dig_4", "RESERVED",
    "1Hst16s_a8", "2Hst16s_a16", "st16s_ap", "1Hst16s_ap8", "2Hst16s_ap16", "bury_5", "dig_5", "RESERVED",
    /* 0xF0 stack shaping */
    "pushz_1", "pushz_2", "pushz_3", "pushz_4", "pushz_5", "pushz_6", "pushz_7", "pushz_8",
    "popm_1", "popm_2", "popm_3", "popm_4", "popm_5", "popm_6", "popm_7", "popm_8",
};

/* User-function arguments (up to 255) and the words that bury and dig move. */
static uint16_t zlk_scratch[256];

#define OP_POP 0x9Du

/* Rare, register-hungry instructions stay out of line so the common ones
 * (frame slots, arithmetic, constants, branches) dispatch without saving
 * registers on every step. */
#if defined(__GNUC__)
#define ZLK_COLD __attribute__((noinline))
#else
#define ZLK_COLD
#endif

/* Signed value of a word, without relying on implementation-defined casts. */
static int32_t sext16(uint16_t v)
{
    return (int32_t)v - ((v & 0x8000u) ? 0x10000 : 0);
}

static uint16_t sext8(uint16_t v)
{
    v &= 0xFFu;
    return (uint16_t)((v & 0x80u) ? (v | 0xFF00u) : v);
}

void zlk_push(zlk_vm_s *vm, uint16_t value)
{
    vm->sp = (uint16_t)(vm->sp - 2u);
    vm->mem_write(vm->sp, value, ZLK_MEM_DATA16, vm->user_ctx);
}

uint16_t zlk_pop(zlk_vm_s *vm)
{
    uint16_t v = vm->mem_read(vm->sp, ZLK_MEM_DATA16, vm->user_ctx);
    vm->sp = (uint16_t)(vm->sp + 2u);
    return v;
}

uint16_t zlk_slot_addr(const zlk_vm_s *vm, unsigned slot)
{
    /* The low six bits read as two's complement: 0..31 are locals below the
     * return address, -32..-1 are arguments above the frame link. */
    unsigned n = slot & 63u;
    if (n < 32u)
        return (uint16_t)(vm->sfp - 2u * n - 2u);
    return (uint16_t)(vm->sfp + 2u * (64u - n) + 2u);
}

static uint16_t divide(zlk_vm_s *vm, uint16_t a, uint16_t b)
{
    if (b == 0) {
        vm->fault |= ZLK_FAULT_DIV_ZERO;
        return 0xFFFFu;
    }
    /* Widened to 32 bits, so -32768 / -1 is 32768 and wraps to -32768. */
    return (uint16_t)(uint32_t)(sext16(a) / sext16(b));
}

static uint16_t remainder16(zlk_vm_s *vm, uint16_t a, uint16_t b)
{
    if (b == 0) {
        vm->fault |= ZLK_FAULT_DIV_ZERO;
        return a;
    }
    return (uint16_t)(uint32_t)(sext16(a) % sext16(b));
}

static uint16_t shift_left(uint16_t a, uint16_t b)
{
    unsigned count = b & 31u;
    return count >= 16u ? 0u : (uint16_t)((uint32_t)a << count);
}

static uint16_t shift_right(uint16_t a, uint16_t b)
{
    unsigned count = b & 31u;
    if (count >= 16u)
        return (a & 0x8000u) ? 0xFFFFu : 0u;
    /* Arithmetic shift written with logical shifts only. */
    return (a & 0x8000u) ? (uint16_t)~((uint16_t)~a >> count) : (uint16_t)(a >> count);
}

/* Enter the function at `target`; `next` is the address of the instruction
 * after the call. A following `pop` is folded into the discard flag. */
ZLK_COLD static void call_to(zlk_vm_s *vm, uint16_t target, uint16_t next)
{
    uint16_t byte = vm->mem_read(next, ZLK_MEM_CODE8, vm->user_ctx);
    uint16_t link = vm->sfp;
    if ((byte & 0xFFu) == OP_POP) {
        link |= 1u;
        next = (uint16_t)(next + 1u);
    }
    zlk_push(vm, link);
    zlk_push(vm, next);
    vm->sfp = vm->sp;
    vm->ip = target;
}

ZLK_COLD static void return_with(zlk_vm_s *vm, uint16_t value)
{
    uint16_t ret, link;
    vm->sp = vm->sfp;
    ret = zlk_pop(vm);
    link = zlk_pop(vm);
    vm->sfp = (uint16_t)(link & 0xFFFEu);
    if (!(link & 1u))
        zlk_push(vm, value);
    vm->ip = ret;
}

static uint16_t code_byte(zlk_vm_s *vm, uint16_t addr)
{
    return (uint16_t)(vm->mem_read(addr, ZLK_MEM_CODE8, vm->user_ctx) & 0xFFu);
}

/* Relative branches 0xA0..0xA7: even opcodes carry a signed byte, odd ones a
 * word; the offset counts from the branch's own opcode. */
static void relative_branch(zlk_vm_s *vm, unsigned op)
{
    uint16_t at = vm->ip;
    uint16_t offset, target;
    if (op & 1u) {
        offset = vm->mem_read((uint16_t)(at + 1u), ZLK_MEM_CODE16, vm->user_ctx);
        vm->ip = (uint16_t)(at + 3u);
    } else {
        offset = sext8(code_byte(vm, (uint16_t)(at + 1u)));
        vm->ip = (uint16_t)(at + 2u);
    }
    target = (uint16_t)(at + offset);
    switch (op & 6u) {
    case 0: /* rjmp */
        vm->ip = target;
        break;
    case 2: /* rcall */
        call_to(vm, target, vm->ip);
        break;
    case 4: /* rjif */
        if (zlk_pop(vm) != 0)
            vm->ip = target;
        break;
    default: /* rjnif */
        if (zlk_pop(vm) == 0)
            vm->ip = target;
        break;
    }
}

/* Memory group 0xC0..0xEF, columns 0..4 and the reserved column 7. */
ZLK_COLD static void memory_access(zlk_vm_s *vm, unsigned op)
{
    unsigned row = (op >> 3) & 7u;
    unsigned column = op & 7u;
    uint16_t scale = row >= 4u ? 2u : 1u;
    uint16_t at = vm->ip;
    uint16_t addr = 0;
    uint16_t value;

    switch (column) {
    case 0:
        addr = code_byte(vm, (uint16_t)(at + 1u));
        vm->ip = (uint16_t)(at + 2u);
        break;
    case 1:
        addr = vm->mem_read((uint16_t)(at + 1u), ZLK_MEM_CODE16, vm->user_ctx);
        vm->ip = (uint16_t)(at + 3u);
        break;
    case 2:
        vm->ip = (uint16_t)(at + 1u);
        addr = zlk_pop(vm);
        break;
    case 3:
        addr = code_byte(vm, (uint16_t)(at + 1u));
        vm->ip = (uint16_t)(at + 2u);
        addr = (uint16_t)(addr + zlk_pop(vm) * scale);
        break;
    case 4:
        addr = vm->mem_read((uint16_t)(at + 1u), ZLK_MEM_CODE16, vm->user_ctx);
        vm->ip = (uint16_t)(at + 3u);
        addr = (uint16_t)(addr + zlk_pop(vm) * scale);
        break;
    default:
        /* Reserved: the row's access at data address 0; ip stays put. */
        break;
    }

    switch (row) {
    case 0:
        zlk_push(vm, (uint16_t)(vm->mem_read(addr, ZLK_MEM_DATA8, vm->user_ctx) & 0xFFu));
        break;
    case 2:
        zlk_push(vm, sext8(vm->mem_read(addr, ZLK_MEM_DATA8, vm->user_ctx)));
        break;
    case 4:
        zlk_push(vm, vm->mem_read(addr, ZLK_MEM_DATA16, vm->user_ctx));
        break;
    case 1:
    case 3:
        value = zlk_pop(vm);
        vm->mem_write(addr, value, ZLK_MEM_DATA8, vm->user_ctx);
        break;
    default: /* 5 */
        value = zlk_pop(vm);
        vm->mem_write(addr, value, ZLK_MEM_DATA16, vm->user_ctx);
        break;
    }
}

/* bury_r (column 5): a copy of the top word goes below the top r + 1 words. */
ZLK_COLD static void bury(zlk_vm_s *vm, unsigned r)
{
    unsigned i;
    for (i = 0; i <= r; i++)
        zlk_scratch[i] = zlk_pop(vm);
    zlk_push(vm, zlk_scratch[0]);
    for (i = r + 1u; i-- > 0;)
        zlk_push(vm, zlk_scratch[i]);
}

/* dig_r (column 6): the word at depth r + 1 moves to the top. */
ZLK_COLD static void dig(zlk_vm_s *vm, unsigned r)
{
    unsigned i;
    for (i = 0; i <= r + 1u; i++)
        zlk_scratch[i] = zlk_pop(vm);
    for (i = r + 1u; i-- > 0;)
        zlk_push(vm, zlk_scratch[i]);
    zlk_push(vm, zlk_scratch[r + 1u]);
}

ZLK_COLD static void user_function(zlk_vm_s *vm, unsigned fn)
{
    unsigned count = zlk_pop(vm) & 0xFFu;
    unsigned i;
    for (i = 0; i < count; i++)
        zlk_scratch[i] = zlk_pop(vm);
    zlk_push(vm, vm->call_user((uint8_t)fn, (uint8_t)count, zlk_scratch, vm->user_ctx));
}

#define CASE4(x) case (x): case (x) + 1: case (x) + 2: case (x) + 3
#define CASE8(x) CASE4(x): CASE4((x) + 4)
#define CASE16(x) CASE8(x): CASE8((x) + 8)
#define CASE64(x) CASE16(x): CASE16((x) + 16): CASE16((x) + 32): CASE16((x) + 48)
/* Memory group row: columns 0..4 and 7 access memory, 5 is bury, 6 is dig. */
#define CASE_ACCESS(x) CASE4(x): case (x) + 4: case (x) + 7
/* Pop B, then A; push the result. */
#define BINARY(result)              \
    b = zlk_pop(vm);                \
    a = zlk_pop(vm);                \
    zlk_push(vm, (uint16_t)(result)); \
    vm->ip++;                       \
    break

void zlk_exec(zlk_vm_s *vm)
{
    unsigned op = code_byte(vm, vm->ip);
    uint16_t a, b;

    switch (op) {
    CASE64(0x00):
        zlk_push(vm, vm->mem_read(zlk_slot_addr(vm, op), ZLK_MEM_DATA16, vm->user_ctx));
        vm->ip++;
        break;
    CASE64(0x40):
        a = zlk_pop(vm);
        vm->mem_write(zlk_slot_addr(vm, op), a, ZLK_MEM_DATA16, vm->user_ctx);
        vm->ip++;
        break;
    case 0x80: BINARY(a + b);
    case 0x81: BINARY(a - b);
    case 0x82: BINARY((uint32_t)a * (uint32_t)b);
    case 0x83: BINARY(divide(vm, a, b));
    case 0x84: BINARY(remainder16(vm, a, b));
    case 0x85: BINARY(shift_left(a, b));
    case 0x86: BINARY(shift_right(a, b));
    case 0x87: BINARY(a & b);
    case 0x88: BINARY(a | b);
    case 0x89: BINARY(a ^ b);
    case 0x8A: BINARY(a != 0 && b != 0);
    case 0x8B: BINARY(a != 0 || b != 0);
    case 0x8C:
        zlk_push(vm, (uint16_t)~zlk_pop(vm));
        vm->ip++;
        break;
    case 0x8D:
        zlk_push(vm, (uint16_t)(0u - zlk_pop(vm)));
        vm->ip++;
        break;
    case 0x8E:
        zlk_push(vm, (uint16_t)(zlk_pop(vm) == 0));
        vm->ip++;
        break;
    case 0x8F: /* reserved: nothing happens, ip stays */
        break;
    CASE8(0x90):
        zlk_push(vm, sext8((uint16_t)((op & 4u) ? (op | 0xF8u) : (op & 3u))));
        vm->ip++;
        break;
    case 0x98:
        zlk_push(vm, code_byte(vm, (uint16_t)(vm->ip + 1u)));
        vm->ip = (uint16_t)(vm->ip + 2u);
        break;
    case 0x99:
        zlk_push(vm, sext8(code_byte(vm, (uint16_t)(vm->ip + 1u))));
        vm->ip = (uint16_t)(vm->ip + 2u);
        break;
    case 0x9A:
        zlk_push(vm, vm->mem_read((uint16_t)(vm->ip + 1u), ZLK_MEM_CODE16, vm->user_ctx));
        vm->ip = (uint16_t)(vm->ip + 3u);
        break;
    case 0x9B:
        return_with(vm, zlk_pop(vm));
        break;
    case 0x9C:
        return_with(vm, 0);
        break;
    case 0x9D:
        (void)zlk_pop(vm);
        vm->ip++;
        break;
    case 0x9E:
        a = zlk_pop(vm);
        call_to(vm, a, (uint16_t)(vm->ip + 1u));
        break;
    case 0x9F:
        vm->ip = zlk_pop(vm);
        break;
    CASE8(0xA0):
        relative_branch(vm, op);
        break;
    case 0xA8: BINARY(sext16(a) < sext16(b));
    case 0xA9: BINARY(sext16(a) <= sext16(b));
    case 0xAA: BINARY(a == b);
    case 0xAB: BINARY(a != b);
    case 0xAC: BINARY(sext16(a) >= sext16(b));
    case 0xAD: BINARY(sext16(a) > sext16(b));
    case 0xAE:
        zlk_push(vm, vm->sp);
        vm->ip++;
        break;
    case 0xAF:
        zlk_push(vm, vm->sfp);
        vm->ip++;
        break;
    CASE16(0xB0):
        user_function(vm, op - 0xB0u);
        vm->ip++;
        break;
    CASE_ACCESS(0xC0): CASE_ACCESS(0xC8): CASE_ACCESS(0xD0):
    CASE_ACCESS(0xD8): CASE_ACCESS(0xE0): CASE_ACCESS(0xE8):
        memory_access(vm, op);
        break;
    case 0xC5: case 0xCD: case 0xD5: case 0xDD: case 0xE5: case 0xED:
        bury(vm, (op >> 3) & 7u);
        vm->ip++;
        break;
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE:
        dig(vm, (op >> 3) & 7u);
        vm->ip++;
        break;
    CASE8(0xF0):
        for (a = 0; a <= (op & 7u); a++)
            zlk_push(vm, 0);
        vm->ip++;
        break;
    default: /* 0xF8..0xFF popm_1..popm_8: the dropped words are never read */
        a = zlk_pop(vm);
        vm->sp = (uint16_t)(vm->sp + 2u * ((op & 7u) + 1u));
        zlk_push(vm, a);
        vm->ip++;
        break;
    }
}

void zlk_host_call(zlk_vm_s *vm, uint16_t addr)
{
    zlk_push(vm, (uint16_t)(vm->sfp | 1u));
    zlk_push(vm, vm->ip);
    vm->sfp = vm->sp;
    vm->ip = addr;
}

/*
 * zlk_run: the same instructions as zlk_exec with the registers in locals and
 * direct arrays for the accesses inside their sizes. Before every callback the
 * registers are stored back, so a callback sees what it would see under
 * zlk_exec. Every instruction below mirrors its zlk_exec counterpart step by
 * step: same accesses, same order, same ip at each access.
 */
#if defined(__GNUC__) && !defined(ZLK_NO_COMPUTED_GOTO)
#define ZLK_COMPUTED_GOTO 1
#endif

#if defined(__GNUC__)
#define ZLK_INLINE __attribute__((always_inline)) inline
#else
#define ZLK_INLINE inline
#endif

ZLK_COLD static uint16_t run_slow_read(zlk_vm_s *vm, uint16_t ip, uint16_t sp, uint16_t sfp,
                                       uint16_t addr, int kind)
{
    vm->ip = ip;
    vm->sp = sp;
    vm->sfp = sfp;
    return vm->mem_read(addr, kind, vm->user_ctx);
}

ZLK_COLD static void run_slow_write(zlk_vm_s *vm, uint16_t ip, uint16_t sp, uint16_t sfp,
                                    uint16_t addr, uint16_t value, int kind)
{
    vm->ip = ip;
    vm->sp = sp;
    vm->sfp = sfp;
    vm->mem_write(addr, value, kind, vm->user_ctx);
}

/* A byte read answers the callback's whole word, as zlk_exec sees it; the
 * callers mask it exactly where zlk_exec does. */
static ZLK_INLINE uint16_t run_read8(zlk_vm_s *vm, const uint8_t *mem, uint32_t size,
                                     uint16_t ip, uint16_t sp, uint16_t sfp, uint16_t addr,
                                     int kind)
{
    if ((uint32_t)addr < size)
        return mem[addr];
    return run_slow_read(vm, ip, sp, sfp, addr, kind);
}

static ZLK_INLINE uint16_t run_read16(zlk_vm_s *vm, const uint8_t *mem, uint32_t size,
                                      uint16_t ip, uint16_t sp, uint16_t sfp, uint16_t addr,
                                      int kind)
{
    if ((uint32_t)addr + 1u < size)
        return (uint16_t)((unsigned)mem[addr] << 8 | mem[addr + 1u]);
    return run_slow_read(vm, ip, sp, sfp, addr, kind);
}

static ZLK_INLINE void run_write8(zlk_vm_s *vm, uint8_t *mem, uint32_t size, uint16_t ip,
                                  uint16_t sp, uint16_t sfp, uint16_t addr, uint16_t value)
{
    if ((uint32_t)addr < size)
        mem[addr] = (uint8_t)value;
    else
        run_slow_write(vm, ip, sp, sfp, addr, value, ZLK_MEM_DATA8);
}

static ZLK_INLINE void run_write16(zlk_vm_s *vm, uint8_t *mem, uint32_t size, uint16_t ip,
                                   uint16_t sp, uint16_t sfp, uint16_t addr, uint16_t value)
{
    if ((uint32_t)addr + 1u < size) {
        mem[addr] = (uint8_t)(value >> 8);
        mem[addr + 1u] = (uint8_t)value;
    } else {
        run_slow_write(vm, ip, sp, sfp, addr, value, ZLK_MEM_DATA16);
    }
}

/* zlk_slot_addr on a register copy. */
static ZLK_INLINE uint16_t run_slot(uint16_t sfp, unsigned slot)
{
    unsigned n = slot & 63u;
    return (uint16_t)(n < 32u ? sfp - 2u * n - 2u : sfp + 2u * (64u - n) + 2u);
}

#define CODE8(a) run_read8(vm, cd, cds, ip, sp, sfp, (uint16_t)(a), ZLK_MEM_CODE8)
#define CODE16(a) run_read16(vm, cd, cds, ip, sp, sfp, (uint16_t)(a), ZLK_MEM_CODE16)
#define DATA8(a) run_read8(vm, dd, dds, ip, sp, sfp, (uint16_t)(a), ZLK_MEM_DATA8)
#define DATA16(a) run_read16(vm, dd, dds, ip, sp, sfp, (uint16_t)(a), ZLK_MEM_DATA16)
#define STORE8(a, v) run_write8(vm, dd, dds, ip, sp, sfp, (uint16_t)(a), (uint16_t)(v))
#define STORE16(a, v) run_write16(vm, dd, dds, ip, sp, sfp, (uint16_t)(a), (uint16_t)(v))
#define PUSH(v)                      \
    do {                             \
        uint16_t pushed_ = (uint16_t)(v); \
        sp = (uint16_t)(sp - 2u);    \
        STORE16(sp, pushed_);        \
    } while (0)
#define POP(dst)                  \
    do {                          \
        (dst) = DATA16(sp);       \
        sp = (uint16_t)(sp + 2u); \
    } while (0)
#define RUN_BINARY(result) \
    POP(b);                \
    POP(a);                \
    PUSH(result);          \
    ip++;                  \
    NEXT

/* The checks made before every instruction. */
#define RUN_ENDS() (n >= max_insns || ip == 0xFFFFu || vm->fault != 0 || vm->stop_request != 0)
#define FETCH() (op = (unsigned)(CODE8(ip) & 0xFFu))

#if defined(ZLK_COMPUTED_GOTO)
#define HANDLER(name, cases) L_##name:
#define NEXT                     \
    do {                         \
        ++n;                     \
        if (RUN_ENDS())          \
            goto done;           \
        FETCH();                 \
        goto *run_labels[op];    \
    } while (0)
#define R4(x) x, x, x, x
#define R8(x) R4(x), R4(x)
#define R16(x) R8(x), R8(x)
#define R64(x) R16(x), R16(x), R16(x), R16(x)
#define MEMROW(row) &&L_mem, &&L_mem, &&L_mem, &&L_mem, &&L_mem, &&L_bury, &&L_dig, &&L_mem
/* Taking label addresses is a GNU extension, used only under __GNUC__. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#else
#define HANDLER(name, cases) cases
#define NEXT   \
    ++n;       \
    continue
#endif

uint32_t zlk_run(zlk_vm_s *vm, uint32_t max_insns)
{
    const uint8_t *const cd = vm->code_direct;
    const uint32_t cds = cd ? vm->code_direct_size : 0u;
    uint8_t *const dd = vm->data_direct;
    const uint32_t dds = dd ? vm->data_direct_size : 0u;
    uint16_t ip = vm->ip, sp = vm->sp, sfp = vm->sfp;
    uint32_t n = 0;
    unsigned op, i;
    uint16_t a, b, at, target, link;

#if defined(ZLK_COMPUTED_GOTO)
    static const void *const run_labels[256] = {
        R64(&&L_pushlv), R64(&&L_poplv),
        &&L_add, &&L_sub, &&L_mul, &&L_div, &&L_mod, &&L_shl, &&L_shr, &&L_andb,
        &&L_orb, &&L_xorb, &&L_andl, &&L_orl, &&L_notb, &&L_inv, &&L_notl, &&L_reserved,
        R8(&&L_pushi),
        &&L_push8u, &&L_push8s, &&L_push16s, &&L_retw, &&L_ret, &&L_pop, &&L_call, &&L_jmp,
        &&L_rjmp8, &&L_rjmp16, &&L_rcall8, &&L_rcall16, &&L_rjif8, &&L_rjif16, &&L_rjnif8, &&L_rjnif16,
        &&L_cl, &&L_cle, &&L_ce, &&L_cne, &&L_cge, &&L_cg, &&L_sp, &&L_sfp,
        R16(&&L_fn),
        MEMROW(0), MEMROW(1), MEMROW(2), MEMROW(3), MEMROW(4), MEMROW(5),
        R8(&&L_pushz), R8(&&L_popm),
    };
    if (RUN_ENDS())
        goto done;
    FETCH();
    goto *run_labels[op];
#else
    for (;;) {
        if (RUN_ENDS())
            goto done;
        FETCH();
        switch (op) {
#endif

    HANDLER(pushlv, CASE64(0x00):)
        a = DATA16(run_slot(sfp, op));
        PUSH(a);
        ip++;
        NEXT;
    HANDLER(poplv, CASE64(0x40):)
        POP(a);
        STORE16(run_slot(sfp, op), a);
        ip++;
        NEXT;
    HANDLER(add, case 0x80:) RUN_BINARY(a + b);
    HANDLER(sub, case 0x81:) RUN_BINARY(a - b);
    HANDLER(mul, case 0x82:) RUN_BINARY((uint32_t)a * (uint32_t)b);
    HANDLER(div, case 0x83:) RUN_BINARY(divide(vm, a, b));
    HANDLER(mod, case 0x84:) RUN_BINARY(remainder16(vm, a, b));
    HANDLER(shl, case 0x85:) RUN_BINARY(shift_left(a, b));
    HANDLER(shr, case 0x86:) RUN_BINARY(shift_right(a, b));
    HANDLER(andb, case 0x87:) RUN_BINARY(a & b);
    HANDLER(orb, case 0x88:) RUN_BINARY(a | b);
    HANDLER(xorb, case 0x89:) RUN_BINARY(a ^ b);
    HANDLER(andl, case 0x8A:) RUN_BINARY(a != 0 && b != 0);
    HANDLER(orl, case 0x8B:) RUN_BINARY(a != 0 || b != 0);
    HANDLER(notb, case 0x8C:)
        POP(a);
        PUSH(~a);
        ip++;
        NEXT;
    HANDLER(inv, case 0x8D:)
        POP(a);
        PUSH(0u - a);
        ip++;
        NEXT;
    HANDLER(notl, case 0x8E:)
        POP(a);
        PUSH(a == 0);
        ip++;
        NEXT;
    HANDLER(reserved, case 0x8F:)
        NEXT;
    HANDLER(pushi, CASE8(0x90):)
        PUSH(sext8((uint16_t)((op & 4u) ? (op | 0xF8u) : (op & 3u))));
        ip++;
        NEXT;
    HANDLER(push8u, case 0x98:)
        a = (uint16_t)(CODE8(ip + 1u) & 0xFFu);
        PUSH(a);
        ip = (uint16_t)(ip + 2u);
        NEXT;
    HANDLER(push8s, case 0x99:)
        a = sext8(CODE8(ip + 1u));
        PUSH(a);
        ip = (uint16_t)(ip + 2u);
        NEXT;
    HANDLER(push16s, case 0x9A:)
        a = CODE16(ip + 1u);
        PUSH(a);
        ip = (uint16_t)(ip + 3u);
        NEXT;
    HANDLER(retw, case 0x9B:)
        POP(a);
        goto return_with_a;
    HANDLER(ret, case 0x9C:)
        a = 0;
    return_with_a:
        sp = sfp;
        POP(target);
        POP(link);
        sfp = (uint16_t)(link & 0xFFFEu);
        if (!(link & 1u))
            PUSH(a);
        ip = target;
        NEXT;
    HANDLER(pop, case 0x9D:)
        POP(a);
        ip++;
        NEXT;
    HANDLER(call, case 0x9E:)
        POP(target);
        at = (uint16_t)(ip + 1u);
    call_to_target: /* ip as zlk_exec shows it, `at` = the next instruction */
        link = sfp;
        if ((CODE8(at) & 0xFFu) == OP_POP) {
            link |= 1u;
            at = (uint16_t)(at + 1u);
        }
        PUSH(link);
        PUSH(at);
        sfp = sp;
        ip = target;
        NEXT;
    HANDLER(jmp, case 0x9F:)
        POP(ip);
        NEXT;
    HANDLER(rjmp8, case 0xA0:)
        ip = (uint16_t)(ip + sext8(CODE8(ip + 1u)));
        NEXT;
    HANDLER(rjmp16, case 0xA1:)
        ip = (uint16_t)(ip + CODE16(ip + 1u));
        NEXT;
    HANDLER(rcall8, case 0xA2:)
        target = (uint16_t)(ip + sext8(CODE8(ip + 1u)));
        ip = at = (uint16_t)(ip + 2u);
        goto call_to_target;
    HANDLER(rcall16, case 0xA3:)
        target = (uint16_t)(ip + CODE16(ip + 1u));
        ip = at = (uint16_t)(ip + 3u);
        goto call_to_target;
    HANDLER(rjif8, case 0xA4:)
        target = (uint16_t)(ip + sext8(CODE8(ip + 1u)));
        ip = (uint16_t)(ip + 2u);
        POP(a);
        if (a != 0)
            ip = target;
        NEXT;
    HANDLER(rjif16, case 0xA5:)
        target = (uint16_t)(ip + CODE16(ip + 1u));
        ip = (uint16_t)(ip + 3u);
        POP(a);
        if (a != 0)
            ip = target;
        NEXT;
    HANDLER(rjnif8, case 0xA6:)
        target = (uint16_t)(ip + sext8(CODE8(ip + 1u)));
        ip = (uint16_t)(ip + 2u);
        POP(a);
        if (a == 0)
            ip = target;
        NEXT;
    HANDLER(rjnif16, case 0xA7:)
        target = (uint16_t)(ip + CODE16(ip + 1u));
        ip = (uint16_t)(ip + 3u);
        POP(a);
        if (a == 0)
            ip = target;
        NEXT;
    HANDLER(cl, case 0xA8:) RUN_BINARY(sext16(a) < sext16(b));
    HANDLER(cle, case 0xA9:) RUN_BINARY(sext16(a) <= sext16(b));
    HANDLER(ce, case 0xAA:) RUN_BINARY(a == b);
    HANDLER(cne, case 0xAB:) RUN_BINARY(a != b);
    HANDLER(cge, case 0xAC:) RUN_BINARY(sext16(a) >= sext16(b));
    HANDLER(cg, case 0xAD:) RUN_BINARY(sext16(a) > sext16(b));
    HANDLER(sp, case 0xAE:)
        a = sp;
        PUSH(a);
        ip++;
        NEXT;
    HANDLER(sfp, case 0xAF:)
        PUSH(sfp);
        ip++;
        NEXT;
    HANDLER(fn, CASE16(0xB0):)
        POP(a);
        a &= 0xFFu;
        for (i = 0; i < a; i++)
            POP(zlk_scratch[i]);
        vm->ip = ip;
        vm->sp = sp;
        vm->sfp = sfp;
        a = vm->call_user((uint8_t)(op - 0xB0u), (uint8_t)a, zlk_scratch, vm->user_ctx);
        PUSH(a);
        ip++;
        NEXT;
    HANDLER(mem, CASE_ACCESS(0xC0): CASE_ACCESS(0xC8): CASE_ACCESS(0xD0):
                 CASE_ACCESS(0xD8): CASE_ACCESS(0xE0): CASE_ACCESS(0xE8):)
        at = ip;
        target = 0; /* the data address */
        switch (op & 7u) {
        case 0:
            target = (uint16_t)(CODE8(at + 1u) & 0xFFu);
            ip = (uint16_t)(at + 2u);
            break;
        case 1:
            target = CODE16(at + 1u);
            ip = (uint16_t)(at + 3u);
            break;
        case 2:
            ip = (uint16_t)(at + 1u);
            POP(target);
            break;
        case 3:
            target = (uint16_t)(CODE8(at + 1u) & 0xFFu);
            ip = (uint16_t)(at + 2u);
            POP(a);
            target = (uint16_t)(target + a * (op >= 0xE0u ? 2u : 1u));
            break;
        case 4:
            target = CODE16(at + 1u);
            ip = (uint16_t)(at + 3u);
            POP(a);
            target = (uint16_t)(target + a * (op >= 0xE0u ? 2u : 1u));
            break;
        default: /* reserved column: the row's access at 0, ip stays */
            break;
        }
        switch ((op >> 3) & 7u) {
        case 0:
            a = (uint16_t)(DATA8(target) & 0xFFu);
            PUSH(a);
            break;
        case 2:
            a = sext8(DATA8(target));
            PUSH(a);
            break;
        case 4:
            a = DATA16(target);
            PUSH(a);
            break;
        case 1:
        case 3:
            POP(a);
            STORE8(target, a);
            break;
        default: /* 5 */
            POP(a);
            STORE16(target, a);
            break;
        }
        NEXT;
    HANDLER(bury, case 0xC5: case 0xCD: case 0xD5: case 0xDD: case 0xE5: case 0xED:)
        op = (op >> 3) & 7u;
        for (i = 0; i <= op; i++)
            POP(zlk_scratch[i]);
        PUSH(zlk_scratch[0]);
        for (i = op + 1u; i-- > 0;)
            PUSH(zlk_scratch[i]);
        ip++;
        NEXT;
    HANDLER(dig, case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE:)
        op = (op >> 3) & 7u;
        for (i = 0; i <= op + 1u; i++)
            POP(zlk_scratch[i]);
        for (i = op + 1u; i-- > 0;)
            PUSH(zlk_scratch[i]);
        PUSH(zlk_scratch[op + 1u]);
        ip++;
        NEXT;
    HANDLER(pushz, CASE8(0xF0):)
        for (i = 0; i <= (op & 7u); i++)
            PUSH(0);
        ip++;
        NEXT;
    HANDLER(popm, CASE8(0xF8):)
        POP(a);
        sp = (uint16_t)(sp + 2u * ((op & 7u) + 1u));
        PUSH(a);
        ip++;
        NEXT;

#if !defined(ZLK_COMPUTED_GOTO)
        }
    }
#endif
done:
    vm->ip = ip;
    vm->sp = sp;
    vm->sfp = sfp;
    return n;
}

#if defined(ZLK_COMPUTED_GOTO)
#pragma GCC diagnostic pop
#endif
