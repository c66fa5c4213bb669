// Statements and control flow. Branches are created in their 2-byte forms and
// point at empty label records; the layout narrows them.
#include "gen.h"

#include "opcodes.h"

namespace {

// The new record's left part is `before`, so that code is laid out ahead of the jump: jump(c, op,
// L, cond) emits cond and then the branch to L.
zlk_insn_s *jump(zlk_compile_s &c, uint8_t opcode, zlk_insn_s *target, zlk_insn_s *before)
{
    return new_insn_op_reladdr(c, opcode, target, before, nullptr);
}

}  // namespace

zlk_insn_s *gen_labelled(zlk_compile_s &c, const char *name, zlk_insn_s *statement)
{
    // A label first named by a goto already has an entry, marked forward, whose empty address
    // record that goto targets. That entry is adopted here; otherwise add_nametab_goto creates
    // one, or fails if the label is already defined.
    nametab_entry_s *l = find_nametab_goto(c, name);
    if (l && l->is_forward_decl)
        l->is_forward_decl = false;
    else
        l = add_nametab_goto(c, name);  // reports a second definition
    return seq(c, l->addr, statement);
}

zlk_insn_s *gen_goto(zlk_compile_s &c, const char *name)
{
    // An unknown label gets its entry now and is marked forward, so the later definition reuses
    // the same address record instead of counting as a second one.
    nametab_entry_s *l = find_nametab_goto(c, name);
    if (!l) {
        l = add_nametab_goto(c, name);
        l->is_forward_decl = true;
    }
    return jump(c, OP_RJMP16, l->addr, nullptr);
}

zlk_insn_s *gen_if(zlk_compile_s &c, zlk_insn_s *cond, zlk_insn_s *then_part, zlk_insn_s *else_part,
                   bool has_else)
{
    zlk_insn_s *end = label(c);
    if (!has_else)
        return seq(c, seq(c, jump(c, OP_RJNIF16, end, cond), then_part), end);
    // With an else part the layout is E, rjnif16 -> ELSE, S1, rjmp16 -> END, ELSE:, S2, END:. The
    // unconditional jump stops the then part from running on into the else part.
    zlk_insn_s *otherwise = label(c);
    zlk_insn_s *first = jump(c, OP_RJMP16, end, seq(c, jump(c, OP_RJNIF16, otherwise, cond), then_part));
    return seq(c, seq(c, first, seq(c, otherwise, else_part)), end);
}

loopcontext_s *loop_open(zlk_compile_s &c)
{
    // Fresh break and continue labels are pushed as the innermost loop. The body is generated
    // before loop_close, so a break or continue in it targets this loop.
    loopcontext_s *loop = c.arena.make<loopcontext_s>();
    loop->break_insn = label(c);
    loop->continue_insn = label(c);
    loop->next = c.loopctx_stack;
    c.loopctx_stack = loop;
    return loop;
}

loopcontext_s *loop_close(zlk_compile_s &c, zlk_insn_s *body)
{
    // Pops the innermost loop opened by loop_open. The caller then passes the returned context to
    // one of the gen_* loop builders, which places its labels.
    loopcontext_s *loop = c.loopctx_stack;
    ZLK_ASSERT(loop != NULL);
    c.loopctx_stack = loop->next;
    loop->body_insn = body;
    return loop;
}

// TOP: S, CONTINUE:, E, rjif16 -> TOP, BREAK:
zlk_insn_s *gen_do_while(zlk_compile_s &c, loopcontext_s *loop, zlk_insn_s *cond)
{
    zlk_insn_s *top = label(c);
    zlk_insn_s *body = seq(c, seq(c, top, loop->body_insn), loop->continue_insn);
    return seq(c, jump(c, OP_RJIF16, top, seq(c, body, cond)), loop->break_insn);
}

// CONTINUE:, E, rjnif16 -> END, S, rjmp16 -> E, END:, BREAK:
zlk_insn_s *gen_while(zlk_compile_s &c, zlk_insn_s *cond, loopcontext_s *loop)
{
    zlk_insn_s *end = label(c);
    zlk_insn_s *test = jump(c, OP_RJNIF16, end, seq(c, loop->continue_insn, cond));
    zlk_insn_s *back = jump(c, OP_RJMP16, loop->continue_insn, seq(c, test, loop->body_insn));
    return seq(c, seq(c, back, end), loop->break_insn);
}

// With a condition: INIT, COND: E, rjnif16 -> BREAK, S, CONTINUE:, STEP, rjmp16 -> COND, BREAK:
// Without:          INIT, TOP: S, CONTINUE:, STEP, rjmp16 -> TOP, BREAK:
zlk_insn_s *gen_for(zlk_compile_s &c, zlk_insn_s *init, zlk_insn_s *cond, zlk_insn_s *step, loopcontext_s *loop)
{
    zlk_insn_s *top = label(c);
    zlk_insn_s *head = seq(c, init, top);
    if (cond)
        head = jump(c, OP_RJNIF16, loop->break_insn, seq(c, head, cond));
    zlk_insn_s *body = seq(c, seq(c, head, loop->body_insn), seq(c, loop->continue_insn, step));
    return seq(c, jump(c, OP_RJMP16, top, body), loop->break_insn);
}

zlk_insn_s *gen_break(zlk_compile_s &c)
{
    if (!c.loopctx_stack)
        zlk_fail(ZLK_EXIT_ERROR, "Fond break outside loop in line %d!\n", zlk_line(c));
    return jump(c, OP_RJMP16, c.loopctx_stack->break_insn, nullptr);
}

zlk_insn_s *gen_continue(zlk_compile_s &c)
{
    if (!c.loopctx_stack)
        zlk_fail(ZLK_EXIT_ERROR, "Fond continue outside loop in line %d!\n", zlk_line(c));
    return jump(c, OP_RJMP16, c.loopctx_stack->continue_insn, nullptr);
}

zlk_insn_s *gen_return(zlk_compile_s &c, zlk_insn_s *value)
{
    return value ? new_insn_op(c, OP_RETW, value, nullptr) : new_insn_op(c, OP_RET, nullptr, nullptr);
}
