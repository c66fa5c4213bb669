/*
 * Lays out the instruction tree that the generators build. assign_addr_pass1 walks the tree from a
 * start address and gives each record an address; a fixed address moves the cursor, and
 * c.codegen_len records the highest address reached. assign_addr_pass2 turns each address operand
 * into either an absolute value or an offset from the record's own bytes. shrink_insn then picks
 * the narrowest encoding for each record. codegen repeats these three steps from address 0 until a
 * shrink pass changes nothing, so the final addresses match the final sizes.
 */
#include "codegen.h"

#include "opcodes.h"

namespace {

// Constant pushes narrow once and never widen again.
bool shrink_push(zlk_insn_s *insn)
{
    // The eight small-push opcodes follow v & 7, so 0..3 map to P0+0..3 and -4..-1 map to P0+4..7
    // (for example, -1 & 7 = 7).
    int v = insn->arg_val;
    if (v >= -4 && v <= 3) {
        insn->opcode = uint8_t(OP_PUSHI_P0 + (v & 7));
        insn->has_arg_data = 0;
    } else if (v >= 0 && v <= 255) {
        insn->opcode = OP_PUSH8U;
        insn->has_arg_data = 1;
    } else if (v >= -128 && v <= -5) {
        insn->opcode = OP_PUSH8S;
        insn->has_arg_data = 1;
    } else {
        return false;
    }
    return true;
}

bool shrink_one(zlk_insn_s *insn)
{
    if (!insn->has_opcode)
        return false;
    if (insn->opcode >= OP_PUSHI_P0 && insn->opcode <= OP_PUSH8S)
        return false;
    if (insn->opcode == OP_PUSH16S)
        return insn->arg_addr ? false : shrink_push(insn);
    if (insn->has_arg_data == 0)
        return false;
    ZLK_ASSERT(insn->arg_addr != NULL);
    // A relative operand must fit a signed byte and an absolute one an unsigned byte; a negative
    // absolute value turns large through the 16-bit cast and stays wide.
    bool fits = insn->arg_is_relative ? insn->arg_val >= -128 && insn->arg_val <= 127
                                      : uint16_t(insn->arg_val) <= 255;
    uint8_t needed = fits ? 1 : 2;
    if (needed == insn->has_arg_data)
        return false;
    if (needed == 1) {
        // A record that had to grow back never narrows again, which stops it flipping between
        // sizes and lets the loop settle.
        if (insn->arg_did_grow_again)
            return false;
        // The one-byte form is the opcode just below the two-byte one.
        insn->opcode = uint8_t(insn->opcode - 1);
        insn->has_arg_data = 1;
        return true;
    }
    insn->opcode = uint8_t(insn->opcode + 1);
    insn->has_arg_data = 2;
    insn->arg_did_grow_again = true;
    return true;
}

}  // namespace

uint16_t assign_addr_pass1(zlk_compile_s &c, zlk_insn_s *chain, uint16_t address)
{
    uint16_t cursor = address;
    walk_insn_tree(
        chain,
        [&](zlk_insn_s *insn, const char *, unsigned) {
            if (insn->has_set_addr)
                cursor = insn->set_addr;
            insn->addr = cursor;
        },
        [&](zlk_insn_s *insn, const char *, unsigned) {
            insn->inner_addr = cursor;
            // The size is the opcode byte plus the operand bytes plus the data bytes, for example
            // 1 + 2 + 0 = 3.
            cursor = uint16_t(cursor + (insn->has_opcode ? 1 : 0) + insn->has_arg_data + insn->data_len);
            if (cursor > c.codegen_len)
                c.codegen_len = cursor;
        });
    return cursor;
}

void assign_addr_pass2(zlk_insn_s *chain)
{
    for_each_insn(chain, [](zlk_insn_s *insn) {
        if (!insn->arg_addr)
            return;
        uint16_t target = insn->arg_addr->addr;
        // A target of 0x0100 seen from 0x0110 gives 0xFFF0, which reads back as -16.
        insn->arg_val = int16_t(insn->arg_is_relative ? uint16_t(target - insn->inner_addr) : target);
    });
}

bool shrink_insn(zlk_insn_s *chain)
{
    bool changed = false;
    for_each_insn(chain, [&](zlk_insn_s *insn) { changed |= shrink_one(insn); });
    return changed;
}

void codegen(zlk_compile_s &c, zlk_insn_s *root)
{
    c.codegen_insn = root;
    for (int i = 0; i < ZLK_LAYOUT_MAX_ITERATIONS; ++i) {
        c.codegen_len = 0;
        assign_addr_pass1(c, root, 0);
        assign_addr_pass2(root);
        if (!shrink_insn(root))
            return;
    }
    zlk_internal_error("code layout did not settle after 10 iterations");
}
