// Core throughput with a flat-memory host: VM instructions per second on a
// loop-heavy and a call-heavy program, stepped by zlk_exec or run by zlk_run
// (direct memory with and without a stop map, or every access through the
// callbacks). Each program hands its result to fn0 and the benchmark fails
// when it differs from the value worked out here, so a mis-assembled program
// cannot measure stray code unnoticed. "insn/iter" is the instruction count
// of one run of the program, for turning a profiler's counts into a cost per
// instruction.
#include "zlk_vm.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <initializer_list>

namespace {

struct FlatHost {
    std::array<uint8_t, 65536> code{}, data{};
    zlk_vm_s vm{};

    static uint16_t read(uint16_t a, int kind, void *ctx)
    {
        auto *h = static_cast<FlatHost *>(ctx);
        const uint8_t *m = (kind & 2) ? h->code.data() : h->data.data();
        return (kind & 1) ? uint16_t(m[a] << 8 | m[uint16_t(a + 1)]) : m[a];
    }
    static void write(uint16_t a, uint16_t v, int kind, void *ctx)
    {
        auto *h = static_cast<FlatHost *>(ctx);
        if (kind & 1) {
            h->data[a] = uint8_t(v >> 8);
            h->data[uint16_t(a + 1)] = uint8_t(v);
        } else {
            h->data[a] = uint8_t(v);
        }
    }
    uint16_t result = 0;
    int calls = 0;

    static uint16_t user(uint8_t fn, uint8_t argc, uint16_t *args, void *ctx)
    {
        auto *h = static_cast<FlatHost *>(ctx);
        if (fn == 0 && argc == 1) {
            h->result = args[0];
            ++h->calls;
        }
        return 0;
    }

    explicit FlatHost(std::initializer_list<uint8_t> program)
    {
        uint16_t at = 0;
        for (uint8_t b : program)
            code[at++] = b;
        vm.user_ctx = this;
        vm.mem_read = read;
        vm.mem_write = write;
        vm.call_user = user;
    }
    void start()
    {
        vm.ip = 0xFFFF;
        vm.sp = vm.sfp = 0x8000;
        zlk_host_call(&vm, 0);
    }
};

void countInstructions(benchmark::State &state, uint64_t executed)
{
    state.counters["insn/s"] = benchmark::Counter(double(executed), benchmark::Counter::kIsRate);
    state.counters["insn/iter"] = benchmark::Counter(double(executed), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(int64_t(executed));
}

void runProgram(benchmark::State &state, FlatHost &host, uint16_t expected)
{
    uint64_t executed = 0;
    for (auto _ : state) {
        host.calls = 0;
        host.start();
        while (host.vm.ip != 0xFFFF) {
            zlk_exec(&host.vm);
            ++executed;
        }
        if (host.calls != 1 || host.result != expected || host.vm.fault != 0) {
            state.SkipWithError("the program computed a wrong result");
            return;
        }
    }
    countInstructions(state, executed);
}

// The same through zlk_run: whole program in one call, memory either all
// direct or all through the callbacks. The stop map, when given, marks one
// address the program never reaches: every instruction is tested against it.
void runProgramWithRun(benchmark::State &state, FlatHost &host, uint16_t expected, bool direct,
                       const uint8_t *stopMap = nullptr)
{
    host.vm.code_direct = direct ? host.code.data() : nullptr;
    host.vm.code_direct_size = direct ? 0x10000 : 0;
    host.vm.data_direct = direct ? host.data.data() : nullptr;
    host.vm.data_direct_size = direct ? 0x10000 : 0;
    host.vm.stop_map = stopMap;
    host.vm.stop_map_size = stopMap ? 0x10000 : 0;
    uint64_t executed = 0;
    for (auto _ : state) {
        host.calls = 0;
        host.start();
        executed += zlk_run(&host.vm, UINT32_MAX);
        if (host.vm.ip != 0xFFFF || host.calls != 1 || host.result != expected || host.vm.fault != 0) {
            state.SkipWithError("the program computed a wrong result");
            return;
        }
    }
    countInstructions(state, executed);
}

// How a benchmark drives the program: zlk_exec per step, zlk_run with direct
// memory (with and without a stop map), zlk_run through the callbacks.
enum Drive { kExec, kRunDirect, kRunDirectStopMap, kRunCallbacks };

void drive(benchmark::State &state, FlatHost &host, uint16_t expected, Drive how)
{
    static std::array<uint8_t, 0x10000> stopMap = [] {
        std::array<uint8_t, 0x10000> map{};
        map[0xFFF0] = 1;  // far beyond both programs
        return map;
    }();
    switch (how) {
    case kExec:
        runProgram(state, host, expected);
        break;
    case kRunDirect:
        runProgramWithRun(state, host, expected, true);
        break;
    case kRunDirectStopMap:
        runProgramWithRun(state, host, expected, true, stopMap.data());
        break;
    case kRunCallbacks:
        runProgramWithRun(state, host, expected, false);
        break;
    }
}

// for (i = 0; i < 10000; i++) sum += i * 3 & 0xFF; global array store each round
void BM_LoopHeavy(benchmark::State &state, Drive how)
{
    FlatHost host{
        0xF1,                    // 00 pushz_2            i, sum
        0x00, 0x93, 0x82,        // 01 pushlv_0 pushi_p3 mul
        0x98, 0xFF, 0x87,        // 04 push8u 255 andb
        0x01, 0x80, 0x41,        // 07 pushlv_1 add poplv_1
        0x01, 0x00,              // 0A pushlv_1 pushlv_0
        0xEC, 0x10, 0x00,        // 0C st16s_ap16 0x1000  (array[i] = sum, wraps harmlessly)
        0x00, 0x91, 0x80,        // 0F pushlv_0 pushi_p1 add
        0xC5, 0x40,              // 12 bury_0 poplv_0
        0x9A, 0x27, 0x10,        // 14 push16s 10000
        0xA8,                    // 17 cl
        0xA4, 0xE9,              // 18 rjif8 -23 -> 0x01
        0x01, 0x91, 0xB0, 0x9B,  // 1A pushlv_1 pushi_p1 fn0 retw   fn0(sum)
    };
    uint16_t sum = 0;
    for (unsigned i = 0; i < 10000; ++i)
        sum = uint16_t(sum + ((i * 3) & 0xFF));
    drive(state, host, sum, how);
}
BENCHMARK_CAPTURE(BM_LoopHeavy, exec, kExec);
BENCHMARK_CAPTURE(BM_LoopHeavy, run_direct, kRunDirect);
BENCHMARK_CAPTURE(BM_LoopHeavy, run_direct_stop_map, kRunDirectStopMap);
BENCHMARK_CAPTURE(BM_LoopHeavy, run_callbacks, kRunCallbacks);

// fib(18) by naive recursion: calls, frame-slot reads, returns.
void BM_CallHeavy(benchmark::State &state, Drive how)
{
    // Branch offsets count from the branch's own opcode byte.
    FlatHost host{
        0x98, 0x12,              // 00 push8u 18
        0xA2, 0x06,              // 02 rcall8 +6 -> fib at 0x08
        0xF8,                    // 04 popm_1
        0x91, 0xB0, 0x9B,        // 05 pushi_p1 fn0 retw           fn0(fib(18))
        0x3F, 0x92, 0xA8,        // 08 fib: pushlv_63 pushi_p2 cl
        0xA6, 0x04,              // 0B rjnif8 +4 -> 0x0F
        0x3F, 0x9B,              // 0D pushlv_63 retw              n < 2: n
        0x3F, 0x91, 0x81,        // 0F pushlv_63 pushi_p1 sub
        0xA2, 0xF6,              // 12 rcall8 -10 -> 0x08          fib(n - 1)
        0xF8,                    // 14 popm_1
        0x3F, 0x92, 0x81,        // 15 pushlv_63 pushi_p2 sub
        0xA2, 0xF0,              // 18 rcall8 -16 -> 0x08          fib(n - 2)
        0xF8,                    // 1A popm_1
        0x80, 0x9B,              // 1B add retw
    };
    drive(state, host, 2584, how);  // fib(18)
}
BENCHMARK_CAPTURE(BM_CallHeavy, exec, kExec);
BENCHMARK_CAPTURE(BM_CallHeavy, run_direct, kRunDirect);
BENCHMARK_CAPTURE(BM_CallHeavy, run_direct_stop_map, kRunDirectStopMap);
BENCHMARK_CAPTURE(BM_CallHeavy, run_callbacks, kRunCallbacks);

}  // namespace
