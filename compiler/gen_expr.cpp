// Lvalues, assignments and increments, expressions and calls. Every
// expression leaves exactly one word on the stack.
#include "gen.h"

#include "opcodes.h"
#include "parser.hpp"

#include <cstring>

namespace {

// Store opcodes fall in three ranges, and lvalue_to_load finds each one's load 8 below it.
bool is_memory_store(uint8_t op)
{
    return (op >= 0xC8 && op <= 0xCC) || (op >= 0xD8 && op <= 0xDC) || (op >= 0xE8 && op <= 0xEC);
}

bool is_constant_push(const zlk_insn_s *e)
{
    // A record that pushes a plain constant and does nothing else, which gen_unary may fold.
    return e && e->has_opcode && e->opcode == OP_PUSH16S && !e->arg_addr && !e->left && !e->right;
}

// popm_8 for every full 8 arguments, then popm_1 .. popm_7 for the rest.
zlk_insn_s *cleanup(zlk_compile_s &c, zlk_insn_s *call, int num_args)
{
    // For example, 10 arguments give a pop of 8 then a pop of 2, using consecutive opcodes from
    // OP_POPM_1.
    for (int left = num_args; left > 0;) {
        int n = left >= 8 ? 8 : left;
        call = new_insn_op(c, uint8_t(OP_POPM_1 + n - 1), call, nullptr);
        left -= n;
    }
    return call;
}

}  // namespace

zlk_insn_s *gen_lvalue_name(zlk_compile_s &c, const char *name)
{
    nametab_entry_s *e = find_nametab_entry(c, name);
    if (!e)
        zlk_fail(ZLK_EXIT_ERROR, "Unkown identifier `%s' in line %d!\n", name, zlk_line(c));
    switch (e->type) {
    // The slot is index & 63, so locals 0, 1, ... count up from the bottom while arguments -1 and
    // -2 land in slots 63 and 62.
    case VARTYPE_LOCAL: return new_insn_op(c, uint8_t(OP_POPLV_0 + (e->index & 63)), nullptr, nullptr);
    // Globals store through their absolute address, at the width their type sets.
    case VARTYPE_GLOBAL: return new_insn_op_absaddr(c, OP_ST16S_A16, e->addr, nullptr, nullptr);
    case VARTYPE_GLOBAL_8U: return new_insn_op_absaddr(c, OP_ST8U_A16, e->addr, nullptr, nullptr);
    case VARTYPE_GLOBAL_8S: return new_insn_op_absaddr(c, OP_ST8S_A16, e->addr, nullptr, nullptr);
    // Functions and arrays cannot be assigned by name alone.
    default: zlk_fail(ZLK_EXIT_ERROR, "Identifier `%s' used incorrectly in line %d!\n", name, zlk_line(c));
    }
}

zlk_insn_s *gen_lvalue_array(zlk_compile_s &c, const char *name, zlk_insn_s *index)
{
    // Only global arrays can be indexed by name; the index code is the left child, so it runs
    // before the store.
    nametab_entry_s *e = find_global_nametab_entry(c, name);
    if (!e)
        zlk_fail(ZLK_EXIT_ERROR, "Unkown global identifier `%s' in line %d!\n", name, zlk_line(c));
    switch (e->type) {
    case VARTYPE_ARRAY_8U: return new_insn_op_absaddr(c, OP_ST8U_AP16, e->addr, index, nullptr);
    case VARTYPE_ARRAY_8S: return new_insn_op_absaddr(c, OP_ST8S_AP16, e->addr, index, nullptr);
    case VARTYPE_ARRAY_16: return new_insn_op_absaddr(c, OP_ST16S_AP16, e->addr, index, nullptr);
    default: zlk_fail(ZLK_EXIT_ERROR, "Identifier `%s' used incorrectly in line %d!\n", name, zlk_line(c));
    }
}

zlk_insn_s *gen_lvalue_ptr(zlk_compile_s &c, int ptr_token, zlk_insn_s *address, zlk_insn_s *index)
{
    // Any token other than the two byte-pointer tokens stores a word.
    uint8_t store = ptr_token == TOK_PTR_8U ? OP_ST8U_AP : ptr_token == TOK_PTR_8S ? OP_ST8S_AP : OP_ST16S_AP;
    zlk_insn_s *where = address;
    if (index) {
        zlk_insn_s *offset = index;
        if (store == OP_ST16S_AP)  // a word index: doubled
            offset = new_insn_op(c, OP_SHL, new_insn_op(c, OP_PUSHI_P1, index, nullptr), nullptr);
        where = new_insn_op(c, OP_ADD, seq(c, address, offset), nullptr);
    }
    return new_insn_op(c, store, where, nullptr);
}

zlk_insn_s *lvalue_to_load(zlk_insn_s *lv)
{
    // Anything else is taken to be a local pop and is turned into the matching local push.
    if (is_memory_store(lv->opcode))
        lv->opcode = uint8_t(lv->opcode - 8);
    else
        lv->opcode = uint8_t(lv->opcode - (OP_POPLV_0 - OP_PUSHLV_0));
    return lv;
}

zlk_insn_s *generate_combined_assign(zlk_compile_s &c, zlk_insn_s *lv, zlk_insn_s *action, bool is_pre,
                                     bool is_expr)
{
    // The store opcode is saved first because lvalue_to_load rewrites lv in place.
    uint8_t store = lv->opcode;
    lvalue_to_load(lv);
    bool p = lv->left != nullptr;
    if (p)  // keep the address or index below the loaded value for the store
        lv->left = new_insn_op(c, OP_BURY_0, lv->left, nullptr);
    uint8_t keep = p ? OP_BURY_1 : OP_BURY_0;
    zlk_insn_s *x = lv;
    // For an expression, the keep step comes before the action in post forms and after it in pre
    // forms, which decides the value left as the result.
    if (is_expr && !is_pre)
        x = new_insn_op(c, keep, x, nullptr);
    x = seq(c, x, action);
    if (is_expr && is_pre)
        x = new_insn_op(c, keep, x, nullptr);
    if (p)
        x = new_insn_op(c, OP_DIG_0, x, nullptr);
    zlk_insn_s *st = new_insn_op(c, store, x, nullptr);
    // The store takes over the load's operand width and address, so both reach the same variable.
    st->has_arg_data = lv->has_arg_data;
    st->arg_addr = lv->arg_addr;
    return st;
}

zlk_insn_s *generate_pre_post_inc_dec(zlk_compile_s &c, zlk_insn_s *lv, bool is_pre, bool is_inc, bool is_expr)
{
    zlk_insn_s *action =
        new_insn_op(c, is_inc ? OP_ADD : OP_SUB, new_insn_op(c, OP_PUSHI_P1, nullptr, nullptr), nullptr);
    return generate_combined_assign(c, lv, action, is_pre, is_expr);
}

zlk_insn_s *gen_assign(zlk_compile_s &c, zlk_insn_s *lvalue, zlk_insn_s *value)
{
    // The value is computed first, and the store then consumes it.
    return seq(c, value, lvalue);
}

zlk_insn_s *gen_number(zlk_compile_s &c, int32_t value)
{
    // The value is cut to 16 bits, so 70000 pushes 4464; it is emitted wide and codegen narrows it
    // later.
    return new_insn_op_val(c, OP_PUSH16S, int16_t(uint16_t(uint32_t(value))), nullptr, nullptr);
}

// push16s -> DATA, rjmp16 -> END, DATA: bytes and a 0, END:
zlk_insn_s *gen_string(zlk_compile_s &c, const char *literal)
{
    auto known = c.string_lengths.find(literal);
    size_t n = known != c.string_lengths.end() ? known->second : std::strlen(literal);
    // The record holds n + 1 bytes; the last stays zero from the arena and ends the string.
    zlk_insn_s *data = new_insn_data(c, uint16_t(n + 1), nullptr, nullptr);
    data->initdata = c.arena.bytes(n + 1);
    std::memcpy(data->initdata, literal, n);
    zlk_insn_s *end = label(c);
    zlk_insn_s *push = new_insn_op_absaddr(c, OP_PUSH16S, data, nullptr, nullptr);
    // The push is the jump's left child, so the data address is pushed and execution then jumps
    // over the inline bytes to end.
    zlk_insn_s *skip = new_insn_op_reladdr(c, OP_RJMP16, end, push, nullptr);
    return seq(c, seq(c, skip, data), end);
}

zlk_insn_s *gen_vmip(zlk_compile_s &c)
{
    zlk_insn_s *here = label(c);
    // The label comes before the push, so the pushed value is the address where the push itself
    // starts.
    return new_insn_op_absaddr(c, OP_PUSH16S, here, here, nullptr);
}

zlk_insn_s *gen_address_of(zlk_compile_s &c, const char *name)
{
    nametab_entry_s *e = find_nametab_entry(c, name);
    if (!e)
        zlk_fail(ZLK_EXIT_ERROR, "Unkown global identifier `%s' in line %d!\n", name, zlk_line(c));
    // Globals, arrays and functions push the address of their record.
    if (e->type != VARTYPE_LOCAL)
        return new_insn_op_absaddr(c, OP_PUSH16S, e->addr, nullptr, nullptr);
    // local n: sfp - (2n + 2); argument k (index -k): sfp - (-(2k + 2))
    int distance = e->index >= 0 ? 2 * e->index + 2 : -(2 * -e->index + 2);
    zlk_insn_s *sfp = new_insn_op(c, OP_SFP, nullptr, nullptr);
    zlk_insn_s *offset = new_insn_op_val(c, OP_PUSH16S, int16_t(distance), nullptr, nullptr);
    return new_insn_op(c, OP_SUB, seq(c, sfp, offset), nullptr);
}

zlk_insn_s *gen_binary(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *a, zlk_insn_s *b)
{
    return new_insn_op(c, opcode, seq(c, a, b), nullptr);
}

zlk_insn_s *gen_unary(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *operand)
{
    // A constant operand is folded into its own push record instead of gaining an opcode.
    if (!is_constant_push(operand))
        return new_insn_op(c, opcode, operand, nullptr);
    uint16_t v = uint16_t(operand->arg_val);
    switch (opcode) {
    case OP_NOTB: v = uint16_t(~v); break;
    // Negation turns 5 into 0xFFFB, that is -5; any other opcode folds as logical not, where 0
    // gives 1 and anything else gives 0.
    case OP_INV: v = uint16_t(0u - v); break;
    default: v = v == 0 ? 1 : 0; break;
    }
    operand->arg_val = int16_t(v);
    return operand;
}

// E, rjnif16 -> FALSE, E1, rjmp16 -> END, FALSE: E2, END:
zlk_insn_s *gen_conditional(zlk_compile_s &c, zlk_insn_s *cond, zlk_insn_s *a, zlk_insn_s *b)
{
    return gen_if(c, cond, a, b, true);
}

func_call_args_desc_s *call_args(zlk_compile_s &c, func_call_args_desc_s *before, zlk_insn_s *arg)
{
    func_call_args_desc_s *args = c.arena.make<func_call_args_desc_s>();
    if (before) {
        args->insn = seq(c, arg, before->insn);  // the last argument is pushed first
        args->num = before->num + 1;
    } else if (arg) {
        // When both before and arg are null, the record stays zero-filled.
        args->insn = arg;
        args->num = 1;
    }
    return args;
}

zlk_insn_s *gen_call(zlk_compile_s &c, const char *name, func_call_args_desc_s *args)
{
    nametab_entry_s *f = find_global_nametab_entry(c, name);
    if (!f || f->type != VARTYPE_FUNC)
        zlk_fail(ZLK_EXIT_ERROR, "Unkown function `%s' in line %d!\n", name, zlk_line(c));
    // The argument count must match the declaration exactly.
    if (f->num_args != args->num)
        zlk_fail(ZLK_EXIT_ERROR, "Call of function `%s' with incorrect number of arguments in line %d!\n", name,
                 zlk_line(c));
    // The call is relative to the function's entry record, and the caller then pops the arguments.
    return cleanup(c, new_insn_op_reladdr(c, OP_RCALL16, f->addr, args->insn, nullptr), args->num);
}

zlk_insn_s *gen_user_call(zlk_compile_s &c, int32_t function, func_call_args_desc_s *args)
{
    zlk_insn_s *count = new_insn_op_val(c, OP_PUSH16S, int16_t(args->num), args->insn, nullptr);
    // The function number selects an opcode counted up from OP_FN0.
    return new_insn_op(c, uint8_t(OP_FN0 + function), count, nullptr);
}

zlk_insn_s *gen_pointer_call(zlk_compile_s &c, zlk_insn_s *target, func_call_args_desc_s *args)
{
    zlk_insn_s *call = new_insn_op(c, OP_CALL, seq(c, args->insn, target), nullptr);
    return cleanup(c, call, args->num);
}
