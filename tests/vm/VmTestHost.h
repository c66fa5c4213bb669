// A flat-memory host for core tests: 64 KiB code and data, a log of every
// callback with the ip seen at that moment, and scripted user-function answers.
#pragma once

#include "zlk_vm.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

namespace zelkor::test {

enum class Ev { Read, Write, User };

struct Event {
    Ev what;
    uint16_t addr;  // for User: the function number
    int kind;       // for User: the argument count
    uint16_t value; // read answer, written value, or user answer
    uint16_t ip;    // vm.ip during the callback
    bool operator==(const Event &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Event &e)
{
    static const char *names[] = {"R", "W", "U"};
    return os << names[int(e.what)] << "(addr=" << std::hex << e.addr << " kind=" << e.kind
              << " value=" << e.value << " ip=" << e.ip << std::dec << ")";
}

class VmTestHost {
public:
    static constexpr uint16_t kStackTop = 0x1000;

    std::array<uint8_t, 65536> code{};
    std::array<uint8_t, 65536> data{};
    std::vector<Event> events;
    std::vector<std::vector<uint16_t>> userCalls;
    uint16_t userAnswer = 0x5A5A;
    zlk_vm_s vm{};

    VmTestHost()
    {
        vm.user_ctx = this;
        vm.mem_read = &read;
        vm.mem_write = &write;
        vm.call_user = &user;
        vm.sp = vm.sfp = kStackTop;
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

    // Pushes words without going through the core or the log; bottom first.
    void pushAll(std::initializer_list<uint16_t> words)
    {
        for (uint16_t w : words) {
            vm.sp = uint16_t(vm.sp - 2);
            setWord(vm.sp, w);
        }
    }
    // Words between sp and the stack top, bottom first.
    std::vector<uint16_t> stack() const
    {
        std::vector<uint16_t> out;
        for (uint32_t a = kStackTop; a > vm.sp;) {
            a -= 2;
            out.push_back(word(uint16_t(a)));
        }
        return out;
    }
    void step(int n = 1)
    {
        while (n-- > 0)
            zlk_exec(&vm);
    }

private:
    static uint16_t read(uint16_t addr, int kind, void *ctx)
    {
        auto *h = static_cast<VmTestHost *>(ctx);
        const auto &mem = (kind & 2) ? h->code : h->data;
        uint16_t v = (kind & 1) ? uint16_t(mem[addr] << 8 | mem[uint16_t(addr + 1)]) : mem[addr];
        h->events.push_back({Ev::Read, addr, kind, v, h->vm.ip});
        return v;
    }
    static void write(uint16_t addr, uint16_t value, int kind, void *ctx)
    {
        auto *h = static_cast<VmTestHost *>(ctx);
        h->events.push_back({Ev::Write, addr, kind, value, h->vm.ip});
        if (kind & 1)
            h->setWord(addr, value);
        else
            h->data[addr] = uint8_t(value);
    }
    static uint16_t user(uint8_t fn, uint8_t argc, uint16_t *args, void *ctx)
    {
        auto *h = static_cast<VmTestHost *>(ctx);
        h->userCalls.emplace_back(args, args + argc);
        h->events.push_back({Ev::User, fn, argc, h->userAnswer, h->vm.ip});
        return h->userAnswer;
    }
};

}  // namespace zelkor::test
