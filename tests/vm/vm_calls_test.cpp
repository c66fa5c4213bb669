// The call and return protocol, zlk_host_call and user functions.
#include "VmTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace zelkor::test {
namespace {

// kStackTop is the default sp and sfp of a fresh host, so a test that ends with both equal to kTop
// has unwound every frame it made.
constexpr uint16_t kTop = VmTestHost::kStackTop;

// A call at 0x0100 into a function at 0x0200 that returns 0x0777 via retw or 0 via ret.
struct CallCase {
    std::string name;
    std::vector<uint8_t> call;  // at 0x0100, optionally followed by pop
    // When set, the call is followed by a pop that the call absorbs. The return address then skips
    // the pop, the frame link gets its low bit set, and the return pushes no value.
    bool discard;
    uint8_t returnOp;  // 0x9B retw, 0x9C ret
};

TEST(VmCalls, CallAndReturnWithAndWithoutPop)
{
    const CallCase cases[] = {
        {"call", {0x9E}, false, 0x9B},
        {"call + pop", {0x9E, 0x9D}, true, 0x9B},
        {"rcall8", {0xA2, 0x00}, false, 0x9B},  // offset patched below
        {"rcall8 + pop", {0xA2, 0x00, 0x9D}, true, 0x9B},
        {"rcall16", {0xA3, 0x01, 0x00}, false, 0x9C},
        {"rcall16 + pop", {0xA3, 0x01, 0x00, 0x9D}, true, 0x9C},
    };
    for (CallCase c : cases) {
        SCOPED_TRACE(c.name);
        VmTestHost h;
        uint16_t target = 0x0200;
        // An 8-bit offset reaches at most +127 from the call's own address, so rcall8 targets
        // 0x0150 with operand 0x50. rcall16's 0x0100 from 0x0100 gives 0x0200.
        if (c.call[0] == 0xA2) {
            target = 0x0150;
            c.call[1] = 0x50;
        }
        for (size_t i = 0; i < c.call.size(); ++i)
            h.code[0x100 + i] = c.call[i];
        // callee: push16s 0x0777; retw  (or ret: returns 0)
        h.setCode(target, {0x9A, 0x07, 0x77, c.returnOp});
        h.vm.sfp = 0x0F80;  // caller's frame
        h.pushAll({0x1111});
        // Plain call takes its target from the top of the stack, so the target is pushed above the
        // caller's word and consumed by the call.
        if (c.call[0] == 0x9E)
            h.pushAll({target});
        h.vm.ip = 0x100;
        h.step();

        // The return address lies past the opcode and its operand, plus one for an absorbed pop:
        // rcall8 + pop returns to 0x100 + 2 + 1 = 0x103.
        const uint16_t len = c.call[0] == 0x9E ? 1 : c.call[0] == 0xA2 ? 2 : 3;
        const uint16_t ret = uint16_t(0x100 + len + (c.discard ? 1 : 0));
        EXPECT_EQ(h.vm.ip, target);
        // The call leaves the old sfp with the discard flag in bit 0 (sfp is even), then the
        // return address on top.
        EXPECT_EQ(h.stack(), (std::vector<uint16_t>{0x1111, uint16_t(0x0F80 | (c.discard ? 1 : 0)), ret}));
        EXPECT_EQ(h.vm.sfp, h.vm.sp) << "sfp addresses the return address";

        h.step(2);  // push16s, return
        EXPECT_EQ(h.vm.ip, ret);
        EXPECT_EQ(h.vm.sfp, 0x0F80);
        // retw returns the top word and ret returns 0; with the discard flag neither value reaches
        // the caller's stack.
        uint16_t value = c.returnOp == 0x9B ? 0x0777 : 0;
        if (c.discard)
            EXPECT_EQ(h.stack(), std::vector<uint16_t>{0x1111});
        else
            EXPECT_EQ(h.stack(), (std::vector<uint16_t>{0x1111, value}));
    }
}

TEST(VmCalls, ReturnDropsLocalsAndKeepsArguments)
{
    VmTestHost h;
    // caller: push -3, push -2, rcall8 +0x10, popm_2   callee: pushz_3, pushlv_62 (argument 2), retw
    h.setCode(0x100, {0x95, 0x96, 0xA2, 0x10, 0xF9});
    // The callee at 0x112 is rcall8's 0x102 plus 0x10. Slot 62 is sfp + 6: above the return
    // address at sfp and the frame link at sfp + 2 lie the last argument (-2), then the first
    // (-3), so the callee returns 0xFFFD.
    h.setCode(0x112, {0xF2, 0x3E, 0x9B});
    h.vm.ip = 0x100;
    // The six steps are two pushes, rcall8, pushz_3, pushlv_62 and retw. The return drops the
    // three zero locals and the frame but leaves both arguments below the result.
    h.step(6);
    EXPECT_EQ(h.vm.ip, 0x104);
    EXPECT_EQ(h.stack(), (std::vector<uint16_t>{0xFFFD, 0xFFFE, 0xFFFD})) << "arguments stay, result on top";
    // popm_2 removes the two words under the top, so the caller discards its arguments and keeps
    // the result.
    h.step();
    EXPECT_EQ(h.stack(), std::vector<uint16_t>{0xFFFD}) << "popm_2 keeps the result";
}

TEST(VmCalls, HostCallRestoresRegistersExactly)
{
    for (uint8_t returnOp : {uint8_t(0x9B), uint8_t(0x9C)}) {
        SCOPED_TRACE(int(returnOp));
        VmTestHost h;
        h.setCode(0x300, {0xF1, 0x9A, 0x12, 0x34, returnOp});  // pushz_2; push16s; ret(w)
        h.vm.ip = 0xFFFF;
        h.vm.sp = 0x0E00;
        h.vm.sfp = 0x0E40;
        // zlk_host_call builds the frame a call + pop would: it stores 0x0E40 with bit 0 set at
        // 0x0DFE and the current ip 0xFFFF as return address at 0x0DFC, then sets sfp = sp =
        // 0x0DFC.
        zlk_host_call(&h.vm, 0x300);
        EXPECT_EQ(h.vm.ip, 0x300);
        EXPECT_EQ(h.vm.sp, 0x0DFC);
        EXPECT_EQ(h.vm.sfp, 0x0DFC);
        EXPECT_EQ(h.word(0x0DFE), 0x0E41) << "frame link with the discard flag";
        EXPECT_EQ(h.word(0x0DFC), 0xFFFF) << "return address";
        // pushz_2 and push16s leave three words above the frame. The return drops them and,
        // because of the discard flag, pushes no result whether retw or ret ends the handler.
        h.step(3);
        EXPECT_EQ(h.vm.ip, 0xFFFF);
        EXPECT_EQ(h.vm.sp, 0x0E00) << "nothing pushed";
        EXPECT_EQ(h.vm.sfp, 0x0E40);
    }
}

TEST(VmCalls, HostCallFromARunningProgram)
{
    // A handler started between two instructions returns to the interrupted ip.
    VmTestHost h;
    h.setCode(0x10, {0x91, 0x92});  // pushi_p1, pushi_p2
    h.setCode(0x80, {0x97, 0x9B});  // pushi_n1, retw
    h.vm.ip = 0x10;
    h.step();
    // ip is 0x11 after pushi_p1, so that becomes the return address. The handler's -1 is
    // discarded, so pushi_p2 then lands directly on the 1.
    zlk_host_call(&h.vm, 0x80);
    h.step(2);
    EXPECT_EQ(h.vm.ip, 0x11);
    EXPECT_EQ(h.vm.sfp, kTop);
    h.step();
    EXPECT_EQ(h.stack(), (std::vector<uint16_t>{1, 2}));
}

TEST(VmCalls, UserFunctionArguments)
{
    struct Case {
        std::string name;
        uint8_t op;
        uint16_t countWord;
        unsigned argc;
    } cases[] = {
        {"fn5 with no arguments", 0xB5, 0, 0},
        {"fn3 count 0x0102 takes 2", 0xB3, 0x0102, 2},
        {"fn0 one argument", 0xB0, 1, 1},
        {"fn15 200 arguments", 0xBF, 200, 200},
        {"fn7 255 arguments", 0xB7, 255, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VmTestHost h;
        h.pushAll({0xCAFE});
        // arguments x1..xc pushed as xc .. x1, then the count
        for (unsigned k = c.argc; k >= 1; --k)
            h.pushAll({uint16_t(0x1000 + k)});
        // Only the low byte of the count word is the argument count, so 0x0102 passes 2 arguments.
        h.pushAll({c.countWord});
        h.code[0] = c.op;
        h.userAnswer = 0xBEEF;
        h.step();
        ASSERT_EQ(h.userCalls.size(), 1u);
        std::vector<uint16_t> expected;
        for (unsigned k = 1; k <= c.argc; ++k)
            expected.push_back(uint16_t(0x1000 + k));
        // Arguments were pushed last-first, so x1 is on top and the callback receives x1..xc in
        // order. The count and the arguments are popped and the answer is pushed onto 0xCAFE.
        EXPECT_EQ(h.userCalls[0], expected);
        const Event &user = h.events[h.events.size() - 2];
        EXPECT_EQ(user.what, Ev::User);
        // The user event carries the function number (opcode - 0xB0) as its address and the
        // argument count as its kind.
        EXPECT_EQ(user.addr, c.op - 0xB0);
        EXPECT_EQ(user.kind, int(c.argc));
        EXPECT_EQ(h.stack(), (std::vector<uint16_t>{0xCAFE, 0xBEEF}));
        EXPECT_EQ(h.vm.ip, 1);
    }
}

TEST(VmCalls, RecursiveProgramRunsToTheEndMarker)
{
    // fact(x): x <= 1 ? 1 : x * fact(x - 1), called with 7; result through fn2.
    VmTestHost h;
    // main does push8u 7, then rcall8 to fact at 0x0A, then popm_1 to drop the argument. pushi 1
    // then serves as the count for fn2, whose answer ret drops.
    h.setCode(0x00, {0x98, 0x07, 0xA2, 0x08, 0xF8, 0x91, 0xB2, 0x9C});
    // fact tests x <= 1, and rjnif8 skips to the recursive branch at 0x11. That branch pushes x
    // and x - 1, calls back to 0x0A with rcall8 -11, drops the argument and multiplies.
    h.setCode(0x0A, {0x3F, 0x91, 0xA9, 0xA6, 0x04, 0x91, 0x9B, 0x3F, 0x3F, 0x91, 0x81, 0xA2, 0xF5, 0xF8,
                     0x82, 0x9B});
    h.vm.ip = 0xFFFF;
    // ip 0xFFFF becomes main's return address, so the run is over when ip comes back to it; 1000
    // steps bound a program that never returns.
    zlk_host_call(&h.vm, 0);
    int steps = 0;
    while (h.vm.ip != 0xFFFF && steps < 1000) {
        h.step();
        ++steps;
    }
    ASSERT_EQ(h.vm.ip, 0xFFFF);
    ASSERT_EQ(h.userCalls.size(), 1u);
    EXPECT_EQ(h.userCalls[0], std::vector<uint16_t>{5040});
    // 7! = 5040, and sp and sfp back at kTop show every frame and argument was removed.
    EXPECT_EQ(h.vm.sp, kTop);
    EXPECT_EQ(h.vm.sfp, kTop);
}

}  // namespace
}  // namespace zelkor::test
