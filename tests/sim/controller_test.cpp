// The simulation controller: restart, ticks, faults and their error codes,
// the end of a run with and without auto-restart, the counters, the controls
// and the guard against entering the core during a script call.
#include "SimFixture.h"

#include <algorithm>
#include <atomic>

namespace zelkor::test {
namespace {

using sim::RunState;

class Controller : public SimFixture {};

// After loading, the one instruction ahead of main takes two bytes, so mainEntry and ip are both
// 2. The test then checks the stack, the counters, the log and the controls before any step.
TEST_F(Controller, RestartPreparesTheRun)
{
    load("push8u 5\n$symbol main\npushi_p1\nret\n");
    EXPECT_EQ(sim.mainEntry, 2);
    EXPECT_EQ(sim.simVm.ip, 2) << "started at main";
    // 0x00FC is 252, four below the 256 stack rows counted at the end; those four bytes hold the
    // initial frame checked two lines down.
    EXPECT_EQ(sim.simVm.sp, 0x00FC);
    EXPECT_EQ(sim.simVm.sfp, 0x00FC);
    EXPECT_EQ(dataBytes(252, 4), "FF FF 01 01") << "return address 0xFFFF and frame link 0x0101";
    EXPECT_EQ(dataBytes(0, 4), "98 05 91 9C") << "the data space starts as a copy of the image";
    EXPECT_EQ(sim.opCounter, 0);
    EXPECT_EQ(sim.simError(), 0);
    // A restart calls initSimulationBatch and then initSimulation, and logs a warning for each one
    // the script does not define.
    EXPECT_EQ(sim.log(),
              "(Program started.)\r\n"
              "(ESC script first-time initSimulationBatch() call)\r\n"
              "(Warning: ESC script reported error: Could not find lambda initSimulationBatch with number of "
              "arguments 0!)\r\n"
              "(ESC script first-time initSimulation() call)\r\n"
              "(Warning: ESC script reported error: Could not find lambda initSimulation with number of arguments "
              "0!)\r\n");
    EXPECT_TRUE(sim.startStop.shown);
    EXPECT_TRUE(sim.startStop.enabled);
    EXPECT_EQ(sim.startStop.caption, "Start");
    EXPECT_TRUE(sim.step.enabled);
    // Reset stays disabled until a tick has run; EndOfARunWithoutAutoRestart sees it enabled after
    // one tick.
    EXPECT_FALSE(sim.reset.enabled);
    EXPECT_TRUE(sim.menuBar.shown);
    EXPECT_EQ(sim.runState(), RunState::Ready);
    EXPECT_EQ(sim.stack().rowCount(), 256);
    EXPECT_EQ(sim.stack().spRow(), 0xFC);
}

TEST_F(Controller, ControlsHiddenWithoutARunnableImage)
{
    // A source that fails to assemble leaves no runnable image, so after SimClearIter all three
    // run controls are hidden.
    std::string status = assembleAndReport(opcodes, "bogus\n", asmState);
    ASSERT_NE(status, "CODE OK");
    sim.SimClearIter();
    EXPECT_FALSE(sim.startStop.shown);
    EXPECT_FALSE(sim.step.shown);
    EXPECT_FALSE(sim.reset.shown);
}

TEST_F(Controller, ImageOfExactlyTheProgramSizeIsRefused)
{
    // The check refuses an image whose length equals pgmSize, not only a larger one: this 4-byte
    // image fails against 4 and runs against 5. The hooks still run after the refusal.
    asmState.target.pgmSize = 4;
    script("initSimulation() { Print(\"hook ran\\r\\n\"); }");
    load("$symbol main\npushi_p0\npushi_p0\npop\nret\n");  // 4 bytes
    EXPECT_EQ(sim.simError(), 3);
    EXPECT_EQ(sim.log(),
              "(Reported error code 3 on program start: Program is too big.)\r\n"
              "(ESC script first-time initSimulationBatch() call)\r\n"
              "(Warning: ESC script reported error: Could not find lambda initSimulationBatch with number of "
              "arguments 0!)\r\n"
              "(ESC script first-time initSimulation() call)\r\n"
              "hook ran\r\n");
    // The first tick after a start error executes nothing and ends the run, logging the stored
    // code before "(Program stopped.)".
    sim.SimTick();
    EXPECT_EQ(sim.opCounter, 0) << "nothing executes";
    EXPECT_TRUE(sim.log().ends_with("hook ran\r\nError: Simulation reported error code 3(Program stopped.)\r\n"));
    EXPECT_EQ(sim.runState(), RunState::Stopped);

    asmState.target.pgmSize = 5;  // one byte more than the image: it runs
    sim.SimClearIter();
    EXPECT_EQ(sim.simError(), 0);
    EXPECT_TRUE(sim.log().starts_with("(Program started.)\r\n"));
}

TEST_F(Controller, WithoutMainTheRunStartsAtZero)
{
    // The image has a symbol, but none called main, so the entry falls back to offset 0.
    asmState.image = {0x91, 0x9C};
    asmState.symbols.add("other", 1);
    sim.SimClearIter();
    EXPECT_EQ(sim.mainEntry, 0);
    EXPECT_EQ(sim.simVm.ip, 0);
}

TEST_F(Controller, FaultsEndTheRunWithTheirCode)
{
    struct Case {
        const char *name;
        const char *text;
        int ticksToFault;
        // ticksToFault counts the ticks up to and including the one that sets the error; code is
        // the value simError() must report then.
        unsigned code;
    } cases[] = {
        {"word read at RAM size - 1", "$symbol main\nld16s_a16 0x00ff\nret\n", 1, 1},
        {"byte read at RAM size", "$symbol main\nld8u_a16 0x0100\nret\n", 1, 1},
        {"code fetch beyond the program size", "$symbol main\npush16s 2000\njmp\n", 3, 2},
        {"ip on an operand byte", "$symbol main\npush16s 1\njmp\n", 2, 4},
        {"division by zero", "$symbol main\npushi_p1\npushi_p0\ndiv\nret\n", 3, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads its own program, so the counters start afresh and every case expects
        // exactly one finished run.
        load(c.text);
        ticks(c.ticksToFault);
        EXPECT_EQ(sim.simError(), c.code);
        // A fault leaves ip short of 0xFFFF, the value a normal return from main leaves, as the
        // last check below shows.
        EXPECT_NE(sim.simVm.ip, 0xFFFF);
        // The fault is only acted on by the next tick, which logs the code and counts the run.
        sim.SimTick();
        EXPECT_TRUE(sim.log().ends_with("Error: Simulation reported error code " + std::to_string(c.code) +
                                        "(Program stopped.)\r\n"))
            << sim.log();
        EXPECT_EQ(sim.iterCounter, 1);
    }
    // a byte read at RAM size - 1 is fine
    load("$symbol main\nld8u_a16 0x00ff\npop\nret\n");
    // Three instructions finish the program with ip at 0xFFFF, and the fourth tick notices the
    // end.
    ticks(4);
    EXPECT_EQ(sim.simError(), 0);
    EXPECT_EQ(sim.simVm.ip, 0xFFFF);
}

TEST_F(Controller, DivisionByZeroHasItsOwnLogLine)
{
    // pushi_p1 and pushi_p0 take one byte each, so mod sits at 0x0002, the address named in the
    // extra log line.
    load("$symbol main\npushi_p1\npushi_p0\nmod\nret\n");
    ticks(4);
    EXPECT_TRUE(sim.log().ends_with("(Division by zero at 0x0002.)\r\nError: Simulation reported error code 8"
                                    "(Program stopped.)\r\n"))
        << sim.log();
}

TEST_F(Controller, EndOfARunWithoutAutoRestart)
{
    // ret ends the program within the first tick, yet the run is counted and stopped only by the
    // second. opCounter stays 1 because the end tick executes nothing.
    load("$symbol main\nret\n");
    sim.SimTick();
    EXPECT_EQ(sim.simVm.ip, 0xFFFF);
    EXPECT_EQ(sim.iterCounter, 0) << "the end is noticed by the next tick";
    EXPECT_TRUE(sim.reset.enabled);
    EXPECT_FALSE(sim.menuBar.shown) << "the Scripts menu is offered only before the first step";
    EXPECT_EQ(sim.runState(), RunState::Stepping);
    sim.SimTick();
    EXPECT_EQ(sim.iterCounter, 1);
    EXPECT_TRUE(sim.log().ends_with("(Program stopped.)\r\n"));
    EXPECT_FALSE(sim.startStop.enabled);
    EXPECT_FALSE(sim.step.enabled);
    EXPECT_EQ(sim.runState(), RunState::Stopped);
    EXPECT_EQ(sim.opCounter, 1);
}

TEST_F(Controller, AutoRestartCountsFinishedRuns)
{
    load("$symbol main\nret\n");
    // With autoRestart, each finished run restarts at once. Two ticks per run means six ticks
    // finish three runs and leave a fourth waiting at main, with the timer still going.
    sim.autoRestart = true;
    sim.SimStartStop();
    EXPECT_EQ(sim.runState(), RunState::Running);
    EXPECT_EQ(sim.startStop.caption, "Stop");
    ticks(2 * 3);  // three runs of one instruction and one end tick each
    EXPECT_EQ(sim.iterCounter, 3) << "read while the fourth run is under way";
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(sim.simVm.ip, 0) << "the fourth run stands at main";
    EXPECT_TRUE(sim.log().starts_with("(Program started.)\r\n")) << "the restart emptied the log";
    // The restart calls only initSimulation, because iterCounter is no longer 0.
    EXPECT_EQ(sim.log().find("(ESC script first-time initSimulationBatch() call)"), std::string::npos)
        << "the batch hook runs only while the count is 0";

    // stepping a finished run by hand with auto-restart also starts the timer
    sim.SimStartStop();
    // SimStartStop while running stops the timer. Two hand ticks then finish run four, and its
    // automatic restart turns the timer back on.
    EXPECT_FALSE(timer.running());
    ticks(2);
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(sim.iterCounter, 4);
}

TEST_F(Controller, ResetKeepsTheCountClearZeroesIt)
{
    // Each hook prints a marker, so the log shows which hooks a restart called.
    script("initSimulationBatch() { Print(\"batch \"); } initSimulation() { Print(\"run\"); }");
    load("$symbol main\nret\n");
    EXPECT_NE(sim.log().find("batch "), std::string::npos);
    ticks(2);
    ASSERT_EQ(sim.iterCounter, 1);
    // SimRestart keeps iterCounter and calls only initSimulation; SimClearIter below zeroes the
    // count and calls the batch hook again.
    sim.SimRestart();
    EXPECT_EQ(sim.iterCounter, 1);
    EXPECT_EQ(sim.log().find("batch"), std::string::npos);
    EXPECT_NE(sim.log().find("run"), std::string::npos);
    EXPECT_EQ(sim.runState(), RunState::Ready);
    sim.SimClearIter();
    EXPECT_EQ(sim.iterCounter, 0);
    EXPECT_NE(sim.log().find("batch "), std::string::npos);
}

TEST_F(Controller, ListingFollowsIpByImageOffset)
{
    // Only the addr text moves: row 1 is at image offset 1 and shows 0101. Markers follow ip by
    // offset within the image.
    asmState.target.pgmStart = 0x0100;  // shifts the listing's addresses only
    load("$symbol main\npushi_p1\npush8u 7\nadd\nret\n");
    ASSERT_EQ(asmState.binTable[1].addr, "0101");
    EXPECT_EQ(asmState.binTable[0].marker, Marker::ArrowRight);
    ticks(2);
    // followed lists listing rows, not offsets. After tick 1, ip is 1 (row 1, push8u); after tick
    // 2, ip is 3, which is row 2, because push8u takes two bytes.
    EXPECT_EQ(events.followed, (std::vector<int>{1, 2}));
    EXPECT_EQ(asmState.binTable[2].marker, Marker::ArrowRight);
    EXPECT_EQ(asmState.binTable[0].marker, Marker::NoArrow);
    EXPECT_EQ(asmState.binTable[1].marker, Marker::NoArrow);
    EXPECT_EQ(sim.simError(), 0);
}

TEST_F(Controller, StackRowsChangeOnlyWhereWritten)
{
    // With ramSize 65535, sp starts four bytes below it, at 65531.
    asmState.target.ramSize = 65535;
    load("$symbol main\npush16s 0x1234\npop\nret\n");
    EXPECT_TRUE(sim.lastStackUpdate.rebuilt);
    sim.SimTick();  // push: two bytes written below sp, sp moves
    std::vector<int> rows = sim.lastStackUpdate.rows;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The push writes two bytes below sp: 65535 - 4 - 2 = 65529.
    int newSp = 65535 - 4 - 2;
    EXPECT_FALSE(sim.lastStackUpdate.rebuilt);
    // Instead of a rebuild, only the four rows around the write are refreshed.
    EXPECT_EQ(rows, (std::vector<int>{newSp - 1, newSp, newSp + 1, newSp + 2}));
    // 0x12 sits at the lower address and the int16 column reads 0x1234 = 4660 from there; the next
    // byte is 0x34 = 52.
    EXPECT_EQ(sim.stack().text(newSp, sim::StackModel::ColHex), "12");
    EXPECT_EQ(sim.stack().text(newSp, sim::StackModel::ColInt16), "4660");
    EXPECT_EQ(sim.stack().marker(newSp, sim::StackModel::ColSp), Marker::ArrowRightRed);
    EXPECT_EQ(sim.stack().text(newSp + 1, sim::StackModel::ColUint8), "52");
}

TEST_F(Controller, TicksDuringAScriptCallNeverEnterTheCore)
{
    script("function0() { Print(\"in script\"); return 7; }");
    load("$symbol main\npushi_p0\nfn0\nret\n");
    int nested = 0;
    // While fn0's script call processes events, ip still stands on fn0 at offset 1. Within the
    // call, the handler tries a tick and a restart.
    events.onProcessEvents = [&] {
        if (sim.simVm.ip == 1) {  // inside fn0's call
            ++nested;
            sim.SimTick();
            sim.SimRestart();
        }
    };
    ticks(2);
    events.onProcessEvents = nullptr;
    EXPECT_GT(nested, 0);
    // Two ops (pushi_p0 and fn0) mean the nested tick executed nothing. ip at 2 and the script's 7
    // on the stack show the call ran to its end.
    EXPECT_EQ(sim.opCounter, 2) << "the nested tick did not execute";
    EXPECT_EQ(sim.simVm.ip, 2);
    EXPECT_EQ(sim.mem.dataMem[sim.simVm.sp + 1], 7) << "the call's result was pushed";
}

// A link that is open but silent: only the user can end a wait on it.
class SilentSerial : public sim::ClosedSerial {
public:
    // Gives waitAbandoned its answer. Both tests below wire it to the controller's
    // scriptWaitAbandoned.
    std::function<bool()> abandoned;
    bool connected() override { return true; }
    bool waitAbandoned() override { return abandoned(); }
};

TEST_F(Controller, ResetEndsAScriptWaitingWithoutTimeLimit)
{
    SilentSerial silent;
    // A controller of its own, built on the silent link instead of the fixture's sim.
    sim::SimController waiting(asmState, timer, dialogs, silent, clock, builtins);
    silent.abandoned = [&] { return waiting.scriptWaitAbandoned(); };
    waiting.setEvents(&events);
    // SerialWaitLine(0) waits without a time limit. Once Reset ends the wait, line is empty, so
    // the function returns 5 + 0, which is logged as 0x0005.
    script("function0() { line = SerialWaitLine(0); return 5 + count(line); }");
    waiting.bridge().SetScriptPath((dir / "test.esc").string());
    std::string status = assembleAndReport(opcodes, "$symbol main\npushi_p0\nfn0\nret\n", asmState);
    ASSERT_EQ(status, "CODE OK");
    waiting.SimClearIter();
    int polls = 0;
    events.onProcessEvents = [&] {
        // The 50th event poll presses Reset while the script is still waiting.
        if (++polls == 50)
            waiting.SimRestart();  // the user presses Reset while the script waits
    };
    waiting.SimTick();
    waiting.SimTick();
    events.onProcessEvents = nullptr;
    EXPECT_GE(polls, 50);
    EXPECT_NE(waiting.log().find("(function returned 0x0005)"), std::string::npos) << waiting.log();
    // Two ops show that the fn0 instruction completed despite the Reset during its call.
    EXPECT_EQ(waiting.opCounter, 2) << "the restart itself waited for the call to end";
}

// The stop flag (a wall-clock limit) ends a script call that would otherwise
// use up its whole operation budget, and a wait without time limit.
TEST_F(Controller, StopFlagEndsAScriptLoopAndAWait)
{
    // The controller reads this flag through the pointer given to setStopFlag, so setting it from
    // the event handler reaches the running call.
    std::atomic<bool> stop{false};
    SilentSerial silent;
    sim::SimController waiting(asmState, timer, dialogs, silent, clock, builtins);
    silent.abandoned = [&] { return waiting.scriptWaitAbandoned(); };
    waiting.setEvents(&events);
    waiting.setStopFlag(&stop);
    waiting.bridge().SetScriptPath((dir / "test.esc").string());
    std::string status = assembleAndReport(opcodes, "$symbol main\npushi_p0\nfn0\nret\n", asmState);
    ASSERT_EQ(status, "CODE OK");
    // The call logs its first line and lets events be processed (poll 1),
    // then again as it begins the script function (poll 2); a wait polls on.
    struct Case {
        const char *script;
        // The poll at which the handler raises the flag: poll 2 for the loop, per the comment
        // above, and poll 50 for the wait.
        int stopAtPoll;
    } cases[] = {
        {"function0() { while (1) {} }", 2},
        {"function0() { SerialWaitLine(0); while (1) {} }", 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        script(c.script);
        waiting.bridge().SetScriptPath((dir / "test.esc").string());
        // The flag is lowered for each case, so the second case does not start with the first
        // one's stop still set.
        stop = false;
        waiting.SimClearIter();
        int polls = 0;
        events.onProcessEvents = [&] {
            if (++polls == c.stopAtPoll)
                stop = true;  // the time is up while the script runs or waits
        };
        waiting.SimTick();
        waiting.SimTick();
        events.onProcessEvents = nullptr;
        // Both ways of stopping end in the same operations-limit warning and a return of 0x0000.
        EXPECT_TRUE(waiting.log().ends_with("($fn 0 call, 0 args: )\r\n(Warning: ESC script reported error: out of "
                                            "operations limit - considered frozen)\r\n(function returned 0x0000)\r\n"))
            << waiting.log();
        EXPECT_EQ(waiting.opCounter, 2);
    }
}

}  // namespace
}  // namespace zelkor::test
