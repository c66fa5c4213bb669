// Semantics of every opcode group: one instruction from a known stack, checked
// against the stack and ip the instruction set defines.
#include "VmTestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelkor::test {
namespace {

// Every single-step case places its bytes at 0x0100, so ipAfter is kAt plus the instruction
// length.
constexpr uint16_t kAt = 0x0100;

// A case is one instruction with its stacks listed bottom first, and the ip expected after a
// single step.
struct StepCase {
    std::string name;
    std::vector<uint8_t> bytes;   // placed at kAt
    std::vector<uint16_t> before; // bottom first
    std::vector<uint16_t> after;  // bottom first
    uint16_t ipAfter;
};

// Each case runs on a fresh host: its bytes are copied to kAt and its before words pushed bottom
// first. One step follows, then the stack, ip and a zero fault are checked.
void runCases(const std::vector<StepCase> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VmTestHost h;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            h.code[kAt + i] = c.bytes[i];
        for (uint16_t w : c.before)
            h.pushAll({w});
        h.vm.ip = kAt;
        h.step();
        EXPECT_EQ(h.stack(), c.after);
        EXPECT_EQ(h.vm.ip, c.ipAfter);
        EXPECT_EQ(h.vm.fault, 0u);
    }
}

TEST(VmOpcodes, BinaryArithmetic)
{
    // Binary operators take the deeper word as left operand and the top as right, so sub on 1, 2
    // gives 0xFFFF. div truncates toward zero and mod takes the dividend's sign; -32768 / -1 stays
    // 0x8000 without a fault. Shift counts use their low five bits, so 33 shifts by 1 and 32 by 0,
    // while 16 clears shl. shr fills with the sign bit. andl and orl yield 0 or 1 and consume both
    // words even when the first decides.
    runCases({
        {"add wraps", {0x80}, {0xFFFF, 2}, {1}, kAt + 1},
        {"sub wraps", {0x81}, {1, 2}, {0xFFFF}, kAt + 1},
        {"mul keeps low bits", {0x82}, {0xFFFF, 0xFFFF}, {1}, kAt + 1},
        {"mul 300*300", {0x82}, {300, 300}, {uint16_t(90000 & 0xFFFF)}, kAt + 1},
        {"div -7/2", {0x83}, {uint16_t(-7), 2}, {uint16_t(-3)}, kAt + 1},
        {"div 7/-2", {0x83}, {7, uint16_t(-2)}, {uint16_t(-3)}, kAt + 1},
        {"div -32768/-1", {0x83}, {0x8000, 0xFFFF}, {0x8000}, kAt + 1},
        {"mod -7%2", {0x84}, {uint16_t(-7), 2}, {0xFFFF}, kAt + 1},
        {"mod 7%-2", {0x84}, {7, uint16_t(-2)}, {1}, kAt + 1},
        {"mod -32768%-1", {0x84}, {0x8000, 0xFFFF}, {0}, kAt + 1},
        {"shl by 4", {0x85}, {0x1234, 4}, {0x2340}, kAt + 1},
        {"shl by 15", {0x85}, {3, 15}, {0x8000}, kAt + 1},
        {"shl by 16 is 0", {0x85}, {0xFFFF, 16}, {0}, kAt + 1},
        {"shl by 33 shifts 1", {0x85}, {0x4001, 33}, {0x8002}, kAt + 1},
        {"shl by 32 shifts 0", {0x85}, {0x4001, 32}, {0x4001}, kAt + 1},
        {"shr positive", {0x86}, {0x7F00, 4}, {0x07F0}, kAt + 1},
        {"shr 0x8000 by 15", {0x86}, {0x8000, 15}, {0xFFFF}, kAt + 1},
        {"shr 0x8000 by 20", {0x86}, {0x8000, 20}, {0xFFFF}, kAt + 1},
        {"shr positive by 20", {0x86}, {0x7FFF, 20}, {0}, kAt + 1},
        {"shr by 33 shifts 1", {0x86}, {0x8004, 33}, {0xC002}, kAt + 1},
        {"andb", {0x87}, {0xF0F0, 0x3C3C}, {0x3030}, kAt + 1},
        {"orb", {0x88}, {0xF0F0, 0x0F01}, {0xFFF1}, kAt + 1},
        {"xorb", {0x89}, {0xFF00, 0x0FF0}, {0xF0F0}, kAt + 1},
        {"andl both", {0x8A}, {5, 0x8000}, {1}, kAt + 1},
        {"andl first zero pops both", {0x8A}, {7, 0, 9}, {7, 0}, kAt + 1},
        {"orl second set", {0x8B}, {0, 0x0100}, {1}, kAt + 1},
        {"orl neither", {0x8B}, {7, 0, 0}, {7, 0}, kAt + 1},
        {"orl first set pops both", {0x8B}, {7, 3, 0}, {7, 1}, kAt + 1},
    });
}

TEST(VmOpcodes, UnaryAndComparisons)
{
    // inv is two's-complement negation, so 0x8000 maps to itself. notl and the comparisons push 0
    // or 1, and cl, cle, cge and cg compare as signed, so 0xFFFF (-1) < 1.
    runCases({
        {"notb", {0x8C}, {0x00FF}, {0xFF00}, kAt + 1},
        {"inv", {0x8D}, {5}, {uint16_t(-5)}, kAt + 1},
        {"inv -32768", {0x8D}, {0x8000}, {0x8000}, kAt + 1},
        {"notl 0", {0x8E}, {0}, {1}, kAt + 1},
        {"notl non-zero", {0x8E}, {0x8000}, {0}, kAt + 1},
        {"cl signed", {0xA8}, {0xFFFF, 1}, {1}, kAt + 1},
        {"cl equal", {0xA8}, {4, 4}, {0}, kAt + 1},
        {"cle equal", {0xA9}, {4, 4}, {1}, kAt + 1},
        {"cle greater", {0xA9}, {1, 0xFFFF}, {0}, kAt + 1},
        {"ce", {0xAA}, {0x8000, 0x8000}, {1}, kAt + 1},
        {"cne", {0xAB}, {0x8000, 0x8000}, {0}, kAt + 1},
        {"cge signed", {0xAC}, {0x8000, 0x7FFF}, {0}, kAt + 1},
        {"cg signed", {0xAD}, {0x7FFF, 0x8000}, {1}, kAt + 1},
    });
}

TEST(VmOpcodes, Constants)
{
    std::vector<StepCase> cases;
    // pushi_p0..p3 and pushi_n4..n1 occupy 0x90-0x97 in this order.
    const uint16_t small[] = {0, 1, 2, 3, 0xFFFC, 0xFFFD, 0xFFFE, 0xFFFF};
    for (int j = 0; j < 8; ++j)
        cases.push_back({"pushi " + std::to_string(j), {uint8_t(0x90 + j)}, {}, {small[j]}, kAt + 1});
    // push8u zero-extends its operand byte and push8s sign-extends it, while push16s reads its two
    // operand bytes high first. Each advances ip by 1 plus the operand length.
    cases.push_back({"push8u 0xFF", {0x98, 0xFF}, {}, {255}, kAt + 2});
    cases.push_back({"push8s 0xFF", {0x99, 0xFF}, {}, {0xFFFF}, kAt + 2});
    cases.push_back({"push8s 0x7F", {0x99, 0x7F}, {}, {0x7F}, kAt + 2});
    cases.push_back({"push16s big-endian", {0x9A, 0x12, 0x34}, {}, {0x1234}, kAt + 3});
    runCases(cases);
}

TEST(VmOpcodes, FrameSlots)
{
    // sfp = kStackTop; slot n < 32 is at sfp - 2n - 2, slot n >= 32 at sfp + 2(64 - n) + 2.
    VmTestHost h;
    struct Slot {
        unsigned n;
        uint16_t addr;
    } slots[] = {{0, 0x0FFE}, {1, 0x0FFC}, {31, 0x0FC0}, {63, 0x1004}, {62, 0x1006}, {32, 0x1042}};
    for (auto s : slots) {
        EXPECT_EQ(zlk_slot_addr(&h.vm, s.n), s.addr) << "slot " << s.n;
        EXPECT_EQ(zlk_slot_addr(&h.vm, s.n + 64), s.addr) << "only the low six bits count";
    }
    h.vm.sfp = 0;
    EXPECT_EQ(zlk_slot_addr(&h.vm, 0), 0xFFFE) << "slot addresses wrap";

    for (auto s : slots) {
        SCOPED_TRACE(s.n);
        VmTestHost load;
        load.vm.sp = 0x0F00;  // below every slot, so the push cannot disturb it
        load.setWord(s.addr, uint16_t(0xA000 + s.n));
        // pushlv_n is opcode n and poplv_n is 0x40 + n, so the slot number is the opcode itself.
        load.code[0] = uint8_t(s.n);
        load.vm.ip = 0;
        load.step();
        EXPECT_EQ(load.word(load.vm.sp), 0xA000 + s.n);
        EXPECT_EQ(load.vm.ip, 1);

        VmTestHost store;
        store.vm.sp = 0x0F00;
        store.pushAll({uint16_t(0xB000 + s.n)});
        store.code[0] = uint8_t(0x40 + s.n);
        store.vm.ip = 0;
        store.step();
        EXPECT_EQ(store.word(s.addr), 0xB000 + s.n);
        // The store pops the word it wrote, returning sp to 0x0F00.
        EXPECT_EQ(store.vm.sp, 0x0F00);
    }
}

TEST(VmOpcodes, RelativeBranches)
{
    // Offsets count from the branch opcode's own address, so rjmp8 0 loops in place and 0xFFF0 +
    // 0x20 wraps to 0x0010. rjif branches on any non-zero word, 0x8000 included, and rjnif on
    // zero. When not taken, ip skips the operand.
    struct Case {
        std::string name;
        uint16_t at;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> before;
        uint16_t ipAfter;
    } cases[] = {
        {"rjmp8 0 branches to itself", 0x10, {0xA0, 0x00}, {}, 0x10},
        {"rjmp8 -2", 0x10, {0xA0, 0xFE}, {}, 0x0E},
        {"rjmp8 +127", 0x10, {0xA0, 0x7F}, {}, 0x8F},
        {"rjmp8 -128", 0x100, {0xA0, 0x80}, {}, 0x80},
        {"rjmp16 forward", 0x10, {0xA1, 0x12, 0x34}, {}, 0x1244},
        {"rjmp16 wraps past 0xFFFF", 0xFFF0, {0xA1, 0x00, 0x20}, {}, 0x0010},
        {"rjif8 taken", 0x10, {0xA4, 0x05}, {0x8000}, 0x15},
        {"rjif8 not taken", 0x10, {0xA4, 0x05}, {0}, 0x12},
        {"rjif16 taken backwards", 0x100, {0xA5, 0xFF, 0x00}, {1}, 0x0000},
        {"rjif16 not taken", 0x100, {0xA5, 0xFF, 0x00}, {0}, 0x103},
        {"rjnif8 taken", 0x10, {0xA6, 0xF0}, {0}, 0x00},
        {"rjnif8 not taken", 0x10, {0xA6, 0xF0}, {2}, 0x12},
        {"rjnif16 taken", 0x10, {0xA7, 0x01, 0x00}, {0}, 0x110},
        {"rjnif16 not taken", 0x10, {0xA7, 0x01, 0x00}, {9}, 0x13},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VmTestHost h;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            h.code[uint16_t(c.at + i)] = c.bytes[i];
        for (uint16_t w : c.before)
            h.pushAll({w});
        h.vm.ip = c.at;
        h.step();
        EXPECT_EQ(h.vm.ip, c.ipAfter);
        EXPECT_TRUE(h.stack().empty()) << "the condition is popped";
    }
}

TEST(VmOpcodes, JumpPopAndRegisters)
{
    // jmp pops an absolute target. The sp opcode pushes the value sp had before its own push:
    // kStackTop - 2 after the 1.
    runCases({
        {"jmp pops the target", {0x9F}, {7, 0x4321}, {7}, 0x4321},
        {"pop drops one word", {0x9D}, {1, 2}, {1}, kAt + 1},
        {"sp pushes sp before the push", {0xAE}, {1}, {1, VmTestHost::kStackTop - 2}, kAt + 1},
        {"sfp pushes sfp", {0xAF}, {}, {VmTestHost::kStackTop}, kAt + 1},
    });
}

TEST(VmOpcodes, MemoryGroupAddressing)
{
    // Load cases check the one pushed word. Store cases check stored, the bytes expected from
    // storeAddr on, plus an empty stack.
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> before; // bottom first
        uint16_t ipAfter;
        uint16_t pushed;     // for loads
        uint16_t storeAddr;  // for stores
        std::vector<uint8_t> stored;
    } cases[] = {
        {"ld8u_a8", {0xC0, 0x20}, {}, kAt + 2, 0x00F1, 0, {}},
        {"ld8u_a16", {0xC1, 0x02, 0x06}, {}, kAt + 3, 0x0099, 0, {}},
        {"ld8u_ap", {0xC2}, {0x0203}, kAt + 1, 0x0088, 0, {}},
        {"ld8u_ap8 index scale 1", {0xC3, 0x20}, {1}, kAt + 2, 0x00F2, 0, {}},
        {"ld8u_ap16 operand 0x200 index 3", {0xC4, 0x02, 0x00}, {3}, kAt + 3, 0x0088, 0, {}},
        {"ld8s_a8 sign-extends", {0xD0, 0x20}, {}, kAt + 2, 0xFFF1, 0, {}},
        {"ld8s_ap16", {0xD4, 0x02, 0x00}, {6}, kAt + 3, 0xFF99, 0, {}},
        {"ld16s_a8", {0xE0, 0x20}, {}, kAt + 2, 0xF1F2, 0, {}},
        {"ld16s_ap8 index scale 2", {0xE3, 0x20}, {1}, kAt + 2, 0x7F80, 0, {}},
        {"ld16s_ap16 operand 0x200 index 3", {0xE4, 0x02, 0x00}, {3}, kAt + 3, 0x9900, 0, {}},
        {"ld16s_ap16 index wraps", {0xE4, 0x02, 0x00}, {0xFFFF}, kAt + 3, 0x1011, 0, {}},
        {"st8u_a8", {0xC8, 0x40}, {0x1234}, kAt + 2, 0, 0x0040, {0x34}},
        {"st8u_ap value then address", {0xCA}, {0x1234, 0x0100}, kAt + 1, 0, 0x0100, {0x34}},
        {"st8s_ap8", {0xDB, 0x40}, {0xABCD, 2}, kAt + 2, 0, 0x0042, {0xCD}},
        {"st16s_a16", {0xE9, 0x03, 0x00}, {0xBEEF}, kAt + 3, 0, 0x0300, {0xBE, 0xEF}},
        {"st16s_ap16 scale 2", {0xEC, 0x03, 0x00}, {0xBEEF, 2}, kAt + 3, 0, 0x0304, {0xBE, 0xEF}},
        {"st16s_ap8", {0xEB, 0x40}, {0x0102, 1}, kAt + 2, 0, 0x0042, {0x01, 0x02}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VmTestHost h;
        // Rows 0xC0, 0xD0 and 0xE0 are unsigned byte, signed byte and 16-bit accesses. Columns 0-4
        // load via an 8-bit address, a 16-bit address, a popped address, operand plus popped
        // index, and 16-bit operand plus popped index; columns 8-C store the same ways. The index
        // is scaled by access size: ld16s_ap8 reads 0x20 + 1 * 2 = 0x22, giving 0x7F80, and index
        // 0xFFFF gives 0x200 + 0x1FFFE, which wraps to 0x1FE.
        h.data[0x20] = 0xF1;
        h.data[0x21] = 0xF2;
        h.data[0x22] = 0x7F;
        h.data[0x23] = 0x80;
        h.data[0x1FE] = 0x10;
        h.data[0x1FF] = 0x11;
        h.data[0x203] = 0x88;
        h.data[0x206] = 0x99;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            h.code[kAt + i] = c.bytes[i];
        for (uint16_t w : c.before)
            h.pushAll({w});
        h.vm.ip = kAt;
        h.step();
        EXPECT_EQ(h.vm.ip, c.ipAfter);
        if (c.stored.empty()) {
            EXPECT_EQ(h.stack(), std::vector<uint16_t>{c.pushed});
        } else {
            EXPECT_TRUE(h.stack().empty());
            // Stores pop the value and any address or index above it, leaving the stack empty.
            // 16-bit words are big-endian, so st16s writes the high byte first and ld16s_a8 at
            // 0x20 reads 0xF1F2.
            for (size_t i = 0; i < c.stored.size(); ++i)
                EXPECT_EQ(h.data[c.storeAddr + i], c.stored[i]) << "byte " << i;
        }
    }
}

// bury_r and dig_r against their definitions, for every r.
TEST(VmOpcodes, BuryAndDig)
{
    // bury_r is 0xC5 + 8r and dig_r is 0xC6 + 8r, which fill columns 5, 6, D and E of the memory
    // group rows.
    for (unsigned r = 0; r <= 5; ++r) {
        SCOPED_TRACE(r);
        std::vector<uint16_t> before;  // bottom first: 100 (untouched), then words r+2 .. 1
        // The 100 sits below every word either opcode touches, so it shows nothing deeper moves.
        before.push_back(100);
        for (unsigned i = r + 2; i >= 1; --i)
            before.push_back(uint16_t(i));  // top is 1, depth d holds d + 1

        // bury: top first t0..tr becomes t0..tr, t0
        std::vector<uint16_t> buried(before.begin(), before.end() - (r + 1));
        // bury_r copies the top word down beneath the top r + 1 words: for r = 1, the top-first
        // words 1, 2 become 1, 2, 1.
        buried.push_back(1);
        buried.insert(buried.end(), before.end() - (r + 1), before.end());
        // dig: the word at depth r+1 (value r+2) goes to the top
        std::vector<uint16_t> dug(before.begin(), before.end() - (r + 2));
        // dig_r takes the word at depth r + 1 out and puts it on top, and the r + 1 words above it
        // keep their order, so dig_0 swaps the top two.
        dug.insert(dug.end(), before.end() - (r + 1), before.end());
        dug.push_back(uint16_t(r + 2));

        runCases({
            {"bury", {uint8_t(0xC5 + 8 * r)}, before, buried, kAt + 1},
            {"dig", {uint8_t(0xC6 + 8 * r)}, before, dug, kAt + 1},
        });
    }
    runCases({
        {"dig_1 on 1,2,3 (top first)", {0xCE}, {3, 2, 1}, {2, 1, 3}, kAt + 1},
        {"bury_1 on 1,2 (top first)", {0xCD}, {2, 1}, {1, 2, 1}, kAt + 1},
        {"bury_0 duplicates", {0xC5}, {7}, {7, 7}, kAt + 1},
        {"dig_0 swaps", {0xC6}, {7, 8}, {8, 7}, kAt + 1},
    });
}

TEST(VmOpcodes, StackShaping)
{
    std::vector<StepCase> cases;
    for (unsigned j = 0; j < 8; ++j) {
        // pushz_n is 0xF0 + n - 1 and pushes n zero words above the 9.
        cases.push_back({"pushz_" + std::to_string(j + 1), {uint8_t(0xF0 + j)}, {9},
                         [&] {
                             std::vector<uint16_t> v{9};
                             v.resize(j + 2, 0);
                             return v;
                         }(),
                         kAt + 1});
        std::vector<uint16_t> before{42};
        for (unsigned k = 0; k <= j; ++k)
            before.push_back(uint16_t(k + 1));
        before.push_back(5);
        // popm_n is 0xF8 + n - 1 and drops the n words under the top, keeping the top: 42, 1..n, 5
        // becomes 42, 5.
        cases.push_back({"popm_" + std::to_string(j + 1), {uint8_t(0xF8 + j)}, before, {42, 5}, kAt + 1});
    }
    cases.push_back({"popm_1 on 5,7,9 (top first)", {0xF8}, {9, 7, 5}, {9, 5}, kAt + 1});
    runCases(cases);
}

TEST(VmOpcodes, ReservedCodesDoNotAdvance)
{
    // 0x8F: nothing but the fetch.
    VmTestHost h;
    h.code[kAt] = 0x8F;
    h.vm.ip = kAt;
    // Each step fetches 0x8F and does nothing else, so ip never moves and three steps log exactly
    // three identical code reads.
    h.step(3);
    EXPECT_EQ(h.vm.ip, kAt);
    EXPECT_EQ(h.vm.sp, VmTestHost::kStackTop);
    ASSERT_EQ(h.events.size(), 3u);
    for (const auto &e : h.events)
        EXPECT_EQ(e, (Event{Ev::Read, kAt, ZLK_MEM_CODE8, 0x8F, kAt}));

    // Column 7 of the memory group: the row's access at data address 0.
    struct Case {
        uint8_t op;
        std::vector<uint16_t> before, after;
        std::vector<uint8_t> at0;
    } cases[] = {
        {0xC7, {}, {0x00AB}, {0xAB, 0xCD}},
        {0xD7, {}, {0xFFAB}, {0xAB, 0xCD}},
        {0xE7, {}, {0xABCD}, {0xAB, 0xCD}},
        {0xCF, {0x1234}, {}, {0x34, 0xCD}},
        {0xDF, {0x1234}, {}, {0x34, 0xCD}},
        {0xEF, {0x1234}, {}, {0x12, 0x34}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.op));
        VmTestHost r;
        r.data[0] = 0xAB;
        r.data[1] = 0xCD;
        r.code[kAt] = c.op;
        r.code[kAt + 1] = 0x55;  // never read as an operand
        for (uint16_t w : c.before)
            r.pushAll({w});
        r.vm.ip = kAt;
        r.step();
        // As with 0x8F, ip is not advanced, so the same opcode runs again on the next step.
        EXPECT_EQ(r.vm.ip, kAt);
        EXPECT_EQ(r.stack(), c.after);
        EXPECT_EQ(r.data[0], c.at0[0]);
        EXPECT_EQ(r.data[1], c.at0[1]);
    }
}

TEST(VmOpcodes, OnlyTheLowByteOfAnOpcodeFetchCounts)
{
    // A host answering 0xFF12 to an opcode fetch runs 0x12, pushlv_18.
    zlk_vm_s vm{};
    static uint16_t data[4];
    // mem_read and mem_write are plain function pointers, so the lambdas capture nothing and the
    // written word goes to static storage.
    vm.mem_read = [](uint16_t addr, int kind, void *) -> uint16_t {
        if (kind == ZLK_MEM_CODE8)
            return 0xFF12;
        // Slot 18 lies at 0x1000 - 2 * 18 - 2 = 0x0FDA. Answering 0x7777 only there shows that
        // 0xFF12 was run as pushlv_18.
        return addr == uint16_t(0x1000 - 2 * 18 - 2) ? 0x7777 : 0;
    };
    vm.mem_write = [](uint16_t, uint16_t value, int, void *) { data[0] = value; };
    vm.sp = vm.sfp = 0x1000;
    zlk_exec(&vm);
    EXPECT_EQ(data[0], 0x7777);
    // ip advances by one from the zero-initialised 0.
    EXPECT_EQ(vm.ip, 1);
}

TEST(VmOpcodes, DivisionByZeroIsDefinedAndFlagged)
{
    // Division by zero pushes 0xFFFF and modulo by zero pushes the dividend unchanged. Both set
    // ZLK_FAULT_DIV_ZERO and still advance ip, so these cases bypass runCases, which requires
    // fault 0.
    struct Case {
        uint8_t op;
        uint16_t a, expected;
    } cases[] = {{0x83, 7, 0xFFFF}, {0x83, 0x8000, 0xFFFF}, {0x84, 7, 7}, {0x84, uint16_t(-5), uint16_t(-5)}};
    for (const auto &c : cases) {
        VmTestHost h;
        h.code[0] = c.op;
        h.pushAll({c.a, 0});
        h.step();
        EXPECT_EQ(h.stack(), std::vector<uint16_t>{c.expected});
        EXPECT_EQ(h.vm.fault, ZLK_FAULT_DIV_ZERO);
        EXPECT_EQ(h.vm.ip, 1);
    }
}

}  // namespace
}  // namespace zelkor::test
