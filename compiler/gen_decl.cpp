// Program, fixed-address statements, global data and functions.
#include "gen.h"

#include "codegen.h"
#include "opcodes.h"

#include <cstring>

// Clears the global names, the section list and the function scope so that a fresh program starts
// with no globals.
void program_begin(zlk_compile_s &c)
{
    c.sections = nullptr;
    c.global_ids = nullptr;
    c.global_index.clear();
    clear_function_scope(c);
    c.loopctx_stack = nullptr;
}

void program_end(zlk_compile_s &c, zlk_insn_s *program)
{
    // Functions declared with a fixed address never carry the forward flag, so only plain
    // declarations without a body fail here.
    for (nametab_entry_s *e = c.global_ids; e; e = e->next)
        if (e->type == VARTYPE_FUNC && e->is_forward_decl)
            zlk_fail(ZLK_EXIT_ERROR, "Got forward declaration but no implementation for function `%s'!\n",
                     e->name);
    // _end sits after the whole program, so its address is where the laid-out code ends.
    zlk_insn_s *end = label(c);
    end->symbol = "_end";
    codegen(c, new_insn(c, program, end));
}

zlk_insn_s *gen_memaddr(zlk_compile_s &c, int32_t addr)
{
    zlk_insn_s *m = label(c);
    m->has_set_addr = true;
    m->set_addr = uint16_t(addr);
    // For example, 0x1234 gives _memaddr_1234, and -1 wraps to 0xffff.
    m->symbol = c.arena.strdup(zlk_format("_memaddr_%04x", unsigned(uint16_t(addr))));
    return m;
}

zlk_insn_s *gen_trampoline(zlk_compile_s &c, int32_t addr, const char *function)
{
    // The function must be declared earlier in the source; its entry record is the label that a
    // later definition places in front of the body, so the jump still reaches the body.
    nametab_entry_s *f = find_global_nametab_entry(c, function);
    if (!f || f->type != VARTYPE_FUNC)
        zlk_fail(ZLK_EXIT_ERROR, "Unkown function `%s' in line %d!\n", function, zlk_line(c));
    zlk_insn_s *jump = new_insn_op_reladdr(c, OP_RJMP16, f->addr, nullptr, nullptr);
    jump->has_set_addr = true;
    jump->set_addr = uint16_t(addr);
    jump->symbol = c.arena.strdup(zlk_format("_trampoline_%s", function));
    return jump;
}

zlk_insn_s *gen_section(zlk_compile_s &c, int32_t begin, int32_t end, const char *name)
{
    zlk_section_s *s = c.arena.make<zlk_section_s>();
    *s = {name, uint16_t(begin), uint16_t(end), c.sections};
    c.sections = s;
    zlk_insn_s *m = label(c);
    m->has_set_addr = true;
    m->set_addr = uint16_t(begin);
    m->symbol = c.arena.strdup(zlk_format("_section_%s", name));
    return m;
}

array_init_s ainit_append(zlk_compile_s &c, array_init_s list, int32_t value)
{
    // A negative length means there is no list yet, so it starts empty.
    if (list.len < 0)
        list.len = 0;
    // Capacity is implied by the length: 64, then doubling.
    size_t len = size_t(list.len);
    // A buffer is full when its length is 0 or a power of two from 64 up. Length 64 grows to 128
    // slots and copies 64 values, while length 100 writes into the existing 128 slots. The old
    // buffer stays in the arena.
    if (len == 0 || (len >= 64 && (len & (len - 1)) == 0)) {
        size_t capacity = len == 0 ? 64 : len * 2;
        auto *grown = static_cast<int32_t *>(c.arena.alloc(capacity * sizeof(int32_t), alignof(int32_t)));
        if (len)
            std::memcpy(grown, list.data, len * sizeof(int32_t));
        list.data = grown;
    }
    list.data[len] = value;
    list.len++;
    return list;
}

array_init_s ainit_string(zlk_compile_s &c, const char *literal)
{
    // The recorded byte length counts embedded NUL bytes; strlen is used only for literals missing
    // from the map.
    size_t n = c.string_lengths.count(literal) ? c.string_lengths.at(literal) : std::strlen(literal);
    array_init_s list{0, nullptr};
    for (size_t i = 0; i < n; ++i)
        list = ainit_append(c, list, int8_t(uint8_t(literal[i])));
    return ainit_append(c, list, 0);
}

void *scalar_init(zlk_compile_s &c, int32_t value)
{
    uint8_t *bytes = c.arena.bytes(2);
    // The high byte comes first, so 0x1234 gives 0x12 then 0x34; bits above 16 are dropped.
    bytes[0] = uint8_t(uint32_t(value) >> 8);
    bytes[1] = uint8_t(value);
    return bytes;
}

namespace {

unsigned element_width(int type)
{
    // Plain globals and 16-bit arrays use words; every other type uses bytes.
    return type == VARTYPE_GLOBAL || type == VARTYPE_ARRAY_16 ? 2 : 1;
}

// Enters the name, then places the record or, with $extern, pins it to the
// fixed address without placing it.
zlk_insn_s *declare_global(zlk_compile_s &c, int32_t extern_addr, int type, const char *name, zlk_insn_s *record,
                           bool initialised)
{
    add_nametab_global(c, name, type, record);
    if (extern_addr < 0)
        return record;
    if (initialised)
        zlk_fail(ZLK_EXIT_ERROR, "Error in line %d: Extern declaration of `%s' with initializer!\n", zlk_line(c),
                 name);
    // The record is not returned, so it never enters the laid-out tree and pass1 never overwrites
    // this address.
    record->addr = uint16_t(extern_addr);
    return nullptr;
}

}  // namespace

zlk_insn_s *gen_global_scalar(zlk_compile_s &c, int32_t extern_addr, int type, const char *name,
                              const uint8_t *init)
{
    unsigned width = element_width(type);
    zlk_insn_s *d = new_insn_data(c, uint16_t(width), nullptr, nullptr);
    d->symbol = name;
    if (init) {
        d->initdata = c.arena.bytes(width);
        if (width == 2) {
            d->initdata[0] = init[0];
            d->initdata[1] = init[1];
        } else {
            // Byte variables take the low byte, which scalar_init stores second, so 0x1234 gives
            // 0x34.
            d->initdata[0] = init[1];
        }
    }
    return declare_global(c, extern_addr, type, name, d, init != nullptr);
}

zlk_insn_s *gen_global_array(zlk_compile_s &c, int32_t extern_addr, int type, const char *name, int64_t size,
                             array_init_s init)
{
    if (size < 0) {
        if (init.len < 0)
            zlk_fail(ZLK_EXIT_ERROR, "Error in line %d: empty array '%s'\n", zlk_line(c), name);
        // An unsized array takes its element count from the initialiser.
        size = init.len;
    }
    unsigned width = element_width(type);
    // The length is in bytes, cut to 16 bits: 40000 words give 80000, which is stored as 14464.
    uint16_t length = uint16_t(uint64_t(size) * width);
    zlk_insn_s *d = new_insn_data(c, length, nullptr, nullptr);
    d->symbol = name;
    if (init.len >= 0) {
        // Elements past the end of the initialiser keep the arena's zero.
        d->initdata = c.arena.bytes(length);
        // The element count may exceed what a 16-bit length holds; values that
        // would fall past the record are dropped with it.
        int64_t count = init.len < size ? init.len : size;
        for (int64_t i = 0; i < count; ++i) {
            uint32_t v = uint32_t(init.data[i]);
            uint64_t at = uint64_t(i) * width;
            if (at + width > length)
                break;
            if (width == 2) {
                // Words are stored high byte first, and bytes keep only the low 8 bits.
                d->initdata[at] = uint8_t(v >> 8);
                d->initdata[at + 1] = uint8_t(v);
            } else {
                d->initdata[at] = uint8_t(v);
            }
        }
    }
    return declare_global(c, extern_addr, type, name, d, init.len >= 0);
}

void gen_function_head(zlk_compile_s &c)
{
    clear_function_scope(c);
}

int gen_argument(zlk_compile_s &c, const char *name, int count_before)
{
    // The first argument gets -1 and the second -2; gen_lvalue_name and gen_address_of read these
    // negative indices.
    add_nametab_local(c, name, -(count_before + 1));
    return count_before + 1;
}

int gen_local(zlk_compile_s &c, const char *name, int count_before)
{
    add_nametab_local(c, name, count_before);
    return count_before + 1;
}

void gen_function_decl(zlk_compile_s &c, int32_t extern_addr, const char *name, int num_args)
{
    zlk_insn_s *entry = label(c);
    nametab_entry_s *f = add_nametab_global(c, name, VARTYPE_FUNC, entry);
    f->num_args = num_args;
    // A fixed entry address means no body is expected, so the entry is not flagged as forward.
    if (extern_addr >= 0)
        entry->addr = uint16_t(extern_addr);
    else
        f->is_forward_decl = true;
}

zlk_insn_s *gen_function_def(zlk_compile_s &c, int32_t extern_addr, const char *name, int num_args,
                             int num_locals, zlk_insn_s *body)
{
    if (extern_addr >= 0)
        zlk_fail(ZLK_EXIT_ERROR, "Error in line %d: Extern declaration of `%s' with implementation!\n",
                 zlk_line(c), name);
    zlk_insn_s *entry = nullptr;
    // Zeroed local slots are pushed in groups of up to eight, using consecutive opcodes from
    // OP_PUSHZ_1; for example, 19 locals take groups of 8, 8 and 3.
    for (int left = num_locals; left > 0;) {
        int n = left >= 8 ? 8 : left;
        entry = new_insn_op(c, uint8_t(OP_PUSHZ_1 + n - 1), entry, nullptr);
        left -= n;
    }
    zlk_insn_s *f = new_insn(c, entry, body);
    zlk_insn_s *last = f;
    // The rightmost record of the combined tree decides whether an OP_RET is appended after the
    // whole function.
    while (last->right)
        last = last->right;
    if (!(last->has_opcode && (last->opcode == OP_RETW || last->opcode == OP_RET)))
        f = new_insn_op(c, OP_RET, f, nullptr);

    nametab_entry_s *known = find_global_nametab_entry(c, name);
    if (known) {
        // Only a forward declaration may be completed here; any other existing entry counts as a
        // redeclaration.
        if (!known->is_forward_decl)
            zlk_fail(ZLK_EXIT_ERROR, "Error in line %d: Re-declaration of identifier `%s'\n", zlk_line(c), name);
        if (known->num_args != num_args)
            zlk_fail(ZLK_EXIT_ERROR,
                     "Error in line %d: Declaration and implementation of `%s'\nhave a different number of "
                     "arguments!\n",
                     zlk_line(c), name);
        known->is_forward_decl = false;
        // The declaration's label goes in front of the code, so calls and trampolines that already
        // point at it reach the function start; the entry then names the combined record.
        f = new_insn(c, known->addr, f);
        known->addr = f;
    } else {
        add_nametab_global(c, name, VARTYPE_FUNC, f)->num_args = num_args;
    }
    f->symbol = name;

    // Goto labels that were used but never placed keep the forward flag, and they are checked once
    // the whole body is built.
    for (nametab_entry_s *g = c.goto_ids; g; g = g->next)
        if (g->is_forward_decl)
            zlk_fail(ZLK_EXIT_ERROR, "Error in line %d: Goto label `%s' used but not declared!\n", zlk_line(c),
                     g->name);
    // Every loop opened in the body must have been closed again.
    ZLK_ASSERT(c.loopctx_stack == NULL);
    return f;
}
