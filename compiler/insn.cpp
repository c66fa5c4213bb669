#include "insn.h"

namespace {

zlk_insn_s *make(zlk_compile_s &c, zlk_insn_s *left, zlk_insn_s *right)
{
    zlk_insn_s *insn = c.arena.make<zlk_insn_s>();
    insn->left = left;
    insn->right = right;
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

zlk_insn_s *new_insn_data(zlk_compile_s &c, uint16_t length, zlk_insn_s *left, zlk_insn_s *right)
{
    zlk_insn_s *insn = make(c, left, right);
    insn->data_len = length;
    return insn;
}

void insn_dump(std::string &out, zlk_insn_s *chain, const char *type, unsigned indent)
{
    auto line = [&out](zlk_insn_s *insn, const char *t, unsigned ind) {
        out.append(ind, ' ');
        out += zlk_format("%s 0x%x @ %04x %04x:", t, unsigned(insn->id), unsigned(insn->addr),
                          unsigned(insn->inner_addr));
        if (insn->symbol)
            out += zlk_format(" sym=%s", insn->symbol);
        if (insn->has_set_addr)
            out += zlk_format(" setaddr=%04x", unsigned(insn->set_addr));
        if (insn->has_opcode)
            out += zlk_format(" op=%02x", unsigned(insn->opcode));
        if (insn->has_arg_data == 1)
            out += zlk_format(" arg=%02x", unsigned(uint8_t(insn->arg_val)));
        else if (insn->has_arg_data == 2)
            out += zlk_format(" arg=%04x", unsigned(int(insn->arg_val)));  // negative: 8 digits
        if (insn->arg_is_relative)
            out += " rel";
        if (insn->arg_addr)
            out += zlk_format(" argaddr=0x%x", unsigned(insn->arg_addr->id));
        if (insn->arg_did_grow_again)
            out += " regrow";
        if (insn->data_len)
            out += zlk_format(" datalen=%d", int(insn->data_len));
        if (insn->initdata) {
            out += " initdata=";
            for (unsigned i = 0; i < insn->data_len; ++i)
                out += zlk_format("%02x", unsigned(insn->initdata[i]));
        }
        out += '\n';
    };
    if (!chain)
        return;
    // The walker starts at "ROOT"/0; the caller's type and indent apply to the
    // head of the chain only.
    walk_insn_tree(
        chain, [](zlk_insn_s *, const char *, unsigned) {},
        [&](zlk_insn_s *insn, const char *t, unsigned ind) {
            line(insn, insn == chain ? type : t, ind + indent);
        });
}
