// Semantic actions of the grammar: each builds the instruction records of one
// construct. Declarations and functions in gen_decl.cpp, statements in
// gen_stmt.cpp, lvalues and expressions in gen_expr.cpp.
#pragma once

#include "grammar_types.h"
#include "insn.h"
#include "nametab.h"

// An open loop on the stack headed by c.loopctx_stack and linked through next; gen_function_def
// requires this stack to be empty when a function ends.
struct loopcontext_s {
    zlk_insn_s *break_insn;
    zlk_insn_s *continue_insn;
    zlk_insn_s *body_insn;
    loopcontext_s *next;
};

// The argument list that call_args builds; with no arguments it stays zero-filled, with insn null
// and num 0.
struct func_call_args_desc_s {
    zlk_insn_s *insn;  // pushes the arguments, last first
    int num;
};

// [a][b]: the code of a followed by the code of b.
inline zlk_insn_s *seq(zlk_compile_s &c, zlk_insn_s *a, zlk_insn_s *b)
{
    return new_insn(c, a, b);
}
// A record with no children, used here as a jump target or an address marker: string ends, _end,
// fixed addresses and function entries.
inline zlk_insn_s *label(zlk_compile_s &c)
{
    return new_insn(c, nullptr, nullptr);
}

// Program and declarations
void program_begin(zlk_compile_s &c);
// Rejects functions that were declared but never defined, appends the _end label and lays out the
// whole program.
void program_end(zlk_compile_s &c, zlk_insn_s *program);
// A marker that moves the layout to the given address.
zlk_insn_s *gen_memaddr(zlk_compile_s &c, int32_t addr);
// Places a 16-bit relative jump to an already declared function at a fixed address.
zlk_insn_s *gen_trampoline(zlk_compile_s &c, int32_t addr, const char *function);
zlk_insn_s *gen_section(zlk_compile_s &c, int32_t begin, int32_t end, const char *name);
// Returns the list with one more value; its storage may move, so callers keep only the returned
// list.
array_init_s ainit_append(zlk_compile_s &c, array_init_s list, int32_t value);
// Each byte of the literal becomes one element, followed by a 0.
array_init_s ainit_string(zlk_compile_s &c, const char *literal);
// Two bytes, high byte first.
void *scalar_init(zlk_compile_s &c, int32_t value);
zlk_insn_s *gen_global_scalar(zlk_compile_s &c, int32_t extern_addr, int type, const char *name,
                              const uint8_t *init);
// size < 0: an unsized array, sized by its initialiser.
zlk_insn_s *gen_global_array(zlk_compile_s &c, int32_t extern_addr, int type, const char *name, int64_t size,
                             array_init_s init);
void gen_function_head(zlk_compile_s &c);
// Argument k, counted from 1, gets index -k and local n gets index n; both calls return the new
// count.
int gen_argument(zlk_compile_s &c, const char *name, int count_before);
int gen_local(zlk_compile_s &c, const char *name, int count_before);
// With extern_addr >= 0 the entry is fixed; otherwise it is a forward declaration that
// gen_function_def must complete.
void gen_function_decl(zlk_compile_s &c, int32_t extern_addr, const char *name, int num_args);
zlk_insn_s *gen_function_def(zlk_compile_s &c, int32_t extern_addr, const char *name, int num_args,
                             int num_locals, zlk_insn_s *body);

// Statements
zlk_insn_s *gen_labelled(zlk_compile_s &c, const char *name, zlk_insn_s *statement);
zlk_insn_s *gen_goto(zlk_compile_s &c, const char *name);
zlk_insn_s *gen_if(zlk_compile_s &c, zlk_insn_s *cond, zlk_insn_s *then_part, zlk_insn_s *else_part,
                   bool has_else);
loopcontext_s *loop_open(zlk_compile_s &c);
loopcontext_s *loop_close(zlk_compile_s &c, zlk_insn_s *body);
zlk_insn_s *gen_do_while(zlk_compile_s &c, loopcontext_s *loop, zlk_insn_s *cond);
zlk_insn_s *gen_while(zlk_compile_s &c, zlk_insn_s *cond, loopcontext_s *loop);
zlk_insn_s *gen_for(zlk_compile_s &c, zlk_insn_s *init, zlk_insn_s *cond, zlk_insn_s *step, loopcontext_s *loop);
zlk_insn_s *gen_break(zlk_compile_s &c);
zlk_insn_s *gen_continue(zlk_compile_s &c);
zlk_insn_s *gen_return(zlk_compile_s &c, zlk_insn_s *value);

// Lvalues, assignments, expressions, calls
zlk_insn_s *gen_lvalue_name(zlk_compile_s &c, const char *name);
zlk_insn_s *gen_lvalue_array(zlk_compile_s &c, const char *name, zlk_insn_s *index);
zlk_insn_s *gen_lvalue_ptr(zlk_compile_s &c, int ptr_token, zlk_insn_s *address, zlk_insn_s *index);
// Rewrites a store record into the matching load in place and returns it.
zlk_insn_s *lvalue_to_load(zlk_insn_s *lvalue);
zlk_insn_s *generate_combined_assign(zlk_compile_s &c, zlk_insn_s *lvalue, zlk_insn_s *action, bool is_pre,
                                     bool is_expr);
zlk_insn_s *generate_pre_post_inc_dec(zlk_compile_s &c, zlk_insn_s *lvalue, bool is_pre, bool is_inc,
                                      bool is_expr);
zlk_insn_s *gen_assign(zlk_compile_s &c, zlk_insn_s *lvalue, zlk_insn_s *value);
zlk_insn_s *gen_number(zlk_compile_s &c, int32_t value);
zlk_insn_s *gen_string(zlk_compile_s &c, const char *literal);
zlk_insn_s *gen_vmip(zlk_compile_s &c);
zlk_insn_s *gen_address_of(zlk_compile_s &c, const char *name);
zlk_insn_s *gen_binary(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *a, zlk_insn_s *b);
zlk_insn_s *gen_unary(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *operand);
zlk_insn_s *gen_conditional(zlk_compile_s &c, zlk_insn_s *cond, zlk_insn_s *a, zlk_insn_s *b);
// Puts arg in front of the earlier arguments, so f(a, b, c) pushes c, then b, then a.
func_call_args_desc_s *call_args(zlk_compile_s &c, func_call_args_desc_s *before, zlk_insn_s *arg);
zlk_insn_s *gen_call(zlk_compile_s &c, const char *name, func_call_args_desc_s *args);
// Pushes the argument count after the arguments and emits no pops for them.
zlk_insn_s *gen_user_call(zlk_compile_s &c, int32_t function, func_call_args_desc_s *args);
// Evaluates the arguments, then the target address, calls, and finally pops the arguments.
zlk_insn_s *gen_pointer_call(zlk_compile_s &c, zlk_insn_s *target, func_call_args_desc_s *args);
