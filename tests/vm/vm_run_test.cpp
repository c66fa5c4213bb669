// zlk_run against zlk_exec on random images, on edge cases of the fast tier
// and on the run call's own rules (counts, end conditions, stop map).
// Linked against each build of the core: C, C++ and the portable switch.
#include "RunTestHost.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

namespace zelkor::test {
namespace {

struct DirectSizes {
    uint32_t code, data;
};

// Random images in chunks of random length; the direct sizes vary per image,
// including none, odd sizes (a word straddling the edge) and all 64 KiB.
void runRandomImages(std::vector<DirectSizes> sizes, uint64_t stopEvery, const uint8_t *stopMap = nullptr,
                     uint32_t stopMapSize = 0)
{
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<uint32_t> chunk(0, 64);
    std::uniform_int_distribution<uint32_t> anySize(0, 0x10000);
    auto ref = std::make_unique<LogHost>();
    auto run = std::make_unique<LogHost>();
    uint64_t total = 0;
    for (int image = 0; image < 120; ++image) {
        for (auto &b : ref->code)
            b = uint8_t(byte(rng));
        for (auto &b : ref->data)
            b = uint8_t(byte(rng));
        ref->vm.ip = uint16_t(rng());
        ref->vm.sp = uint16_t(rng() & 0xFFFE);
        ref->vm.sfp = uint16_t(rng() & 0xFFFE);
        ref->vm.fault = 0;
        ref->userCalls.clear();
        zlk_host_call(&ref->vm, uint16_t(rng()));
        run->code = ref->code;
        run->data = ref->data;
        run->vm.ip = ref->vm.ip;
        run->vm.sp = ref->vm.sp;
        run->vm.sfp = ref->vm.sfp;
        run->vm.fault = 0;
        run->vm.stop_request = 0;
        run->userCalls.clear();
        run->stopEvery = stopEvery;
        DirectSizes d = sizes[size_t(image) % sizes.size()];
        if (d.code == 1)  // 1 stands for a random size
            d.code = anySize(rng);
        if (d.data == 1)
            d.data = anySize(rng);
        run->useDirect(d.code, d.data);
        run->vm.stop_map = stopMap;
        run->vm.stop_map_size = stopMapSize;
        ref->events.clear();
        run->events.clear();
        for (int steps = 0; steps < 3000;) {
            uint32_t max = chunk(rng);
            uint32_t ran = zlk_run(&run->vm, max);
            ASSERT_LE(ran, max);
            if (ran < max) {
                bool marked = ran > 0 && run->vm.ip < stopMapSize && stopMap[run->vm.ip] != 0;
                ASSERT_TRUE(runEnds(run->vm) || marked) << "returned early without a reason";
            }
            expectSame(*ref, *run, ran);
            if (::testing::Test::HasFatalFailure())
                return;
            if (run->vm.ip == 0xFFFF)
                break;
            // The host clears what it noticed and goes on.
            run->vm.fault = ref->vm.fault = 0;
            run->vm.stop_request = 0;
            steps += int(ran) + 1;
            total += ran;
        }
    }
    EXPECT_GT(total, 100000u);
}

TEST(VmRun, RandomImagesThroughCallbacksMatchStepByStep)
{
    runRandomImages({{0, 0}}, 0);
}

TEST(VmRun, RandomImagesWithDirectMemoryMatchStepByStep)
{
    runRandomImages({{0x10000, 0x10000}, {1, 1}, {0x8001, 0x7FFF}, {0, 1}, {1, 0}, {0xFFFF, 0xFFFF}},
                    0);
}

TEST(VmRun, StopRequestFromCallbacksEndsAfterThatInstruction)
{
    // A stop every 7th callback ends most chunks early; each of those
    // instructions counts as executed.
    runRandomImages({{0, 0}, {0x8000, 0x9000}}, 7);
}

TEST(VmRun, StopMapEndsBeforeAMarkedInstructionButNotTheFirst)
{
    // About one address in 40 marked, below a map size that leaves the top
    // of the code space unmarked; with and without direct memory.
    static std::array<uint8_t, 0xC000> map{};
    std::mt19937 rng(7);
    for (auto &m : map)
        m = rng() % 40 == 0 ? uint8_t(1 + rng() % 255) : 0;
    runRandomImages({{0, 0}, {0x10000, 0x10000}, {1, 1}}, 0, map.data(), uint32_t(map.size()));
}

TEST(VmRun, RunDoneCountsTheInstructionsBeforeEachCallback)
{
    // pushi_p0 fn0 pop, five times: the k-th user call (k from 0) happens in
    // instruction 3k + 1 of the run.
    for (uint32_t direct : {0u, 0x10000u}) {
        LogHost h;
        for (uint16_t k = 0; k < 5; ++k)
            h.setCode(uint16_t(3 * k), {0x90, 0xB0, 0x9D});
        h.vm.sp = h.vm.sfp = 0x800;
        h.useDirect(direct, direct);
        std::vector<uint32_t> seen;
        h.vm.call_user = [](uint8_t, uint8_t, uint16_t *, void *ctx) -> uint16_t {
            auto *host = static_cast<LogHost *>(ctx);
            host->userCalls.push_back({uint16_t(host->vm.run_done)});
            return 0;
        };
        EXPECT_EQ(zlk_run(&h.vm, 15), 15u);
        for (const auto &call : h.userCalls)
            seen.push_back(call[0]);
        EXPECT_EQ(seen, (std::vector<uint32_t>{1, 4, 7, 10, 13})) << "direct " << direct;
        EXPECT_EQ(h.vm.run_done, 15u) << "the count returned";
    }
}

// n! handed to fn2 by a recursive function: a program that ends at the marker.
void loadFactorial(LogHost &h, uint8_t n)
{
    h.setCode(0x00, {0x98, n, 0xA2, 0x08, 0xF8, 0x91, 0xB2, 0x9C});
    h.setCode(0x0A, {0x3F, 0x91, 0xA9, 0xA6, 0x04, 0x91, 0x9B, 0x3F, 0x3F, 0x91, 0x81, 0xA2, 0xF5,
                     0xF8, 0x82, 0x9B});
    h.vm.ip = 0xFFFF;
    h.vm.sp = h.vm.sfp = 0x1000;
    zlk_host_call(&h.vm, 0);
    h.events.clear();
}

TEST(VmRun, EndsAtTheEndMarkerWithTheSameCountAsStepping)
{
    for (uint32_t direct : {0u, 0x10000u, 0x0FF1u}) {
        LogHost ref, run;
        loadFactorial(ref, 6);
        loadFactorial(run, 6);
        run.useDirect(direct, direct);
        uint32_t stepped = 0;
        while (ref.vm.ip != 0xFFFF && stepped < 100000) {
            zlk_exec(&ref.vm);
            ++stepped;
        }
        ASSERT_EQ(ref.vm.ip, 0xFFFF);
        uint32_t ran = zlk_run(&run.vm, 1000000);
        EXPECT_EQ(ran, stepped) << "direct size " << direct;
        EXPECT_EQ(run.vm.ip, 0xFFFF);
        EXPECT_EQ(run.vm.sp, 0x1000);
        EXPECT_EQ(run.vm.sfp, 0x1000);
        ASSERT_EQ(run.userCalls.size(), 1u);
        EXPECT_EQ(run.userCalls[0], std::vector<uint16_t>{720});
        EXPECT_EQ(zlk_run(&run.vm, 5), 0u) << "nothing runs at the end marker";
    }
}

TEST(VmRun, ZeroAndOneInstruction)
{
    LogHost ref, run;
    loadFactorial(ref, 3);
    loadFactorial(run, 3);
    EXPECT_EQ(zlk_run(&run.vm, 0), 0u);
    EXPECT_TRUE(run.events.empty()) << "max 0 fetches nothing";
    EXPECT_EQ(run.vm.ip, 0u);
    EXPECT_EQ(zlk_run(&run.vm, 1), 1u);
    expectSame(ref, run, 1);
    EXPECT_EQ(run.vm.ip, 2u) << "push8u executed";
}

TEST(VmRun, ReturnsAtOnceWhenAnEndConditionAlreadyHolds)
{
    LogHost h;
    loadFactorial(h, 3);
    h.vm.stop_request = 1;
    EXPECT_EQ(zlk_run(&h.vm, 10), 0u);
    h.vm.stop_request = 0;
    h.vm.fault = ZLK_FAULT_DIV_ZERO;
    EXPECT_EQ(zlk_run(&h.vm, 10), 0u);
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.vm.ip, 0u);
}

TEST(VmRun, DivisionByZeroEndsTheRunAfterTheDivision)
{
    LogHost h;
    // pushi_p3 pushi_p0 div pushi_p1 pop ...
    h.setCode(0x100, {0x93, 0x90, 0x83, 0x91, 0x9D});
    h.vm.ip = 0x100;
    h.vm.sp = h.vm.sfp = 0x800;
    h.useDirect(0x10000, 0x10000);
    EXPECT_EQ(zlk_run(&h.vm, 100), 3u);
    EXPECT_EQ(h.vm.fault, ZLK_FAULT_DIV_ZERO);
    EXPECT_EQ(h.vm.ip, 0x103);
    EXPECT_EQ(h.vm.sp, 0x7FE);
    EXPECT_EQ(h.data[0x7FE] << 8 | h.data[0x7FF], 0xFFFF) << "3 / 0 = -1";
}

// Accesses at the edge of the direct sizes: a byte just inside is direct, a
// word whose second byte lies outside goes through the callback.
TEST(VmRun, WordStraddlingTheDirectSizeGoesThroughTheCallback)
{
    struct Case {
        uint32_t dataSize;
        uint16_t addr;
        uint8_t op;  // ld16s_a16, ld8u_a16, st16s_a16
        bool callback;
    };
    const Case cases[] = {
        {0x0201, 0x01FF, 0xE1, false}, // word 1FF..200 inside 0..200
        {0x0200, 0x01FF, 0xE1, true},  // second byte at 200 is outside
        {0x0200, 0x01FF, 0xC1, false}, // byte 1FF inside
        {0x0200, 0x0200, 0xC1, true},  // byte 200 outside
        {0x0200, 0x01FF, 0xE9, true},  // word store straddling
        {0x0201, 0x01FF, 0xE9, false},
        {0x10000, 0xFFFF, 0xE1, true}, // a word at FFFF wraps to 0: never direct
        {0x20000, 0xFFFF, 0xE1, true}, // a size above 64 KiB counts as 64 KiB
        {0x20000, 0xFFFF, 0xC1, false},
    };
    for (const Case &c : cases) {
        LogHost ref, run;
        for (LogHost *h : {&ref, &run}) {
            h->setCode(0x40, {0x9A, 0x12, 0x34, c.op, uint8_t(c.addr >> 8), uint8_t(c.addr)});
            h->setWord(c.addr, 0xBEEF);
            h->vm.ip = 0x40;
            h->vm.sp = h->vm.sfp = 0x100;
        }
        run.useDirect(0x10000, c.dataSize);
        ASSERT_EQ(zlk_run(&run.vm, 2), 2u);
        // Code and stack lie inside: only the data access itself may call back.
        ASSERT_EQ(run.events.size(), c.callback ? 1u : 0u)
            << "size " << c.dataSize << " addr " << c.addr;
        if (c.callback) {
            EXPECT_EQ(run.events[0].addr, c.addr);
            EXPECT_EQ(run.events[0].kind, c.op == 0xC1 ? ZLK_MEM_DATA8 : ZLK_MEM_DATA16);
            EXPECT_EQ(run.events[0].ip, 0x46) << "past the instruction at the data access";
        }
        expectSame(ref, run, 2);
    }
}

// Hand-made programs at 0x100 for what keeping the top of the stack in a
// register could get wrong, each run both ways for every combination of a
// few direct sizes: the data size steps across the stack's words, so each
// access falls on either side of the edge in some run, and the code size
// leaves part of the program to the callbacks. The user calls are worked out
// by hand, so a case also shows it does what its name says.
struct EdgeCase {
    const char *name;
    uint16_t sp, sfp;
    std::vector<uint8_t> code;                         // at 0x100
    std::vector<uint8_t> function;                     // at 0x180
    std::vector<std::pair<uint16_t, uint16_t>> words;  // data words set beforehand
    uint32_t steps;
    std::vector<std::vector<uint16_t>> calls;
};

void PrintTo(const EdgeCase &c, std::ostream *os) { *os << c.name; }

class VmRunEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(VmRunEdge, MatchesSteppingForEveryDirectSize)
{
    const EdgeCase &c = GetParam();
    std::vector<uint32_t> dataSizes{0, 0x10000};
    for (int d = -10; d <= 4; ++d)
        if (int(c.sp) + d > 0 && int(c.sp) + d <= 0x10000)
            dataSizes.push_back(uint32_t(int(c.sp) + d));
    const uint32_t codeSizes[] = {0, 0x10000, uint32_t(0x100 + c.code.size() / 2)};
    auto ref = std::make_unique<LogHost>();
    auto run = std::make_unique<LogHost>();
    for (uint32_t chunk : {c.steps, 3u}) {
        for (uint32_t codeSize : codeSizes) {
            for (uint32_t dataSize : dataSizes) {
                SCOPED_TRACE(::testing::Message() << "code size " << codeSize << ", data size " << dataSize
                                                  << ", chunks of " << chunk);
                for (LogHost *h : {ref.get(), run.get()}) {
                    h->code.fill(0);
                    h->data.fill(0);
                    std::copy(c.code.begin(), c.code.end(), h->code.begin() + 0x100);
                    std::copy(c.function.begin(), c.function.end(), h->code.begin() + 0x180);
                    for (auto [at, w] : c.words)
                        h->setWord(at, w);
                    h->vm.ip = 0x100;
                    h->vm.sp = c.sp;
                    h->vm.sfp = c.sfp;
                    h->vm.fault = 0;
                    h->events.clear();
                    h->userCalls.clear();
                }
                run->useDirect(codeSize, dataSize);
                for (uint32_t done = 0; done < c.steps;) {
                    uint32_t ran = zlk_run(&run->vm, std::min(chunk, c.steps - done));
                    expectSame(*ref, *run, ran);
                    if (::testing::Test::HasFatalFailure())
                        return;
                    ASSERT_GT(ran, 0u);
                    run->vm.fault = ref->vm.fault = 0;
                    done += ran;
                }
                ASSERT_EQ(run->userCalls, c.calls);
            }
        }
    }
}

// 0x91 .. 0x93 push 1 .. 3, 0x9A pushes a word, 0x80 adds, 0x8C inverts the
// bits, 0x91 0xB0 hands the top word to fn0.
INSTANTIATE_TEST_SUITE_P(
    Cases, VmRunEdge,
    ::testing::Values(
        EdgeCase{"word store over the new top, then add",
                 0x800, 0x800, {0x91, 0x92, 0x9A, 0x12, 0x34, 0xE9, 0x07, 0xFC, 0x80, 0x91, 0xB0}, {}, {},
                 7, {{0x1235}}},  // st16s_a16 pops 0x1234 onto the 2 at 07FC: 1 + 0x1234
        EdgeCase{"word store straddling the top from below, then add",
                 0x800, 0x800, {0x91, 0x92, 0x9A, 0x12, 0x34, 0xE9, 0x07, 0xFB, 0x80, 0x91, 0xB0}, {}, {},
                 7, {{0x3403}}},  // bytes 12 34 at 07FB: the top 0x0002 becomes 0x3402
        EdgeCase{"byte store into the top's low byte, then add",
                 0x800, 0x800, {0x91, 0x92, 0x9A, 0x12, 0x34, 0xC9, 0x07, 0xFD, 0x80, 0x91, 0xB0}, {}, {},
                 7, {{0x0035}}},  // st8u_a16 at 07FD: 0x0002 becomes 0x0034
        EdgeCase{"signed byte store into the top's high byte, then add",
                 0x800, 0x800, {0x91, 0x92, 0x9A, 0xAB, 0xCD, 0xD9, 0x07, 0xFC, 0x80, 0x91, 0xB0}, {}, {},
                 7, {{0xCD03}}},  // st8s_a16 at 07FC: 0x0002 becomes 0xCD02
        EdgeCase{"word store just below sp, loaded back",
                 0x800, 0x800, {0x91, 0x9A, 0x12, 0x34, 0xE9, 0x07, 0xFA, 0xE1, 0x07, 0xFA, 0x80, 0x91, 0xB0},
                 {}, {}, 7, {{0x1235}}},
        EdgeCase{"local slot store onto the new top, then notb",
                 0x800, 0x800, {0x91, 0x92, 0x40, 0x8C, 0x91, 0xB0}, {}, {},
                 6, {{0xFFFD}}},  // poplv_0 writes the 2 at sfp - 2 = 07FE, over the 1
        EdgeCase{"argument slot store onto the new top, then notb",
                 0x800, 0x7FA, {0x91, 0x92, 0x7F, 0x8C, 0x91, 0xB0}, {}, {},
                 6, {{0xFFFD}}},  // poplv_63 writes at sfp + 4 = 07FE
        EdgeCase{"a load through the callback and a user call see the stack in memory",
                 0x800, 0x800, {0x93, 0x92, 0xE1, 0xF0, 0x00, 0x92, 0xB1}, {}, {{0xF000, 0xBEEF}},
                 5, {{0xBEEF, 2}}},
        EdgeCase{"sp wrapping through 0",
                 0x0002, 0x0002, {0x91, 0x92, 0x80, 0x91, 0xB0}, {}, {},
                 5, {{3}}},  // 1 at 0000, 2 at FFFE, the sum back at 0000
        EdgeCase{"bury, dig, pushz and popm",
                 0x800, 0x800, {0x91, 0x92, 0x93, 0x94, 0xCD, 0xC6, 0xD6, 0xF2, 0xF9, 0xFA, 0x93, 0xB2}, {}, {},
                 12, {{0, 0xFFFC, 1}}},
        // 1 2 3 -4 | bury_1: 1 2 -4 3 -4 | dig_0: 1 2 -4 -4 3 | dig_2: 1 -4 -4 3 2 |
        // pushz_3: ... 2 0 0 0 | popm_2: 1 -4 -4 3 2 0 | popm_3: 1 -4 0
        EdgeCase{"dup, pushz_8 and popm_8",
                 0x800, 0x800, {0x91, 0x92, 0xC5, 0xF7, 0xFF, 0x80, 0x80, 0x91, 0xB0}, {}, {},
                 9, {{3}}},  // 1 2 2 0*8 | popm_8: 1 2 0 | add, add: 3
        EdgeCase{"calls followed by pop discard the returned value",
                 0x800, 0x800,
                 {0x9A, 0x01, 0x80, 0x9E, 0x9D, 0xA2, 0x7B, 0x9D, 0xA3, 0x00, 0x78, 0x9D, 0xA2, 0x74, 0x91, 0xB0},
                 {0x93, 0x9B}, {}, 15, {{3}}},  // call, rcall8, rcall16 with pop; a last rcall8 keeps the 3
        EdgeCase{"division and remainder by zero fault, -32768 / -1 does not",
                 0x800, 0x800,
                 {0x93, 0x90, 0x83, 0x93, 0x90, 0x84, 0x9A, 0x80, 0x00, 0x97, 0x83, 0x9A, 0x80, 0x00, 0x97, 0x84,
                  0x80, 0x80, 0x80, 0x91, 0xB0},
                 {}, {}, 17, {{0x8002}}}));  // -1, 3, 0x8000, 0 summed: 0x8002

}  // namespace
}  // namespace zelkor::test
