// The exact sequence of callbacks per instruction class, with the ip each
// callback sees: hosts with memory-mapped devices depend on both.
#include "VmTestHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zelkor::test {
namespace {

// Short names for the access kinds the core passes in kind, used only to build expected events.
constexpr int C8 = ZLK_MEM_CODE8, C16 = ZLK_MEM_CODE16, D8 = ZLK_MEM_DATA8, D16 = ZLK_MEM_DATA16;

// Builders for expected events; the last argument is the ip the core shows during that callback.
Event R(uint16_t addr, int kind, uint16_t value, uint16_t ip) { return {Ev::Read, addr, kind, value, ip}; }
Event W(uint16_t addr, int kind, uint16_t value, uint16_t ip) { return {Ev::Write, addr, kind, value, ip}; }
Event U(uint16_t fn, int argc, uint16_t answer, uint16_t ip) { return {Ev::User, fn, argc, answer, ip}; }

// One instruction at 0x0100, run once on a fresh host; expected leaves out the opcode fetch, which
// the loop prepends.
struct OrderCase {
    std::string name;
    std::vector<uint8_t> bytes;   // at 0x0100
    std::vector<uint16_t> stack;  // bottom first, from 0x1000 down
    // Runs after the stack words are pushed, so it can replace sp, sfp and memory outright.
    std::function<void(VmTestHost &)> setup;
    std::vector<Event> expected;  // after the opcode fetch
};

TEST(VmCallbackOrder, PerInstructionClass)
{
    const auto none = [](VmTestHost &) {};
    // A frame at sfp 0x0FF0: return address 0x0456, link given, value 0x0777 on top.
    const auto frame = [](uint16_t link) {
        // Ignores any pushed stack. With link 0x0F80, retw ends by writing the value at 0x0FF2,
        // while the odd link 0x0F81 in "retw discarding" leaves that write out.
        return [link](VmTestHost &h) {
            h.vm.sfp = 0x0FF0;
            h.vm.sp = 0x0FEC;
            h.setWord(0x0FEC, 0x0777);
            h.setWord(0x0FF0, 0x0456);
            h.setWord(0x0FF2, link);
        };
    };
    // Read each row against the pushed words. For "add" with {2, 3}, the top word 3 is read at
    // 0x0FFC, then 2 at 0x0FFE, and 5 is written at 0x0FFE. The ip column shows when ip moves: in
    // st8u_a8 the operand read sees 0x100 but the stack read sees 0x102, while jmp and call finish
    // every access with ip still 0x100.
    const std::vector<OrderCase> cases = {
        {"pushlv_1", {0x01}, {}, none, {R(0x0FFC, D16, 0, 0x100), W(0x0FFE, D16, 0, 0x100)}},
        {"poplv_0", {0x40}, {7}, none, {R(0x0FFE, D16, 7, 0x100), W(0x0FFE, D16, 7, 0x100)}},
        {"add", {0x80}, {2, 3}, none,
         {R(0x0FFC, D16, 3, 0x100), R(0x0FFE, D16, 2, 0x100), W(0x0FFE, D16, 5, 0x100)}},
        {"cge", {0xAC}, {2, 3}, none,
         {R(0x0FFC, D16, 3, 0x100), R(0x0FFE, D16, 2, 0x100), W(0x0FFE, D16, 0, 0x100)}},
        {"notl", {0x8E}, {0}, none, {R(0x0FFE, D16, 0, 0x100), W(0x0FFE, D16, 1, 0x100)}},
        {"pushi_p2", {0x92}, {}, none, {W(0x0FFE, D16, 2, 0x100)}},
        {"sp", {0xAE}, {}, none, {W(0x0FFE, D16, 0x1000, 0x100)}},
        {"push8u", {0x98, 0x80}, {}, none, {R(0x101, C8, 0x80, 0x100), W(0x0FFE, D16, 0x80, 0x100)}},
        {"push16s", {0x9A, 0x12, 0x34}, {}, none,
         {R(0x101, C16, 0x1234, 0x100), W(0x0FFE, D16, 0x1234, 0x100)}},
        {"retw", {0x9B}, {}, frame(0x0F80),
         {R(0x0FEC, D16, 0x0777, 0x100), R(0x0FF0, D16, 0x0456, 0x100), R(0x0FF2, D16, 0x0F80, 0x100),
          W(0x0FF2, D16, 0x0777, 0x100)}},
        {"retw discarding", {0x9B}, {}, frame(0x0F81),
         {R(0x0FEC, D16, 0x0777, 0x100), R(0x0FF0, D16, 0x0456, 0x100), R(0x0FF2, D16, 0x0F81, 0x100)}},
        {"ret", {0x9C}, {}, frame(0x0F80),
         {R(0x0FF0, D16, 0x0456, 0x100), R(0x0FF2, D16, 0x0F80, 0x100), W(0x0FF2, D16, 0, 0x100)}},
        {"pop", {0x9D}, {4}, none, {R(0x0FFE, D16, 4, 0x100)}},
        {"call", {0x9E, 0x00}, {0x0200}, none,
         {R(0x0FFE, D16, 0x0200, 0x100), R(0x101, C8, 0, 0x100), W(0x0FFE, D16, 0x1000, 0x100),
          W(0x0FFC, D16, 0x101, 0x100)}},
        {"jmp", {0x9F}, {0x0200}, none, {R(0x0FFE, D16, 0x0200, 0x100)}},
        {"rjmp8", {0xA0, 0x10}, {}, none, {R(0x101, C8, 0x10, 0x100)}},
        {"rcall8", {0xA2, 0x10, 0x9D}, {}, none,
         {R(0x101, C8, 0x10, 0x100), R(0x102, C8, 0x9D, 0x102), W(0x0FFE, D16, 0x1001, 0x102),
          W(0x0FFC, D16, 0x103, 0x102)}},
        {"rcall16", {0xA3, 0x00, 0x10, 0x01}, {}, none,
         {R(0x101, C16, 0x10, 0x100), R(0x103, C8, 0x01, 0x103), W(0x0FFE, D16, 0x1000, 0x103),
          W(0x0FFC, D16, 0x103, 0x103)}},
        {"rjif16", {0xA5, 0x00, 0x10}, {1}, none, {R(0x101, C16, 0x10, 0x100), R(0x0FFE, D16, 1, 0x103)}},
        {"rjnif8", {0xA6, 0x10}, {1}, none, {R(0x101, C8, 0x10, 0x100), R(0x0FFE, D16, 1, 0x102)}},
        {"fn2", {0xB2}, {9, 8, 2}, none,
         {R(0x0FFA, D16, 2, 0x100), R(0x0FFC, D16, 8, 0x100), R(0x0FFE, D16, 9, 0x100),
          U(2, 2, 0x5A5A, 0x100), W(0x0FFE, D16, 0x5A5A, 0x100)}},
        {"ld8u_a16", {0xC1, 0x02, 0x00}, {}, none,
         {R(0x101, C16, 0x0200, 0x100), R(0x0200, D8, 0, 0x103), W(0x0FFE, D16, 0, 0x103)}},
        {"ld16s_ap", {0xE2}, {0x0300}, none,
         {R(0x0FFE, D16, 0x0300, 0x101), R(0x0300, D16, 0, 0x101), W(0x0FFE, D16, 0, 0x101)}},
        {"st8u_a8 hands over the whole word", {0xC8, 0x40}, {0x1234}, none,
         {R(0x101, C8, 0x40, 0x100), R(0x0FFE, D16, 0x1234, 0x102), W(0x0040, D8, 0x1234, 0x102)}},
        {"st16s_a8", {0xE8, 0x40}, {0x1234}, none,
         {R(0x101, C8, 0x40, 0x100), R(0x0FFE, D16, 0x1234, 0x102), W(0x0040, D16, 0x1234, 0x102)}},
        {"st16s_ap8", {0xEB, 0x40}, {0xBEEF, 1}, none,
         {R(0x101, C8, 0x40, 0x100), R(0x0FFC, D16, 1, 0x102), R(0x0FFE, D16, 0xBEEF, 0x102),
          W(0x0042, D16, 0xBEEF, 0x102)}},
        {"bury_1", {0xCD}, {1, 2}, none,
         {R(0x0FFC, D16, 2, 0x100), R(0x0FFE, D16, 1, 0x100), W(0x0FFE, D16, 2, 0x100),
          W(0x0FFC, D16, 1, 0x100), W(0x0FFA, D16, 2, 0x100)}},
        {"dig_0", {0xC6}, {1, 2}, none,
         {R(0x0FFC, D16, 2, 0x100), R(0x0FFE, D16, 1, 0x100), W(0x0FFE, D16, 2, 0x100),
          W(0x0FFC, D16, 1, 0x100)}},
        {"pushz_2", {0xF1}, {}, none, {W(0x0FFE, D16, 0, 0x100), W(0x0FFC, D16, 0, 0x100)}},
        {"popm_8 never reads the dropped words", {0xFF}, {1, 2, 3, 4, 5, 6, 7, 8, 5}, none,
         {R(0x0FEE, D16, 5, 0x100), W(0x0FFE, D16, 5, 0x100)}},
    };
    // A new host for each case keeps one case's events and memory out of the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VmTestHost h;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            h.code[0x100 + i] = c.bytes[i];
        // One word at a time, bottom first: {9, 8, 2} leaves 9 at 0x0FFE, 8 at 0x0FFC and 2 at
        // 0x0FFA, with sp at 0x0FFA.
        for (uint16_t w : c.stack)
            h.pushAll({w});
        c.setup(h);
        h.vm.ip = 0x100;
        h.step();
        // Every instruction begins with a one-byte code read of its opcode at 0x100, seen with ip
        // 0x100.
        std::vector<Event> expected{R(0x100, C8, c.bytes[0], 0x100)};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        // The whole sequence must match, including order, values and the ip each callback saw.
        EXPECT_EQ(h.events, expected);
    }
}

TEST(VmCallbackOrder, HostCallPushesLinkThenReturnAddress)
{
    VmTestHost h;
    h.vm.ip = 0xFFFF;
    // The call starts from ip 0xFFFF with an empty stack at 0x1000 and target 0x0040.
    zlk_host_call(&h.vm, 0x0040);
    // Only two writes and no reads: 0x1001 at 0x0FFE first, then the old ip 0xFFFF at 0x0FFC, and
    // both callbacks still see ip 0xFFFF.
    EXPECT_EQ(h.events, (std::vector<Event>{W(0x0FFE, D16, 0x1001, 0xFFFF), W(0x0FFC, D16, 0xFFFF, 0xFFFF)}));
}

}  // namespace
}  // namespace zelkor::test
