// Code layout: assigns every record its address, resolves address operands
// and narrows each instruction to its shortest encoding, iterating until
// nothing changes.
#pragma once

#include "insn.h"

constexpr int ZLK_LAYOUT_MAX_ITERATIONS = 10;

// Lays out the finished tree; sets c.codegen_insn and c.codegen_len.
void codegen(zlk_compile_s &c, zlk_insn_s *root);
// The three steps of one iteration.
uint16_t assign_addr_pass1(zlk_compile_s &c, zlk_insn_s *chain, uint16_t address);
void assign_addr_pass2(zlk_insn_s *chain);
bool shrink_insn(zlk_insn_s *chain);
