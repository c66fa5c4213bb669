// zlk_run against zlk_exec: the same image run both ways must leave the same
// registers, memory, faults and user calls, and make the same callbacks (seeing
// the same registers) except for the accesses its direct arrays answer.
// Linked against each build of the core: C, C++ and the portable switch.
#include "zlk_vm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

namespace {

enum class Ev { Read, Write, User };

struct Event {
    Ev what;
    uint16_t addr; // for User: the function number
    int kind;      // for User: the argument count
    uint16_t value;
    uint16_t ip, sp, sfp; // registers seen by the callback
    bool operator==(const Event &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Event &e)
{
    static const char *names[] = {"R", "W", "U"};
    return os << names[int(e.what)] << std::hex << "(addr=" << e.addr << " kind=" << e.kind
              << " value=" << e.value << " ip=" << e.ip << " sp=" << e.sp << " sfp=" << e.sfp
              << std::dec << ")";
}

// Flat 64 KiB code and data behind logging callbacks. User answers depend only
// on the call's number, so two hosts answer alike. With stopEvery = k, every
// k-th callback sets stop_request.
struct LogHost {
    std::array<uint8_t, 65536> code{}, data{};
    zlk_vm_s vm{};
    std::vector<Event> events;
    std::vector<std::vector<uint16_t>> userCalls;
    uint64_t callbacks = 0, stopEvery = 0;

    LogHost()
    {
        vm.user_ctx = this;
        vm.mem_read = read;
        vm.mem_write = write;
        vm.call_user = user;
    }
    LogHost(const LogHost &) = delete;

    void useDirect(uint32_t codeSize, uint32_t dataSize)
    {
        vm.code_direct = code.data();
        vm.code_direct_size = codeSize;
        vm.data_direct = data.data();
        vm.data_direct_size = dataSize;
    }
    void setCode(uint16_t at, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            code[at++] = b;
    }
    void setWord(uint16_t at, uint16_t v)
    {
        data[at] = uint8_t(v >> 8);
        data[uint16_t(at + 1)] = uint8_t(v);
    }
    void log(Ev what, uint16_t addr, int kind, uint16_t value)
    {
        events.push_back({what, addr, kind, value, vm.ip, vm.sp, vm.sfp});
        if (stopEvery != 0 && ++callbacks % stopEvery == 0)
            vm.stop_request = 1;
    }
    static uint16_t read(uint16_t a, int kind, void *ctx)
    {
        auto *h = static_cast<LogHost *>(ctx);
        const auto &m = (kind & 2) ? h->code : h->data;
        uint16_t v = (kind & 1) ? uint16_t(m[a] << 8 | m[uint16_t(a + 1)]) : m[a];
        if (!(kind & 1))
            v |= 0xA500;  // junk above the byte: the core must mask where zlk_exec does
        h->log(Ev::Read, a, kind, v);
        return v;
    }
    static void write(uint16_t a, uint16_t v, int kind, void *ctx)
    {
        auto *h = static_cast<LogHost *>(ctx);
        h->log(Ev::Write, a, kind, v);
        if (kind & 1)
            h->setWord(a, v);
        else
            h->data[a] = uint8_t(v);
    }
    static uint16_t user(uint8_t fn, uint8_t argc, uint16_t *args, void *ctx)
    {
        auto *h = static_cast<LogHost *>(ctx);
        h->userCalls.emplace_back(args, args + argc);
        uint16_t answer = uint16_t(h->userCalls.size() * 40503u + fn);
        h->log(Ev::User, fn, argc, answer);
        return answer;
    }
};

bool runEnds(const zlk_vm_s &vm)
{
    return vm.ip == 0xFFFF || vm.fault != 0 || vm.stop_request != 0;
}

// The access an event stands for lies inside the direct sizes.
bool isDirect(const Event &e, const zlk_vm_s &vm)
{
    if (e.what == Ev::User)
        return false;
    uint32_t size = (e.kind & 2) ? vm.code_direct_size : vm.data_direct_size;
    return uint32_t(e.addr) + uint32_t(e.kind & 1) < size;
}

std::vector<Event> withoutDirect(const std::vector<Event> &events, const zlk_vm_s &vm)
{
    std::vector<Event> out;
    for (const Event &e : events)
        if (!isDirect(e, vm))
            out.push_back(e);
    return out;
}

// Steps `ref` as many times as `run` reported, checking that no end condition
// held before the last of them, then compares everything.
void expectSame(LogHost &ref, LogHost &run, uint32_t ran)
{
    const uint8_t *map = run.vm.stop_map;
    for (uint32_t i = 0; i < ran; ++i) {
        ASSERT_FALSE(runEnds(ref.vm)) << "zlk_run went past an end condition at step " << i;
        if (i > 0 && ref.vm.ip < run.vm.stop_map_size) {
            ASSERT_EQ(map[ref.vm.ip], 0) << "zlk_run went past a marked address at step " << i;
        }
        zlk_exec(&ref.vm);
    }
    ASSERT_EQ(run.vm.ip, ref.vm.ip);
    ASSERT_EQ(run.vm.sp, ref.vm.sp);
    ASSERT_EQ(run.vm.sfp, ref.vm.sfp);
    ASSERT_EQ(run.vm.fault, ref.vm.fault);
    ASSERT_EQ(run.userCalls, ref.userCalls);
    ASSERT_EQ(run.events, withoutDirect(ref.events, run.vm));
    ASSERT_TRUE(run.data == ref.data) << "data memory differs";
    ref.events.clear();
    run.events.clear();
}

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

}  // namespace
