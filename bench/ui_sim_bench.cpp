// The simulation window at RAM size 65535: what one run-timer tick costs
// with the window shown (the step, the refresh of fields and stack table,
// and the repaint the event loop then does), and how fast the window runs a
// program at full speed while it keeps the view up to date. Runs on the
// offscreen platform.
#include "Assembler.h"
#include "OpcodeTable.h"
#include "SimController.h"
#include "SimWindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace zelkor;
using namespace zelkor::ui;

QApplication &application()
{
    static int argc = 1;
    static char name[] = "zlk_ui_sim_bench";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct Rig {
    OpcodeTable opcodes;
    AsmState asmState;
    QtRunTimer timer;
    sim::ClosedDialogs dialogs;
    sim::ClosedSerial serial;
    sim::SystemScriptClock clock;
    sim::BuiltinState builtins;
    sim::SimController sim{asmState, timer, dialogs, serial, clock, builtins};
    SimWindow window{sim};

    Rig()
    {
        timer.setTick([this] { sim.SimTimerTick(); });
        asmState.target.ramSize = 65535;
        asmState.target.pgmSize = 1024;
        // An endless loop that pushes and pops a word: every tick writes
        // memory or moves sp, so rows change at every step.
        assembleAndReport(opcodes, "$symbol main\npush16s 0x1234\npop\nrjmp8 -4\n", asmState);
        sim.SimClearIter();
        window.show();
        QCoreApplication::processEvents();
    }
};

// The tick and the repaint it causes.
void BM_SimWindowTick(benchmark::State &state)
{
    application();
    Rig rig;
    for (auto _ : state) {
        rig.timer.fire();
        QCoreApplication::processEvents();
    }
    state.counters["ram_rows"] = double(rig.sim.stack().rowCount());
    if (rig.sim.simError() != 0)
        state.SkipWithError("the loop faulted");
}
BENCHMARK(BM_SimWindowTick)->Unit(benchmark::kMicrosecond);

// The tick alone: the controller's step and the window's update of its
// widgets and model, without painting.
void BM_SimWindowTickNoPaint(benchmark::State &state)
{
    application();
    Rig rig;
    for (auto _ : state)
        rig.timer.fire();
    QCoreApplication::processEvents();
    if (rig.sim.simError() != 0)
        state.SkipWithError("the loop faulted");
}
BENCHMARK(BM_SimWindowTickNoPaint)->Unit(benchmark::kMicrosecond);


// A counting loop with a 32-bit count in data memory: the low word at 0x40
// goes up by one in 6 instructions; when it wraps to 0 the high word at 0x42
// goes up in 5 more. So the instructions run are 6 * count + 5 * high.
const char *const kCountingLoop = "$symbol main\n"
                                  "ld16s_a8 0x40\npushi_p1\nadd\nbury_0\nst16s_a8 0x40\nrjif8 -7\n"
                                  "ld16s_a8 0x42\npushi_p1\nadd\nst16s_a8 0x42\nrjmp8 -15\n";

struct FullSpeedRig {
    OpcodeTable opcodes;
    AsmState asmState;
    QtRunTimer timer;
    sim::ClosedDialogs dialogs;
    sim::ClosedSerial serial;
    sim::SystemScriptClock clock;
    sim::BuiltinState builtins;
    sim::SimController sim{asmState, timer, dialogs, serial, clock, builtins};
    SimWindow window{sim};
    std::string status;
    uint64_t slices = 0;

    FullSpeedRig()
    {
        timer.setTick([this] {
            ++slices;
            sim.SimTimerTick();
        });
        timer.setIntervalSource([this] { return sim.tickIntervalMs(); });
        asmState.target.ramSize = 65535;
        status = assembleAndReport(opcodes, kCountingLoop, asmState);
        sim.SimClearIter();
        sim.setSpeed(sim::SimSpeed::FullSpeed);
        window.show();
        QCoreApplication::processEvents();
    }
    uint16_t word(uint16_t at) const { return uint16_t(sim.mem.dataMem[at] << 8 | sim.mem.dataMem[at + 1]); }
    uint64_t instructions() const
    {
        const uint64_t high = word(0x42);
        return 6 * (high << 16 | word(0x40)) + 5 * high;
    }
};

// The window's own event loop at full speed: each pass runs the zero-interval
// run timer's slice, then the refresh it caused is painted. Reports the
// instructions and the view refreshes (slices) per second of real time.
void BM_SimWindowFullSpeed(benchmark::State &state)
{
    application();
    FullSpeedRig rig;
    if (rig.status != "CODE OK") {
        state.SkipWithError(rig.status.c_str());
        return;
    }
    rig.sim.SimStartStop();
    for (auto _ : state)
        QCoreApplication::processEvents();
    rig.sim.SimStartStop();
    const uint64_t done = rig.instructions();
    state.counters["insns_per_s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
    state.counters["refreshes_per_s"] = benchmark::Counter(double(rig.slices), benchmark::Counter::kIsRate);
    state.counters["insns_per_refresh"] = double(done) / double(rig.slices ? rig.slices : 1);
    // The count in memory and the window's counter agree: the counter is
    // up to 10 instructions ahead inside a pass around the loop, or 1 behind
    // between a store and its branch.
    const auto ahead = uint16_t(rig.sim.opCounter - uint16_t(done) + 1);
    if (rig.sim.simError() != 0 || rig.slices == 0 || ahead > 11)
        state.SkipWithError("the loop faulted, or its count and the window's differ");
}
BENCHMARK(BM_SimWindowFullSpeed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
