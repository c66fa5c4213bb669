// Instruction records: one binary tree holds everything the compiler places
// (code, data, labels, fixed-address markers, symbols). A record occupies its
// whole `left` sub-tree, then its data bytes, its opcode and its operand; its
// `right` chain follows.
#pragma once

#include "compile_state.h"
#include "zlk_out.h"

#include <cstdint>
#include <string>

struct zlk_insn_s {
    bool has_opcode;
    bool arg_is_relative;     // operand counts from this record's opcode byte
    bool arg_did_grow_again;  // widened during layout; never narrowed again
    bool has_set_addr;
    uint8_t has_arg_data;     // operand bytes: 0, 1 or 2
    uint8_t opcode;
    int16_t arg_val;
    uint16_t data_len;
    uint8_t *initdata;        // data_len initial bytes, or null for reserved data
    zlk_insn_s *arg_addr;     // operand's target record
    zlk_insn_s *left;
    zlk_insn_s *right;
    uint16_t addr;            // start of the record (of its left sub-tree)
    uint16_t set_addr;
    uint16_t inner_addr;      // start of the record's own bytes
    const char *symbol;
    uint32_t id;              // creation number: the record's identity in the dump
};

zlk_insn_s *new_insn(zlk_compile_s &c, zlk_insn_s *left, zlk_insn_s *right);
zlk_insn_s *new_insn_op(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *left, zlk_insn_s *right);
zlk_insn_s *new_insn_op_reladdr(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *target, zlk_insn_s *left,
                                zlk_insn_s *right);
zlk_insn_s *new_insn_op_absaddr(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *target, zlk_insn_s *left,
                                zlk_insn_s *right);
zlk_insn_s *new_insn_op_val(zlk_compile_s &c, uint8_t opcode, int16_t value, zlk_insn_s *left,
                            zlk_insn_s *right);
zlk_insn_s *new_insn_data(zlk_compile_s &c, uint16_t length, zlk_insn_s *left, zlk_insn_s *right);

// A record with nothing of its own: it only places its left part before its
// right part. Programs, bodies and statement lists are left-deep chains of
// these, as long as the source.
inline bool insn_only_joins(const zlk_insn_s *insn)
{
    return !insn->symbol && !insn->has_set_addr && !insn->has_opcode && !insn->has_arg_data && !insn->arg_addr &&
           insn->data_len == 0 && !insn->initdata;
}

// Visits the tree in layout order without native recursion: `enter` before a
// record's left sub-tree, `leave` after it, then the record's right chain.
// Both get the record, its type word ("ROOT", "LEFT" or "RIGHT") and its
// nesting depth: a left sub-tree is one deeper than its record, except under
// a record that only joins (so a left-deep chain stays at one depth), and the
// next record of a right chain keeps the depth of the one before it.
template <class Enter, class Leave>
void walk_insn_tree(zlk_insn_s *root, Enter &&enter, Leave &&leave)
{
    struct Frame {
        zlk_insn_s *insn;
        const char *type;
        unsigned depth;
        bool left_done;
    };
    if (!root)
        return;
    std::vector<Frame> stack{{root, "ROOT", 0, false}};
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (!f.left_done) {
            f.left_done = true;
            enter(f.insn, f.type, f.depth);
            if (f.insn->left) {
                zlk_insn_s *left = f.insn->left;
                unsigned depth = insn_only_joins(f.insn) ? f.depth : f.depth + 1;
                stack.push_back({left, "LEFT", depth, false});
            }
            continue;
        }
        Frame done = f;
        stack.pop_back();
        leave(done.insn, done.type, done.depth);
        if (done.insn->right)
            stack.push_back({done.insn->right, "RIGHT", done.depth, false});
    }
}

// Every record of the tree once, in pre-order (a record, its left sub-tree,
// then its right chain).
template <class Visit>
void for_each_insn(zlk_insn_s *root, Visit &&visit)
{
    walk_insn_tree(
        root, [&](zlk_insn_s *insn, const char *, unsigned) { visit(insn); },
        [](zlk_insn_s *, const char *, unsigned) {});
}

// The ".ast" dump of a chain (LF line ends; a CR LF sink converts them): one
// line per record after its left sub-tree, indented by `indent` plus the
// record's depth from walk_insn_tree, at most 32 blanks.
void insn_dump(zlk_out &out, zlk_insn_s *chain, const char *type, unsigned indent);
