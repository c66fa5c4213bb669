// The simulator's batch path against one tick per instruction, and what the
// window builds on it: speeds, breakpoints, run to the cursor, the stack
// table's rows after a batch.
#include "SimFixture.h"

#include <algorithm>
#include <memory>

namespace zelkor::test {
namespace {

using sim::RunState;
using sim::SimSpeed;

// A run timer that counts its starts, so a change of interval shows.
class CountingTimer : public sim::RunTimer {
public:
    int starts = 0;
    void start() override
    {
        running_ = true;
        ++starts;
    }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }

private:
    bool running_ = false;
};

// One simulator with its own state, so two can run the same program side by side.
struct Rig {
    OpcodeTable opcodes;
    AsmState asmState;
    CountingTimer timer;
    sim::ClosedDialogs dialogs;
    sim::ClosedSerial serial;
    ManualClock clock;
    sim::BuiltinState builtins;
    RecordingEvents events;
    sim::SimController sim{asmState, timer, dialogs, serial, clock, builtins};

    Rig(const std::string &text, const std::string &scriptPath, uint16_t ramSize = 256)
    {
        asmState.target.ramSize = ramSize;
        sim.setEvents(&events);
        sim.bridge().SetScriptPath(scriptPath);
        std::string status = assembleAndReport(opcodes, text, asmState);
        EXPECT_EQ(status, "CODE OK") << text;
        sim.SimClearIter();
    }
    void timerTicksUntilStopped(int limit = 10000)
    {
        for (int i = 0; i < limit && timer.running(); ++i)
            sim.SimTimerTick();
        EXPECT_FALSE(timer.running()) << "the run did not stop";
    }
};

// Everything a tick leaves behind that a script, the window or zlkrun sees.
void expectSameState(Rig &a, Rig &b)
{
    EXPECT_EQ(a.sim.log(), b.sim.log());
    EXPECT_EQ(a.sim.opCounter, b.sim.opCounter);
    EXPECT_EQ(a.sim.iterCounter, b.sim.iterCounter);
    EXPECT_EQ(a.sim.simError(), b.sim.simError());
    EXPECT_EQ(a.sim.simVm.ip, b.sim.simVm.ip);
    EXPECT_EQ(a.sim.simVm.sp, b.sim.simVm.sp);
    EXPECT_EQ(a.sim.simVm.sfp, b.sim.simVm.sfp);
    EXPECT_TRUE(std::equal(a.sim.mem.dataMem.begin(), a.sim.mem.dataMem.end(), b.sim.mem.dataMem.begin()));
    EXPECT_EQ(a.sim.finished(), b.sim.finished());
    EXPECT_EQ(a.sim.runState(), b.sim.runState());
    EXPECT_EQ(a.sim.stack().spRow(), b.sim.stack().spRow());
    EXPECT_EQ(a.sim.stack().sfpRow(), b.sim.stack().sfpRow());
    for (size_t r = 0; r < a.asmState.binTable.size(); ++r)
        EXPECT_EQ(a.asmState.binTable[r].marker, b.asmState.binTable[r].marker) << "listing row " << r;
}

// i = 0; do i++ while (i < 100); return: 1 + 100 * 8 + 1 instructions.
// Rows: 0 pushz_1, 1 pushlv_0 (offset 1), 2 pushi_p1, 3 add (offset 3),
// 4 poplv_0, 5 pushlv_0, 6 push8u, 7 cl (offset 8), 8 rjif8 (offset 9), 9 ret.
const char *const kLoop100 =
    "$symbol main\npushz_1\npushlv_0\npushi_p1\nadd\npoplv_0\npushlv_0\npush8u 100\ncl\nrjif8 -8\nret\n";

// The same loop to 10000, then fn0 with no arguments: the call comes after
// 1 + 80000 + 1 = 80002 instructions, so the script sees 80002 - 65536 = 14466
// and ip 13 (the fn0); the run ends after 80005 = 14469 (mod 65536).
const char *const kCountThenCall = "$symbol main\npushz_1\npushlv_0\npushi_p1\nadd\npoplv_0\npushlv_0\n"
                                   "push16s 10000\ncl\nrjif8 -9\npushi_p0\nfn0\npop\nret\n";

class Batch : public SimFixture {
protected:
    std::string scriptPath() { return (dir / "test.esc").string(); }
};

// The same program run by ticks and by batches of several sizes: the same
// log, counters, errors (at the same instruction), registers, memory and
// listing marker after every batch and at the end.
TEST_F(Batch, BatchesEqualTicks)
{
    script("initSimulationBatch() {} initSimulation() {}\n"
           "function0() { Print(\"count \" + to_string(GetOpcodeCounter()) + \" ip \" + to_string(GetIP()) + "
           "\"\\r\\n\"); return GetOpcodeCounter(); }\n"
           "function1(a) { Print(\"one \" + to_string(a) + \"\\r\\n\"); return a + 1; }\n");
    struct Case {
        const char *name;
        const char *program;
        unsigned error;
        bool longRun = false;  // too long to compare after batches of one
    } cases[] = {
        {"normal end", kLoop100, 0},
        {"counter wraps before a call", kCountThenCall, 0, true},
        {"division by zero", "$symbol main\npushi_p1\npushi_p1\nadd\npushi_p0\ndiv\nret\n", 8},
        {"modulo by zero, then a call", "$symbol main\npushi_p3\npushi_p0\nmod\npushi_p1\nfn1\nret\n", 8},
        {"data read beyond RAM", "$symbol main\npushi_p1\nld16s_a16 0x0100\nret\n", 1},
        {"word read across the RAM end", "$symbol main\nld16s_a16 0x00ff\nret\n", 1},
        {"data write beyond RAM", "$symbol main\npushi_p2\nst8u_a16 0x0200\nret\n", 1},
        {"code fetch beyond the program size", "$symbol main\npush16s 2000\njmp\n", 2},
        {"jump onto an operand byte", "$symbol main\npushi_p0\npush16s 2\njmp\n", 4},
        {"branch onto an operand byte", "$symbol main\npush8u 3\npushi_p1\nrjif8 -2\nret\n", 4},
        {"past the image into zeroed code", "$symbol main\npush16s 100\njmp\n", 1},
        {"calls in a loop", "$symbol main\npush8u 5\nbury_0\npushi_p1\nfn1\npop\npushi_p1\nsub\nbury_0\nrjif8 -7\nret\n",
         0},
    };
    for (const Case &c : cases) {
        std::vector<uint64_t> sizes{1000, 1u << 20};
        sizes.insert(sizes.begin(), c.longRun ? 7777u : 1u);
        sizes.insert(sizes.begin(), c.longRun ? 65536u : 3u);
        for (uint64_t size : sizes) {
            SCOPED_TRACE(std::string(c.name) + ", batches of " + std::to_string(size));
            Rig ticked(c.program, scriptPath()), batched(c.program, scriptPath());
            int guard = 0;
            while (!batched.sim.finished() && ++guard < 200000) {
                uint64_t n = batched.sim.SimRunBatch(size);
                ASSERT_GT(n, 0u);
                ASSERT_LE(n, size);
                for (uint64_t i = 0; i < n; ++i)
                    ticked.sim.SimTick();
                expectSameState(ticked, batched);
                if (testing::Test::HasFailure())
                    return;
            }
            EXPECT_EQ(batched.sim.SimRunBatch(size), 0u) << "a finished run runs nothing";
            EXPECT_EQ(batched.sim.simError(), c.error);
            ticked.sim.SimTick();
            batched.sim.SimTick();
            expectSameState(ticked, batched);
            EXPECT_TRUE(batched.sim.log().ends_with("(Program stopped.)\r\n"));
        }
    }
}

TEST_F(Batch, ScriptSeesTheCounterOfItsInstruction)
{
    script("function0() { Print(\"count \" + to_string(GetOpcodeCounter()) + \" ip \" + to_string(GetIP()) + "
           "\"\\r\\n\"); return 0; }\n");
    load(kCountThenCall);
    EXPECT_EQ(sim.SimRunBatch(1000000), 80005u);
    EXPECT_NE(sim.log().find("count 14466 ip 13\r\n"), std::string::npos) << sim.log();
    EXPECT_EQ(sim.opCounter, 14469);
    EXPECT_EQ(sim.simVm.ip, 0xFFFF);
}

TEST_F(Batch, AutoRestartRunsAlike)
{
    script("initSimulationBatch() { Print(\"batch\\r\\n\"); } initSimulation() { Print(\"run\\r\\n\"); }\n"
           "function1(a) { Print(\"it \" + to_string(GetIter()) + \" at \" + to_string(GetOpcodeCounter())"
           " + \"\\r\\n\"); return 0; }\n");
    const char *program = "$symbol main\npushi_p0\npushi_p1\nfn1\npop\nret\n";
    Rig ticked(program, scriptPath()), batched(program, scriptPath());
    for (Rig *r : {&ticked, &batched})
        r->sim.autoRestart = true;
    for (int run = 0; run < 3; ++run) {
        while (!ticked.sim.finished())
            ticked.sim.SimTick();
        while (!batched.sim.finished())
            batched.sim.SimRunBatch(2);
        ticked.sim.SimTick();
        batched.sim.SimTick();
        expectSameState(ticked, batched);
    }
    EXPECT_EQ(batched.sim.iterCounter, 3);
    ticked.sim.SimTick();
    ticked.sim.SimTick();
    ticked.sim.SimTick();
    EXPECT_EQ(batched.sim.SimRunBatch(3), 3u);
    expectSameState(ticked, batched);
    EXPECT_NE(batched.sim.log().find("it 3 at 2\r\n"), std::string::npos) << batched.sim.log();
}

// After a batch the stack table reports the rows whose bytes changed (and
// the row before each: its int16 cell) and the moved markers, nothing else.
TEST_F(Batch, StackRowsAfterABatchAreTheChangedOnes)
{
    asmState.target.ramSize = 65535;
    // sp starts at 65531; the push writes 65529..65530 and the pop takes it back.
    load("$symbol main\npush16s 0x1234\npop\npush16s 0x1234\npop\npush16s 0x1235\npop\nret\n");
    auto rows = [&] {
        std::vector<int> r = sim.lastStackUpdate.rows;
        std::sort(r.begin(), r.end());
        r.erase(std::unique(r.begin(), r.end()), r.end());
        return r;
    };
    EXPECT_EQ(sim.SimRunBatch(2), 2u);
    EXPECT_FALSE(sim.lastStackUpdate.rebuilt);
    EXPECT_EQ(rows(), (std::vector<int>{65528, 65529, 65530})) << "two new bytes; sp is back where it was";
    EXPECT_EQ(sim.stack().text(65529, sim::StackModel::ColHex), "12");
    EXPECT_EQ(sim.SimRunBatch(2), 2u);
    EXPECT_EQ(rows(), std::vector<int>{}) << "the same word written again changes no row";
    EXPECT_EQ(sim.SimRunBatch(1), 1u);
    EXPECT_EQ(rows(), (std::vector<int>{65529, 65530, 65531})) << "the low byte changed; sp moved to 65529";
    EXPECT_EQ(sim.stack().marker(65529, sim::StackModel::ColSp), Marker::ArrowRightRed);
    EXPECT_EQ(sim.stack().text(65529, sim::StackModel::ColInt16), "4661");
}

TEST_F(Batch, TicksAndRestartsDuringACallInABatchAreDropped)
{
    script("function0() { Print(\"in\\r\\n\"); return 7; }");
    load("$symbol main\npushi_p0\nfn0\npop\npushi_p0\nfn0\nret\n");
    int nested = 0;
    events.onProcessEvents = [&] {
        if (sim.simVm.ip == 1) {
            ++nested;
            EXPECT_EQ(sim.SimRunBatch(100), 0u);
            sim.SimTick();
            sim.SimTimerTick();
            sim.SimRestart();
        }
    };
    while (!sim.finished())
        sim.SimRunBatch(100);  // Reset during the call ends a batch after it, and is dropped
    events.onProcessEvents = nullptr;
    EXPECT_GT(nested, 0);
    EXPECT_EQ(sim.opCounter, 6) << "nothing nested, nothing restarted";
    EXPECT_EQ(sim.simVm.ip, 0xFFFF);
}

TEST_F(Batch, SpeedsAndTheirIntervals)
{
    // i = 0; do i++ while (i < 1000); return: 8002 instructions.
    Rig r("$symbol main\npushz_1\npushlv_0\npushi_p1\nadd\npoplv_0\npushlv_0\npush16s 1000\ncl\nrjif8 -9\nret\n",
          scriptPath());
    EXPECT_EQ(r.sim.speed(), SimSpeed::OnePerTick);
    EXPECT_EQ(r.sim.tickIntervalMs(), 50);
    r.sim.SimStartStop();
    int starts = r.timer.starts;
    r.sim.SimTimerTick();
    EXPECT_EQ(r.sim.opCounter, 1);
    r.sim.setSpeed(SimSpeed::ManyPerTick);
    EXPECT_EQ(r.sim.tickIntervalMs(), 50);
    EXPECT_EQ(r.timer.starts, starts + 1) << "a running timer takes the new interval";
    EXPECT_TRUE(r.timer.running());
    r.sim.SimTimerTick();
    EXPECT_EQ(r.sim.opCounter, 1001);
    r.sim.setSpeed(SimSpeed::FullSpeed);
    EXPECT_EQ(r.sim.tickIntervalMs(), 0);
    r.sim.SimTimerTick();
    EXPECT_EQ(r.sim.opCounter, 8002) << "a time slice is more than enough";
    EXPECT_EQ(r.sim.simVm.ip, 0xFFFF);
    r.sim.SimStartStop();
    r.sim.setSpeed(SimSpeed::OnePerTick);
    EXPECT_FALSE(r.timer.running()) << "a stopped timer stays stopped";
    EXPECT_EQ(r.sim.runState(), RunState::Stepping);
}

// At every speed the end of a run, its log and auto-restart are those of single ticks.
TEST_F(Batch, EveryTimerSpeedEndsARunAsTicksDo)
{
    script("initSimulationBatch() {} initSimulation() {} function1(a) { Print(\"got \" + to_string(a) + "
           "\"\\r\\n\"); return 0; }");
    const char *program = "$symbol main\npushi_p3\npushi_p1\nfn1\npushi_p0\ndiv\nret\n";
    for (bool restart : {false, true}) {
        Rig ticked(program, scriptPath());
        ticked.sim.autoRestart = restart;
        ticked.sim.SimStartStop();
        for (int i = 0; i < 40 && ticked.sim.iterCounter < 2 && ticked.timer.running(); ++i)
            ticked.sim.SimTimerTick();
        for (SimSpeed speed : {SimSpeed::ManyPerTick, SimSpeed::FullSpeed}) {
            SCOPED_TRACE(std::string(restart ? "auto-restart, " : "") + "speed " + std::to_string(int(speed)));
            Rig fast(program, scriptPath());
            fast.sim.autoRestart = restart;
            fast.sim.setSpeed(speed);
            fast.sim.SimStartStop();
            for (int i = 0; i < 40 && fast.sim.iterCounter < 2 && fast.timer.running(); ++i)
                fast.sim.SimTimerTick();
            expectSameState(ticked, fast);
            EXPECT_EQ(fast.timer.running(), restart);
            EXPECT_EQ(fast.sim.iterCounter, restart ? 2 : 1);
        }
    }
}

TEST_F(Batch, BreakpointsOnlyOnInstructionRows)
{
    load(kLoop100);
    for (int row : {-1, 10, 1000})
        EXPECT_FALSE(sim.SimToggleBreakpoint(row)) << row;
    EXPECT_TRUE(sim.SimToggleBreakpoint(3));
    EXPECT_TRUE(sim.SimHasBreakpoint(3));
    EXPECT_FALSE(sim.SimHasBreakpoint(2));
    EXPECT_TRUE(sim.SimToggleBreakpoint(3));
    EXPECT_FALSE(sim.SimHasBreakpoint(3));
    EXPECT_TRUE(sim.SimToggleBreakpoint(3));

    sim.SimRestart();
    sim.SimClearIter();
    EXPECT_TRUE(sim.SimHasBreakpoint(3)) << "the same listing keeps them";
    load("$symbol main\npushi_p0\npop\npushi_p0\npop\nret\n");
    EXPECT_FALSE(sim.SimHasBreakpoint(3)) << "a new listing drops them";
    EXPECT_TRUE(sim.breakpoints().empty());
}

// A run stops before a breakpointed instruction at every speed: the timer
// stops, the listing shows the row; Start runs it and goes on, and so does Step.
TEST_F(Batch, RunsStopBeforeABreakpoint)
{
    for (SimSpeed speed : {SimSpeed::OnePerTick, SimSpeed::ManyPerTick, SimSpeed::FullSpeed}) {
        SCOPED_TRACE(int(speed));
        Rig r(kLoop100, scriptPath());
        r.sim.setSpeed(speed);
        ASSERT_TRUE(r.sim.SimToggleBreakpoint(3));  // add, offset 3
        r.sim.SimStartStop();
        r.timerTicksUntilStopped();
        EXPECT_EQ(r.sim.opCounter, 3) << "pushz_1, pushlv_0, pushi_p1";
        EXPECT_EQ(r.sim.simVm.ip, 3);
        EXPECT_EQ(r.events.followed.back(), 3);
        EXPECT_EQ(r.asmState.binTable[3].marker, Marker::ArrowRight);
        EXPECT_EQ(r.sim.startStop.caption, "Start");
        EXPECT_EQ(r.sim.runState(), RunState::Stepping);

        r.sim.SimStartStop();
        r.timerTicksUntilStopped();
        EXPECT_EQ(r.sim.opCounter, 11) << "once around the loop";
        EXPECT_EQ(r.sim.simVm.ip, 3);

        r.sim.SimTick();  // Step runs it whatever the breakpoint
        EXPECT_EQ(r.sim.opCounter, 12);
        r.sim.SimStartStop();
        r.timerTicksUntilStopped();
        EXPECT_EQ(r.sim.opCounter, 19);

        ASSERT_TRUE(r.sim.SimToggleBreakpoint(3));
        r.sim.SimStartStop();
        r.timerTicksUntilStopped();
        EXPECT_EQ(r.sim.runState(), RunState::Stopped) << "without breakpoints the run ends";
        EXPECT_EQ(r.sim.opCounter, 802);
    }
}

TEST_F(Batch, BreakpointAtMainStopsBeforeTheFirstInstruction)
{
    Rig r(kLoop100, scriptPath());
    ASSERT_TRUE(r.sim.SimToggleBreakpoint(0));
    r.sim.SimStartStop();
    r.sim.SimTimerTick();
    EXPECT_FALSE(r.timer.running());
    EXPECT_EQ(r.sim.opCounter, 0);
    r.sim.SimStartStop();
    r.sim.SimTimerTick();
    EXPECT_EQ(r.sim.opCounter, 1) << "resumed";
    EXPECT_TRUE(r.timer.running());
}

// A breakpoint set while a script call runs inside a batch takes effect in that batch.
TEST_F(Batch, BreakpointSetDuringACallStopsTheSameBatch)
{
    script("function0() { return 0; }");
    Rig r("$symbol main\npushi_p0\nfn0\npop\npushi_p0\npop\nret\n", scriptPath());
    r.sim.setSpeed(SimSpeed::ManyPerTick);
    r.events.onProcessEvents = [&] {
        if (r.sim.simVm.ip == 1 && !r.sim.SimHasBreakpoint(4))
            r.sim.SimToggleBreakpoint(4);  // the second pop, offset 4
    };
    r.sim.SimStartStop();
    r.sim.SimTimerTick();
    EXPECT_FALSE(r.timer.running());
    EXPECT_EQ(r.sim.simVm.ip, 4);
    EXPECT_EQ(r.sim.opCounter, 4);
}

// Stop pressed during a script call ends a batch after that instruction.
TEST_F(Batch, StopDuringACallEndsTheBatch)
{
    script("function0() { return 0; }");
    Rig r("$symbol main\npushi_p0\nfn0\npop\nrjmp8 -3\n", scriptPath());
    r.sim.setSpeed(SimSpeed::FullSpeed);
    r.events.onProcessEvents = [&] {
        if (r.sim.simVm.ip == 1 && r.sim.opCounter == 9 && r.timer.running())
            r.sim.SimStartStop();  // in the third call
    };
    r.sim.SimStartStop();
    r.sim.SimTimerTick();
    EXPECT_FALSE(r.timer.running());
    EXPECT_EQ(r.sim.opCounter, 2 + 4 + 4) << "the third call's instruction was the last";
    EXPECT_EQ(r.sim.simVm.ip, 2);
}

TEST_F(Batch, RunToCursor)
{
    Rig r(kLoop100, scriptPath());
    EXPECT_FALSE(r.sim.SimRunToCursor(10)) << "no such row";
    EXPECT_FALSE(r.timer.running());

    ASSERT_TRUE(r.sim.SimRunToCursor(9));  // ret, after the loop
    EXPECT_TRUE(r.timer.running());
    EXPECT_EQ(r.sim.tickIntervalMs(), 0) << "at full speed whatever the speed";
    EXPECT_EQ(r.sim.runToCursorRow(), 9);
    r.timerTicksUntilStopped();
    EXPECT_EQ(r.sim.opCounter, 801);
    EXPECT_EQ(r.sim.simVm.ip, 11);
    EXPECT_EQ(r.events.followed.back(), 9);
    EXPECT_EQ(r.sim.runToCursorRow(), -1) << "forgotten when reached";
    EXPECT_EQ(r.sim.tickIntervalMs(), 50);

    // The target at ip: the program has to come back to it.
    Rig loop(kLoop100, scriptPath());
    loop.sim.SimTick();
    loop.sim.SimTick();
    loop.sim.SimTick();  // at add
    ASSERT_TRUE(loop.sim.SimRunToCursor(3));
    loop.timerTicksUntilStopped();
    EXPECT_EQ(loop.sim.opCounter, 11);

    // A breakpoint on the way stops the run and the target is forgotten.
    ASSERT_TRUE(loop.sim.SimToggleBreakpoint(7));
    ASSERT_TRUE(loop.sim.SimRunToCursor(9));
    loop.timerTicksUntilStopped();
    EXPECT_EQ(loop.sim.simVm.ip, 8);
    EXPECT_EQ(loop.sim.runToCursorRow(), -1);
    loop.sim.SimStartStop();
    loop.sim.SimTimerTick();
    EXPECT_EQ(loop.sim.opCounter, 16) << "on at one instruction per tick";

    // Stop forgets it too.
    ASSERT_TRUE(loop.sim.SimRunToCursor(9));
    loop.sim.SimStartStop();
    EXPECT_EQ(loop.sim.runToCursorRow(), -1);

    // A run that ends first forgets it; a stopped run refuses one.
    Rig done("$symbol main\npushi_p0\npop\nret\n", scriptPath());
    ASSERT_TRUE(done.sim.SimRunToCursor(0));
    done.timerTicksUntilStopped();
    EXPECT_EQ(done.sim.runState(), RunState::Stopped);
    EXPECT_EQ(done.sim.runToCursorRow(), -1);
    EXPECT_FALSE(done.sim.SimRunToCursor(1));
}

}  // namespace
}  // namespace zelkor::test
