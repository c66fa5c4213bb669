// Compiling source text in-process, and running the image in the core.
#pragma once

#include "SimMemory.h"
#include "output_files.h"
#include "zlk_vm.h"
#include "zlkcomp.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor::test {

struct Compiled {
    std::unique_ptr<zlk_compile_s> c = std::make_unique<zlk_compile_s>();
    std::string bin, sym, hdr;
};

// Parses, lays out and writes .sym, .bin and .hdr in memory (LF line ends).
inline Compiled compileText(std::string_view source)
{
    Compiled out;
    zlk_compile_text(*out.c, source);
    zlk_out sym, bin, hdr;
    write_output(*out.c, ZLK_OUT_SYM, sym);
    write_output(*out.c, ZLK_OUT_BIN, bin);
    write_output(*out.c, ZLK_OUT_HDR, hdr);
    out.sym = sym.text;
    out.bin = bin.text;
    out.hdr = hdr.text;
    return out;
}

// "F0 9A 00 06" -> the bytes.
inline std::string hexBytes(std::string_view hex)
{
    std::string out;
    unsigned value = 0, digits = 0;
    for (char ch : hex) {
        if (ch == ' ')
            continue;
        value = value * 16 + unsigned(ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10);
        if (++digits == 2) {
            out += char(value);
            value = digits = 0;
        }
    }
    return out;
}

inline std::string toHex(const std::string &bytes)
{
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
        out += buf;
    }
    return out;
}

// Runs an image from its `main` in the core until it returns; every user
// function call is recorded as {fn, args...} and answered with `answer`.
struct Execution {
    std::vector<std::vector<uint16_t>> calls;
    unsigned error = 0;  // simulator error code, 0 = none
    bool finished = false;
};

inline Execution runImage(const Compiled &prog, uint32_t ramSize = 4096, uint64_t maxSteps = 10'000'000,
                          uint16_t answer = 0)
{
    struct Host {
        zelkor::sim::SimMemory mem;
        Execution exec;
        uint16_t answer;
    };
    auto host = std::make_unique<Host>();
    host->answer = answer;
    host->mem.pgmSize = 65536;
    host->mem.ramSize = ramSize;
    host->mem.load({reinterpret_cast<const uint8_t *>(prog.bin.data()), prog.bin.size()});
    uint16_t entry = 0;
    for (const symbol_s *s = prog.c->symbols; s; s = s->next)
        if (std::string_view(s->name) == "main")
            entry = s->addr;

    static Host *current;  // the core's user callback has no context beyond the memory's
    current = host.get();
    zlk_vm_s vm{};
    host->mem.attach(vm);
    vm.call_user = [](uint8_t fn, uint8_t argc, uint16_t *args, void *) -> uint16_t {
        std::vector<uint16_t> call{fn};
        call.insert(call.end(), args, args + argc);
        current->exec.calls.push_back(call);
        return current->answer;
    };
    vm.ip = 0xFFFF;
    vm.sp = vm.sfp = uint16_t(ramSize);
    zlk_host_call(&vm, entry);
    for (uint64_t i = 0; i < maxSteps && vm.ip != 0xFFFF && !host->mem.simError && !vm.fault; ++i)
        zlk_exec(&vm);
    host->exec.error = host->mem.simError | (vm.fault ? zelkor::sim::SIM_ERR_DIV_ZERO : 0);
    host->exec.finished = vm.ip == 0xFFFF;
    return host->exec;
}

}  // namespace zelkor::test
