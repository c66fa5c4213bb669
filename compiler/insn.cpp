/*
 * Creates the records of the compiler's instruction tree and writes the text dump of a chain.
 * Every constructor goes through make, which takes the record from the compile state's arena,
 * links its left and right parts and numbers it. The opcode variants then set the opcode and one
 * kind of operand: a relative target record, an absolute target record or an immediate value.
 * insn_dump walks a chain with walk_insn_tree and prints one line for each record as the walk
 * leaves it.
 */
#include "insn.h"

#include "text_append.h"

#include <algorithm>

namespace {

zlk_insn_s *make(zlk_compile_s &c, zlk_insn_s *left, zlk_insn_s *right)
{
    zlk_insn_s *insn = c.arena.make<zlk_insn_s>();
    insn->left = left;
    insn->right = right;
    // The pre-increment makes ids start at 1 and grow in creation order within one compile state.
    // The dump uses them to name records and their operand targets.
    insn->id = ++c.insn_count;
    return insn;
}

zlk_insn_s *make_op(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *left, zlk_insn_s *right)
{
    zlk_insn_s *insn = make(c, left, right);
    insn->has_opcode = true;
    insn->opcode = opcode;
    return insn;
}

}  // namespace

zlk_insn_s *new_insn(zlk_compile_s &c, zlk_insn_s *left, zlk_insn_s *right)
{
    return make(c, left, right);
}

zlk_insn_s *new_insn_op(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *left, zlk_insn_s *right)
{
    return make_op(c, opcode, left, right);
}

zlk_insn_s *new_insn_op_reladdr(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *target, zlk_insn_s *left,
                                zlk_insn_s *right)
{
    zlk_insn_s *insn = make_op(c, opcode, left, right);
    // Two operand bytes, counted from this record's opcode byte toward target. arg_val is not set
    // here; only arg_addr names the target.
    insn->has_arg_data = 2;
    insn->arg_is_relative = true;
    insn->arg_addr = target;
    return insn;
}

zlk_insn_s *new_insn_op_absaddr(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *target, zlk_insn_s *left,
                                zlk_insn_s *right)
{
    zlk_insn_s *insn = make_op(c, opcode, left, right);
    insn->has_arg_data = 2;
    insn->arg_addr = target;
    return insn;
}

zlk_insn_s *new_insn_op_val(zlk_compile_s &c, uint8_t opcode, int16_t value, zlk_insn_s *left,
                            zlk_insn_s *right)
{
    zlk_insn_s *insn = make_op(c, opcode, left, right);
    insn->has_arg_data = 2;
    insn->arg_val = value;
    return insn;
}

// A data record has no opcode. initdata is not set here, so as created the record reserves
// data_len bytes without initial values.
zlk_insn_s *new_insn_data(zlk_compile_s &c, uint16_t length, zlk_insn_s *left, zlk_insn_s *right)
{
    zlk_insn_s *insn = make(c, left, right);
    insn->data_len = length;
    return insn;
}

void insn_dump(zlk_out &sink, zlk_insn_s *chain, const char *type, unsigned indent)
{
    std::string &out = sink.text;
    auto line = [&out](zlk_insn_s *insn, const char *t, unsigned ind) {
        out.append(ind, ' ');
        out += t;
        out += " 0x";
        append_hex(out, insn->id, 1, false);
        out += " @ ";
        append_hex(out, insn->addr, 4, false);
        out += ' ';
        append_hex(out, insn->inner_addr, 4, false);
        out += ':';
        if (insn->symbol) {
            out += " sym=";
            out += insn->symbol;
        }
        if (insn->has_set_addr) {
            out += " setaddr=";
            append_hex(out, insn->set_addr, 4, false);
        }
        if (insn->has_opcode) {
            out += " op=";
            append_hex(out, insn->opcode, 2, false);
        }
        if (insn->has_arg_data == 1) {
            out += " arg=";
            // A one-byte operand shows only its low byte, as two hex digits.
            append_hex(out, uint8_t(insn->arg_val), 2, false);
        } else if (insn->has_arg_data == 2) {
            out += " arg=";  // widened as a signed number: a negative value shows 8 digits
            append_hex(out, uint32_t(int32_t(insn->arg_val)), 4, false);
        }
        if (insn->arg_is_relative)
            out += " rel";
        if (insn->arg_addr) {
            out += " argaddr=0x";
            append_hex(out, insn->arg_addr->id, 1, false);
        }
        if (insn->arg_did_grow_again)
            out += " regrow";
        if (insn->data_len) {
            out += " datalen=";
            append_dec(out, insn->data_len);
        }
        if (insn->initdata) {
            out += " initdata=";
            for (unsigned i = 0; i < insn->data_len; ++i)
                append_hex(out, insn->initdata[i], 2, false);
        }
        out += '\n';
    };
    if (!chain)
        return;
    // The walker starts at "ROOT"/0; the caller's type applies to the head of
    // the chain only. Operands can nest as deep as the source is long (a sum
    // of thousands of terms), so the indent stops growing at a fixed depth:
    // the dump stays proportional to the program.
    constexpr unsigned max_indent = 32;
    walk_insn_tree(
        chain, [](zlk_insn_s *, const char *, unsigned) {},
        [&](zlk_insn_s *insn, const char *t, unsigned depth) {
            // The sum is taken in 64 bits so that a huge caller indent cannot wrap before the
            // clamp. For example, indent 4 at depth 40 gives 44, which is printed as 32 blanks.
            // Flushing after each line keeps the buffer from holding the whole dump.
            line(insn, insn == chain ? type : t, unsigned(std::min<uint64_t>(uint64_t(indent) + depth, max_indent)));
            sink.flush_if_large();
        });
}
