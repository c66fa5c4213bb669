// zlk_run against zlk_exec on whole programs compiled with the project's
// compiler: the examples, the project templates and the benchmark's two
// programs written in the VM language. Each program is laid out as the
// simulator lays it out (the image in code memory and at the bottom of data
// memory, the stack at the top of RAM) and runs from main to its end both
// ways, zlk_run in chunks of varied length, through the callbacks, with
// direct memory, with stop maps and with stop requests from callbacks; after
// every chunk the registers, memory, user calls and callbacks must agree.
#include "RunTestHost.h"
#include "output_files.h"
#include "zlkcomp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor::test {
namespace {

using Calls = std::vector<std::vector<uint16_t>>;

struct Image {
    std::string bytes;
    uint16_t entry = 0;
    std::string error;  // empty when the compile succeeded
};

Image compileProgram(const std::string &source)
{
    Image out;
    try {
        auto c = std::make_unique<zlk_compile_s>();
        zlk_compile_text(*c, source);
        zlk_out sym, bin;
        write_output(*c, ZLK_OUT_SYM, sym);  // the symbols come with the .sym writer
        write_output(*c, ZLK_OUT_BIN, bin);
        out.bytes = bin.text;
        out.error = "no main";
        for (const symbol_s *s = c->symbols; s; s = s->next)
            if (std::string_view(s->name) == "main") {
                out.entry = s->addr;
                out.error.clear();
            }
    } catch (const std::exception &e) {
        out.error = e.what();
    }
    return out;
}

std::string readText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The benchmark's programs: a counting loop storing into an array, and the
// naive recursive Fibonacci numbers.
constexpr const char *kLoopSource = R"(
array16 trace[16];
function main() {
    local i, sum;
    for (i = 0; i < 2000; i++) {
        sum += (i * 3) & 0xFF;
        trace[i & 15] = sum;
    }
    $uf0(sum);
})";
constexpr const char *kFibSource = R"(
function fib(n);
function fib(n) {
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}
function main() { $uf0(fib(15)); })";

uint16_t loopSum()
{
    uint16_t sum = 0;
    for (unsigned i = 0; i < 2000; ++i)
        sum = uint16_t(sum + ((i * 3) & 0xFF));
    return sum;
}

struct Program {
    const char *name;
    std::string path;    // a source file, or empty for `source`
    const char *source;
    uint32_t ramSize;
    Calls calls;         // worked out by hand; empty = agreement only
};

void PrintTo(const Program &p, std::ostream *os) { *os << p.name; }

// How zlk_run is driven: direct sizes (the simulator's: the image's code
// space and its RAM, or none), a stop map, stop requests from callbacks.
enum class Map { None, EveryFifth, OneUnreached };
struct Drive {
    const char *name;
    bool direct;
    Map map;
    uint64_t stopEvery;
};
constexpr Drive kDrives[] = {
    {"callbacks", false, Map::None, 0},
    {"direct", true, Map::None, 0},
    {"direct, every fifth address marked", true, Map::EveryFifth, 0},
    {"direct, one unreached mark, map shorter than the code", true, Map::OneUnreached, 0},
    {"direct, a stop request every 11th callback", true, Map::None, 11},
    {"callbacks, every fifth address marked", false, Map::EveryFifth, 0},
};

class VmRunPrograms : public ::testing::TestWithParam<Program> {};

TEST_P(VmRunPrograms, RunMatchesSteppingToTheEnd)
{
    const Program &p = GetParam();
    std::string source = p.path.empty() ? std::string(p.source) : readText(p.path);
    ASSERT_FALSE(source.empty()) << "cannot read " << p.path;
    Image image = compileProgram(source);
    ASSERT_EQ(image.error, "");
    ASSERT_LT(image.bytes.size(), p.ramSize * 4u);

    std::vector<uint8_t> map(std::max<size_t>(image.bytes.size(), 64));
    auto ref = std::make_unique<LogHost>();
    auto run = std::make_unique<LogHost>();
    for (const Drive &d : kDrives) {
        SCOPED_TRACE(d.name);
        for (LogHost *h : {ref.get(), run.get()}) {
            h->code.fill(0);
            h->data.fill(0);
            std::copy(image.bytes.begin(), image.bytes.end(), h->code.begin());
            for (uint32_t a = 0; a < p.ramSize && a < image.bytes.size(); ++a)
                h->data[a] = uint8_t(image.bytes[a]);
            h->vm.ip = 0xFFFF;
            h->vm.sp = h->vm.sfp = uint16_t(p.ramSize);
            h->vm.fault = 0;
            h->vm.stop_request = 0;
            zlk_host_call(&h->vm, image.entry);
            h->events.clear();
            h->userCalls.clear();
            h->callbacks = 0;
        }
        run->stopEvery = d.stopEvery;
        // The code size as the simulator's program memory: a power of two
        // past the image, so the top of the code space is not direct.
        uint32_t codeSize = 256;
        while (codeSize < image.bytes.size() + 4)
            codeSize *= 2;
        run->useDirect(d.direct ? codeSize : 0, d.direct ? p.ramSize : 0);
        std::fill(map.begin(), map.end(), 0);
        run->vm.stop_map = nullptr;
        run->vm.stop_map_size = 0;
        if (d.map == Map::EveryFifth) {
            for (size_t a = 0; a < map.size(); a += 5)
                map[a] = 1;
            run->vm.stop_map = map.data();
            run->vm.stop_map_size = uint32_t(map.size());
        } else if (d.map == Map::OneUnreached) {
            map.back() = 1;  // past the last instruction: never reached
            run->vm.stop_map = map.data();
            run->vm.stop_map_size = uint32_t(map.size() / 2 + 1);
            map[run->vm.stop_map_size - 1] = map.back();
        }

        std::mt19937 rng(20261216);
        std::uniform_int_distribution<uint32_t> chunk(1, 400);
        uint64_t total = 0;
        while (run->vm.ip != 0xFFFF) {
            ASSERT_LT(total, 2'000'000u) << "the program does not end";
            uint32_t ran = zlk_run(&run->vm, chunk(rng));
            expectSame(*ref, *run, ran);
            if (::testing::Test::HasFatalFailure())
                return;
            ASSERT_EQ(ref->vm.fault, 0u);
            run->vm.stop_request = 0;
            total += ran;
        }
        ASSERT_FALSE(run->userCalls.empty());
        if (!p.calls.empty()) {
            EXPECT_EQ(run->userCalls, p.calls);
        }
    }
}

Calls primesCalls()
{
    Calls calls;
    for (uint16_t prime : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59})
        calls.push_back({prime});
    // 17 primes; the checksum of "Zelkor" as sum * 31 + byte, 16 bits
    calls.push_back({17, 0x256D});
    return calls;
}

// CRC-16, polynomial 0x1021, start 0xFFFF, most significant bit first.
uint16_t crc16(std::string_view text)
{
    uint16_t crc = 0xFFFF;
    for (unsigned char ch : text) {
        crc = uint16_t(crc ^ ch << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

// check(index, result) for each case of the template's main, then finish(11).
Calls selftestCalls()
{
    return {{0, 0},     {1, 1}, {2, 3}, {3, 4},      {4, 31},
            {5, 181},   {6, 6}, {7, 1}, {8, 7},      {9, 0x29B1 /* the CRC's check value */},
            {10, crc16("Zelkor")}, {11}};
}

INSTANTIATE_TEST_SUITE_P(
    Programs, VmRunPrograms,
    ::testing::Values(
        Program{"benchmark_loop", "", kLoopSource, 4096, {{loopSum()}}},
        Program{"benchmark_fib", "", kFibSource, 4096, {{610}}},
        Program{"example_primes", ZLK_EXAMPLES_DIR "/primes.zlk", nullptr, 4096, primesCalls()},
        Program{"example_blinky", ZLK_VM_PROGRAMS_DIR "/examples_blinky.zlk", nullptr, 512, {}},
        Program{"template_hardware", ZLK_VM_PROGRAMS_DIR "/temp_hardware.zlk", nullptr, 4096, {}},
        Program{"template_minimal", ZLK_VM_PROGRAMS_DIR "/temp_minimal.zlk", nullptr, 4096, {{6, 7}}},
        Program{"template_selftest", ZLK_VM_PROGRAMS_DIR "/temp_selftest.zlk", nullptr, 4096, selftestCalls()}),
    [](const ::testing::TestParamInfo<Program> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelkor::test
