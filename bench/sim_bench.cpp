// The simulator: one tick at RAM size 65535 with the stack model refreshed,
// and user-function calls through the script bridge (a 500-line script with
// all built-ins and the standard library, then called).
#include "Assembler.h"
#include "OpcodeTable.h"
#include "SimController.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace zelkor;
using namespace zelkor::sim;

class FlagTimer : public RunTimer {
public:
    void start() override { on_ = true; }
    void stop() override { on_ = false; }
    bool running() const override { return on_; }

private:
    bool on_ = false;
};

struct Rig {
    OpcodeTable opcodes;
    AsmState asmState;
    FlagTimer timer;
    ClosedDialogs dialogs;
    ClosedSerial serial;
    SystemScriptClock clock;
    BuiltinState builtins;
    SimController sim{asmState, timer, dialogs, serial, clock, builtins};
};

// An endless loop that pushes and pops a word, so every tick writes memory.
void BM_TickAtFullRam(benchmark::State &state)
{
    Rig rig;
    rig.asmState.target.ramSize = 65535;
    rig.asmState.target.pgmSize = 1024;
    assembleAndReport(rig.opcodes, "$symbol main\npush16s 0x1234\npop\nrjmp8 -4\n", rig.asmState);
    rig.sim.SimClearIter();
    for (auto _ : state) {
        rig.sim.SimTick();
        benchmark::DoNotOptimize(rig.sim.lastStackUpdate.rows.data());
    }
    if (rig.sim.simError() != 0 || rig.sim.finished())
        state.SkipWithError("the loop did not keep running");
    state.counters["ram_rows"] = double(rig.sim.stack().rowCount());
}
BENCHMARK(BM_TickAtFullRam)->Unit(benchmark::kMicrosecond);

std::string script500()
{
    std::string s = "function3(a, b) { SetGlobal(0, a + b); return a * b + GetGlobal(0); }\n";
    int lines = 1;
    for (int f = 0; lines < 500; ++f) {
        s += "helper" + std::to_string(f) + "(a, b) {\n";
        s += "    total = 0;\n";
        s += "    for (i = 0; i < 10; i++) { total += i * a; if (total > 1000) break; }\n";
        s += "    text = \"value: \" + to_string(total) + to_string_hex(total, 4);\n";
        s += "    m = { \"x\": a, \"y\": [1, 2, 3], \"z\": @(q) { return q + 1; } };\n";
        s += "    switch (b) { case 1: total++; break; default: total--; }\n";
        s += "    return m.z(total) % 65536;\n";
        s += "}\n";
        lines += 8;
    }
    return s;
}

void BM_BridgeUserCall(benchmark::State &state)
{
    Rig rig;
    auto path = std::filesystem::temp_directory_path() / "zlk_sim_bench.esc";
    std::ofstream(path) << script500();
    rig.sim.bridge().SetScriptPath(path.string());
    const uint16_t args[2] = {6, 7};
    uint16_t result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = rig.sim.bridge().UserCallDispatcher(3, 2, args));
    if (result != 6 * 7 + (6 + 7))  // a * b + the sum it stored in slot 0
        state.SkipWithError("the script computed a wrong result");
}
BENCHMARK(BM_BridgeUserCall)->Unit(benchmark::kMicrosecond);

// The bridge's own cost per user call while the script stays the same: the
// file read and compared, the log lines, a fresh context over the kept
// globals and a function0 that only returns. The 500 lines have the shape of
// the interpreter benchmark's script.
std::string trivialCallScript()
{
    std::string s;
    int lines = 0;
    for (int f = 0; lines < 498; ++f) {
        s += "helper" + std::to_string(f) + "(a, b) {\n";
        s += "    local = a * 3 + b; total = 0;\n";
        s += "    for (i = 0; i < 10; i++) { total += i * local; if (total > 1000) break; }\n";
        s += "    text = \"value: \" + to_string(total);\n";
        s += "    m = { \"x\": a, \"y\": [1, 2, 3], \"z\": @(q) { return q + 1; } };\n";
        s += "    switch (a) { case 1: total++; break; default: total--; }\n";
        s += "    return m.z(total) % 65536;\n";
        s += "}\n";
        lines += 8;
    }
    return s + "function0() {\n    return 7;\n}\n";
}

void BM_BridgeTrivialCall(benchmark::State &state)
{
    Rig rig;
    auto path = std::filesystem::temp_directory_path() / "zlk_sim_bench_trivial.esc";
    std::ofstream(path) << trivialCallScript();
    rig.sim.bridge().SetScriptPath(path.string());
    uint16_t result = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(result = rig.sim.bridge().UserCallDispatcher(0, 0, nullptr));
    if (result != 7)
        state.SkipWithError("the script computed a wrong result");
}
BENCHMARK(BM_BridgeTrivialCall)->Unit(benchmark::kMicrosecond);

}  // namespace
