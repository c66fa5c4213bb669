// zlk_run against zlk_exec: two flat-memory hosts run the same image, one by
// zlk_run, one stepped by zlk_exec, and must end with the same registers,
// memory, faults and user calls, having made the same callbacks (seeing the
// same registers and the same stack words in memory) except for the accesses
// the direct arrays answer.
#pragma once

#include "zlk_vm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace zelkor::test {

enum class RunEv { Read, Write, User };

struct RunEvent {
    RunEv what;
    uint16_t addr; // for User: the function number
    int kind;      // for User: the argument count
    uint16_t value;
    uint16_t ip, sp, sfp;           // registers seen by the callback
    std::array<uint16_t, 3> stack;  // words at sp, sp + 2, sp + 4 in the host's memory then
    bool operator==(const RunEvent &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const RunEvent &e)
{
    static const char *names[] = {"R", "W", "U"};
    return os << names[int(e.what)] << std::hex << "(addr=" << e.addr << " kind=" << e.kind
              << " value=" << e.value << " ip=" << e.ip << " sp=" << e.sp << " sfp=" << e.sfp
              << " stack=" << e.stack[0] << "," << e.stack[1] << "," << e.stack[2] << std::dec << ")";
}

// Flat 64 KiB code and data behind logging callbacks. User answers depend only
// on the call's number, so two hosts answer alike. With stopEvery = k, every
// k-th callback sets stop_request; stopAsked is the run's count of completed
// instructions (run_done) when it was first set.
struct LogHost {
    std::array<uint8_t, 65536> code{}, data{};
    zlk_vm_s vm{};
    std::vector<RunEvent> events;
    std::vector<std::vector<uint16_t>> userCalls;
    uint64_t callbacks = 0, stopEvery = 0;
    uint32_t stopAsked = 0;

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
    uint16_t word(uint16_t at) const { return uint16_t(data[at] << 8 | data[uint16_t(at + 1)]); }
    void log(RunEv what, uint16_t addr, int kind, uint16_t value)
    {
        std::array<uint16_t, 3> stack{word(vm.sp), word(uint16_t(vm.sp + 2)), word(uint16_t(vm.sp + 4))};
        events.push_back({what, addr, kind, value, vm.ip, vm.sp, vm.sfp, stack});
        if (stopEvery != 0 && ++callbacks % stopEvery == 0) {
            if (vm.stop_request == 0)
                stopAsked = vm.run_done;
            vm.stop_request = 1;
        }
    }
    static uint16_t read(uint16_t a, int kind, void *ctx)
    {
        auto *h = static_cast<LogHost *>(ctx);
        const auto &m = (kind & 2) ? h->code : h->data;
        uint16_t v = (kind & 1) ? uint16_t(m[a] << 8 | m[uint16_t(a + 1)]) : m[a];
        if (!(kind & 1))
            v |= 0xA500;  // junk above the byte: the core must mask where zlk_exec does
        h->log(RunEv::Read, a, kind, v);
        return v;
    }
    static void write(uint16_t a, uint16_t v, int kind, void *ctx)
    {
        auto *h = static_cast<LogHost *>(ctx);
        h->log(RunEv::Write, a, kind, v);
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
        h->log(RunEv::User, fn, argc, answer);
        return answer;
    }
};

inline bool runEnds(const zlk_vm_s &vm)
{
    return vm.ip == 0xFFFF || vm.fault != 0 || vm.stop_request != 0;
}

// The access an event stands for lies inside the direct sizes (a size above
// 64 KiB counting as 64 KiB).
inline bool isDirect(const RunEvent &e, const zlk_vm_s &vm)
{
    if (e.what == RunEv::User)
        return false;
    uint32_t size = std::min<uint32_t>((e.kind & 2) ? vm.code_direct_size : vm.data_direct_size, 0x10000);
    return uint32_t(e.addr) + uint32_t(e.kind & 1) < size;
}

inline std::vector<RunEvent> withoutDirect(const std::vector<RunEvent> &events, const zlk_vm_s &vm)
{
    std::vector<RunEvent> out;
    for (const RunEvent &e : events)
        if (!isDirect(e, vm))
            out.push_back(e);
    return out;
}

// Steps `ref` as many times as `run` reported, checking that no end condition
// held before the last of them (a stop request from `run`'s callbacks ends it
// right after the instruction that made it), then compares everything.
inline void expectSame(LogHost &ref, LogHost &run, uint32_t ran)
{
    if (run.vm.stop_request != 0) {
        ASSERT_EQ(ran, run.stopAsked + 1) << "the run went on after the instruction that asked it to stop";
    }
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

}  // namespace zelkor::test
