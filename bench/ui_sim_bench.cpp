// The simulation window at RAM size 65535: what one run-timer tick costs
// with the window shown (the step, the refresh of fields and stack table,
// and the repaint the event loop then does). Runs on the offscreen platform.
#include "Assembler.h"
#include "OpcodeTable.h"
#include "SimController.h"
#include "SimWindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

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
        timer.setTick([this] { sim.SimTick(); });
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

}  // namespace
