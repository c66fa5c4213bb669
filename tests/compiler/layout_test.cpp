// Code layout on trees built in code: narrowing of constants, addresses and
// branches, regrowth across fixed addresses, and trees deeper than any stack.
#include "TreeBuilder.h"

#include "insn.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor::test {
namespace {

// Only these four wide opcodes are named; the other opcodes in the tables below are the forms
// layout is expected to choose instead of them.
constexpr uint8_t PUSH16S = 0x9A, RJMP16 = 0xA1, LD16S_A16 = 0xE1, LD8U_AP16 = 0xC4;

// Each case starts from the wide PUSH16S with a literal. After layout, the opcode and argument
// byte count must match the table and the value must be unchanged. codegen_len must be one opcode
// byte plus the argument bytes, e.g. 255 gives 1 + 1 = 2 and 256 gives 1 + 2 = 3.
TEST(Layout, ConstantPushesNarrowToTheShortestForm)
{
    struct Case {
        int16_t value;
        uint8_t opcode;
        uint8_t argBytes;
    } cases[] = {
        {0, 0x90, 0},    {3, 0x93, 0},      {-1, 0x97, 0},     {-4, 0x94, 0},     {4, 0x98, 1},
        {255, 0x98, 1},  {-5, 0x99, 1},     {-128, 0x99, 1},   {256, 0x9A, 2},    {-129, 0x9A, 2},
        {32767, 0x9A, 2}, {-32768, 0x9A, 2},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.value);
        TreeBuilder t;
        zlk_insn_s *push = t.add(new_insn_op_val(t.c, PUSH16S, k.value, nullptr, nullptr));
        t.finish();
        EXPECT_EQ(push->opcode, k.opcode);
        EXPECT_EQ(push->has_arg_data, k.argBytes);
        EXPECT_EQ(push->arg_val, k.value);
        EXPECT_EQ(t.c.codegen_len, 1 + k.argBytes);
    }
}

TEST(Layout, AddressPushesNeverNarrow)
{
    TreeBuilder t;
    // An insn with no children and no opcode acts as a label: it takes no bytes, so it stays at
    // address 0.
    zlk_insn_s *label = t.add(new_insn(t.c, nullptr, nullptr));  // at address 0
    // Address 0 would fit in one byte, yet a push of an address is expected to keep its two-byte
    // form.
    zlk_insn_s *push = t.add(new_insn_op_absaddr(t.c, PUSH16S, label, nullptr, nullptr));
    t.finish();
    EXPECT_EQ(push->opcode, PUSH16S);
    EXPECT_EQ(push->has_arg_data, 2);
    EXPECT_EQ(push->arg_val, 0);
}

// A branch at 0x0100 to a target at a fixed address, so the branch's own size
// cannot move the target.
TEST(Layout, RelativeBranchReach)
{
    struct Case {
        int distance;
        uint8_t opcode;
        uint8_t argBytes;
    } cases[] = {{127, 0xA0, 1}, {128, 0xA1, 2}, {-128, 0xA0, 1}, {-129, 0xA1, 2}, {0, 0xA0, 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.distance);
        TreeBuilder t;
        zlk_insn_s *target = nullptr;
        // A negative distance needs the target placed before the branch, so its fixed address is
        // made first; a positive one is made after the branch, and distance 0 aims the branch at
        // itself.
        if (k.distance < 0)
            target = t.fixed(uint16_t(0x100 + k.distance));
        t.fixed(0x100);
        zlk_insn_s *branch = t.add(new_insn_op_reladdr(t.c, RJMP16, nullptr, nullptr, nullptr));
        if (k.distance >= 0)
            target = k.distance == 0 ? branch : t.fixed(uint16_t(0x100 + k.distance));
        // The operand is set after construction because for positive distances the target only
        // exists once the branch has been added.
        branch->arg_addr = target;
        t.finish();
        EXPECT_EQ(branch->opcode, k.opcode);
        EXPECT_EQ(branch->has_arg_data, k.argBytes);
        // arg_val is the target address minus the branch address, e.g. 0x100 + 127 - 0x100 = 127,
        // which fits the one-byte form while 128 does not.
        EXPECT_EQ(branch->arg_val, k.distance);
        // Nothing between branch and target can change size, so no case may need a second growth.
        EXPECT_FALSE(branch->arg_did_grow_again);
    }
}

TEST(Layout, AbsoluteOperandsNarrowBelow256)
{
    struct Case {
        uint8_t wide;
        uint16_t address;
        uint8_t opcode;
        uint8_t argBytes;
    } cases[] = {
        {LD16S_A16, 255, 0xE0, 1},
        {LD16S_A16, 256, 0xE1, 2},
        {LD8U_AP16, 0, 0xC3, 1},
        {LD8U_AP16, 256, 0xC4, 2},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.address);
        TreeBuilder t;
        zlk_insn_s *load = t.add(new_insn_op_absaddr(t.c, k.wide, nullptr, nullptr, nullptr));
        // The target is attached after construction because t.fixed creates it only now.
        load->arg_addr = t.fixed(k.address);
        t.finish();
        EXPECT_EQ(load->opcode, k.opcode);
        EXPECT_EQ(load->has_arg_data, k.argBytes);
        EXPECT_EQ(uint16_t(load->arg_val), k.address);
    }
}

TEST(Layout, BranchAcrossAFixedAddressRegrows)
{
    // Iteration 1: push 5 (3 bytes) at 0, branch at 3 to 130: offset 127, both
    // narrow. Iteration 2: the branch moves to 2 and needs offset 128: it grows
    // back and keeps its 2-byte form from then on.
    TreeBuilder t;
    t.add(new_insn_op_val(t.c, PUSH16S, 5, nullptr, nullptr));
    zlk_insn_s *branch = t.add(new_insn_op_reladdr(t.c, RJMP16, nullptr, nullptr, nullptr));
    branch->arg_addr = t.fixed(130, "target");
    zlk_insn_s *root = t.finish();
    EXPECT_EQ(branch->opcode, RJMP16);
    EXPECT_EQ(branch->has_arg_data, 2);
    // The flag marks growth after an earlier narrowing; with the 2-byte form kept, the final
    // offset is 130 - 2 = 128, which the dump below shows as 0080.
    EXPECT_TRUE(branch->arg_did_grow_again);
    EXPECT_EQ(branch->addr, 2);
    EXPECT_EQ(branch->arg_val, 128);

    zlk_out out;
    insn_dump(out, root, "ROOT", 0);
    const std::string &dump = out.text;
    // Cuts the dump at the line feed after the first " op=a1"; the next line then drops everything
    // up to the preceding line feed, and if there is none, npos + 1 wraps to 0 and the whole text
    // is kept.
    std::string line = dump.substr(0, dump.find('\n', dump.find(" op=a1")));
    line = line.substr(line.rfind('\n') + 1);
    EXPECT_NE(line.find(" op=a1 arg=0080 rel argaddr="), std::string::npos) << line;
    EXPECT_NE(line.find(" regrow"), std::string::npos) << line;
}

TEST(Layout, EmptyTreeLaysOutAtZero)
{
    TreeBuilder t;
    zlk_insn_s *root = t.finish();
    // Even with nothing added, finish gives a root whose right child is the _end record, and both
    // sit at 0 with zero length.
    EXPECT_EQ(t.c.codegen_insn, root);
    EXPECT_EQ(t.c.codegen_len, 0);
    EXPECT_EQ(root->addr, 0);
    EXPECT_EQ(root->right->addr, 0);
    EXPECT_EQ(root->right->inner_addr, 0);
}

TEST(Layout, FixedAddressesMoveEverythingAfterThem)
{
    TreeBuilder t;
    zlk_insn_s *a = t.data({1, 2});
    t.fixed(0x40);
    zlk_insn_s *b = t.data({3});
    t.fixed(0x10);  // backwards: codegen_len keeps the highest end
    zlk_insn_s *c = t.reserved(4);
    zlk_insn_s *root = t.finish();
    EXPECT_EQ(a->addr, 0);
    EXPECT_EQ(b->addr, 0x40);
    EXPECT_EQ(c->addr, 0x10);
    EXPECT_EQ(root->right->addr, 0x14) << "_end follows the last item";
    // codegen_len is the highest end reached, b's 0x40 + 1 = 0x41, not where c stopped at 0x14.
    EXPECT_EQ(t.c.codegen_len, 0x41);
}

TEST(Layout, OperandWithoutTargetIsAnInternalError)
{
    TreeBuilder t;
    // The relative-branch opcode is built as a value operand, so it carries a number but no
    // arg_addr. Layout must refuse it with ZLK_EXIT_INTERNAL and a message quoting the failed
    // condition.
    t.add(new_insn_op_val(t.c, RJMP16, 7, nullptr, nullptr));
    try {
        t.finish();
        FAIL() << "no error";
    } catch (const zlk_compile_error &e) {
        EXPECT_EQ(e.status, ZLK_EXIT_INTERNAL);
        EXPECT_NE(std::string(e.what()).find("insn->arg_addr != NULL"), std::string::npos);
    }
}

TEST(Layout, DeepTreesNeedNoDeepStack)
{
    // 60000 statements in one body: left-deep like the grammar builds it.
    TreeBuilder t;
    zlk_insn_s *body = nullptr;
    // Each pass makes a join with the previous body on the left and one more op on the right, so
    // the tree is 60000 levels deep on its left side. A layout recursing once per level would need
    // that many stack frames.
    for (int i = 0; i < 60000; ++i)
        body = new_insn(t.c, body, new_insn_op(t.c, 0x9D, nullptr, nullptr));
    t.add(body);
    zlk_insn_s *root = t.finish();
    // The total equals the op count, so each of these ops takes exactly one byte.
    EXPECT_EQ(t.c.codegen_len, 60000);
    EXPECT_EQ(root->right->addr, 60000);
}

}  // namespace
}  // namespace zelkor::test
