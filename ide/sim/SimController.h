// The simulation controller: runs the ASM IDE's image in the interpreter
// core, one instruction per tick or in batches, checks every memory access
// against the target's sizes, hands user-function calls to the script bridge,
// stops at breakpoints, and keeps the counters, the log and the state of the
// controls that a view shows.
#pragma once

#include "AsmState.h"
#include "ScriptBridge.h"
#include "ScriptBuiltins.h"
#include "SimMemory.h"
#include "StackModel.h"
#include "zlk_vm.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zelkor::sim {

// The periodic timer whose ticks (SimTimerTick) run the program: the window
// backs it with a GUI timer, the console with a loop. start() takes its
// interval from SimController::tickIntervalMs(); the controller starts the
// timer again when that interval changes while it runs.
class RunTimer {
public:
    virtual ~RunTimer() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// What a view of the simulation is told.
class SimEvents {
public:
    virtual ~SimEvents() = default;
    virtual void logAppended(std::string_view) {}
    virtual void logCleared() {}
    virtual void progressChanged(int /*actual*/, int /*total*/) {}
    virtual void processEvents() {}                  // let the GUI handle pending events
    virtual void refreshed() {}                      // registers, counters, markers or controls changed
    virtual void followListing(int /*row*/) {}       // select that listing row, move the editor to its line
    virtual void scriptPathChanged(const std::string &) {}
};

struct ControlState {
    bool shown = false;
    bool enabled = true;
    std::string caption;
};

// The four states of a run, as the controls show them.
enum class RunState { Ready, Running, Stepping, Stopped };

// What one tick of the run timer executes: one instruction (the default),
// a fixed batch, or batches for a time slice.
enum class SimSpeed { OnePerTick, ManyPerTick, FullSpeed };

class SimController {
public:
    SimController(AsmState &asmState, RunTimer &timer, ScriptDialogs &dialogs, ScriptSerial &serial,
                  ScriptClock &clock, BuiltinState &builtins);
    ~SimController();

    void setEvents(SimEvents *events) { events_ = events ? events : &noEvents_; }

    // Operations bound to the controls. SimTick is the step button: one
    // instruction whatever the breakpoints, or the end of a finished run.
    void SimRestart();
    void SimTick();
    void SimStartStop();
    void SimClearIter();
    void SimRefresh(bool follow);

    // Runs up to maxInsns instructions with exactly the effect of as many
    // SimTick calls while the run has not finished (never the tick that ends
    // it: once finished() the caller ticks), then refreshes once. Breakpoints
    // play no part. Answers how many ran; 0 only when finished, inside a
    // user-function call, or for 0.
    uint64_t SimRunBatch(uint64_t maxInsns);

    // The run timer's action: as many instructions as the speed gives, up to
    // the next breakpoint or run-to-cursor target (stopping the timer there,
    // the listing following the row), or the end of a finished run.
    void SimTimerTick();
    static constexpr uint64_t kManyPerTick = 1000;
    static constexpr int kTickMs = 50;        // the timer at one or many per tick
    static constexpr int kFullSpeedSliceMs = 25;  // one tick's work at full speed
    void setSpeed(SimSpeed speed);
    SimSpeed speed() const { return speed_; }
    // 0 while running at full speed (that speed, or a run to the cursor):
    // each tick then works for a time slice and the GUI gets its turn between.
    int tickIntervalMs() const;

    // Breakpoints by listing row; the rows of another image forget them.
    // Only a row holding an instruction takes one: false for any other row.
    bool SimToggleBreakpoint(int listingRow);
    bool SimHasBreakpoint(int listingRow) const;
    std::vector<int> breakpoints() const { return {breakRows_.begin(), breakRows_.end()}; }
    // Runs at full speed until the instruction of that row is next, and stops
    // there as at a breakpoint; the instruction at ip runs first, so a target
    // at ip is reached when the program comes back to it. The target is
    // forgotten when reached or when the run stops for any other reason.
    // Refused (false) for a row that holds no instruction or a stopped run.
    bool SimRunToCursor(int listingRow);
    int runToCursorRow() const { return targetRow_; }

    // A wall-clock limit on the run (the console's --timeout): while `*stop`
    // is true, script calls end at once as frozen and script waits are
    // abandoned; the caller's run loop ends the run. Null for none; the flag
    // must outlive its use.
    void setStopFlag(const std::atomic<bool> *stop);
    bool stopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    // Whether log() keeps the text: the console writes each piece out as it
    // comes, and a long run's log must not pile up in memory as well.
    bool keepLog = true;
    // A user-function call could not even log its failure: memory ran out.
    bool outOfMemory() const { return outOfMemory_; }

    // Hooks for the script library.
    void SimLog(std::string_view text);
    void SimCls();
    void SimProgress(int actual, int total);

    ScriptBridge &bridge() { return *bridge_; }
    StackModel &stack() { return stack_; }
    StackModel::Update lastStackUpdate;  // what the last refresh changed in the stack table

    // State, named as the window shows it.
    SimMemory mem;  // codeMem, dataMem, the sizes and simError
    zlk_vm_s simVm{};
    uint16_t opCounter = 0;
    uint16_t mainEntry = 0;
    uint16_t iterCounter = 0;
    TargetDescription simTarget;
    std::vector<int> addrRowMap;
    bool autoRestart = false;  // the "Auto-restart" option
    uint8_t simError() const { return mem.simError; }

    // Controls: startStop, step, reset, clearSimulIter, autoRestart, menuBar.
    ControlState startStop, step, reset, clearSimulIter, autoRestartBox, menuBar;
    RunState runState() const;
    const std::string &log() const { return log_; }
    int progressActual() const { return progressActual_; }
    int progressTotal() const { return progressTotal_; }
    bool finished() const { return simVm.ip == 0xFFFF || mem.simError != 0; }

    // What the script library sees of the simulator.
    ScriptHost &scriptHost() { return host_; }

    // For script waits without a time limit (the serial link): lets the GUI
    // process events, then tells whether the user pressed Stop or Reset
    // since the running user-function call began, or the stop flag is set.
    bool scriptWaitAbandoned();

private:
    class Host : public ScriptHost {
    public:
        explicit Host(SimController &c) : c_(c) {}
        void simLog(std::string_view text) override { c_.SimLog(text); }
        void simCls() override { c_.SimCls(); }
        void simProgress(int actual, int total) override { c_.SimProgress(actual, total); }
        void refresh() override { c_.events_->processEvents(); }
        uint16_t opCounter() const override { return c_.opCounter; }
        uint16_t iterCounter() const override { return c_.iterCounter; }
        uint16_t ip() const override { return c_.simVm.ip; }
        uint16_t sp() const override { return c_.simVm.sp; }
        uint16_t sfp() const override { return c_.simVm.sfp; }
        uint16_t mainEntry() const override { return c_.mainEntry; }
        std::vector<uint8_t> image() const override { return c_.asm_.image; }
        ScriptMenu *menuUnderConstruction() override { return c_.bridge_->menuUnderConstruction(); }

    private:
        SimController &c_;
    };

    static uint16_t callUser(uint8_t fn, uint8_t argc, uint16_t *args, void *ctx);
    void rebuildAddrRowMap();
    void endOfRun();
    bool isInsnRow(int row) const;
    void rebuildStopMaps();
    void forgetTarget();
    struct BatchEnd {
        uint64_t done = 0;
        bool atBreak = false;  // stopped before a breakpoint or the target
    };
    using Clock = std::chrono::steady_clock;
    BatchEnd execute(uint64_t maxInsns, bool breaks, const Clock::time_point *deadline);
    void reportChangedRows();
    void timedRun(uint64_t maxInsns, const Clock::time_point *deadline);
    void stopAtBreak();
    void restartTimer();

    AsmState &asm_;
    RunTimer &timer_;
    SimEvents noEvents_;
    SimEvents *events_ = &noEvents_;
    Host host_{*this};
    std::unique_ptr<ScriptBridge> bridge_;
    StackModel stack_;
    std::string log_;
    int progressActual_ = 0, progressTotal_ = 100;
    int prevIpRow_ = -1;
    bool inUserCall_ = false;  // the core is inside call_user: never enter it again
    bool inBatch_ = false;     // a batch runs: ticks arriving meanwhile are dropped
    bool haltBatch_ = false;   // a user call asked the running batch to end
    bool timerBatch_ = false;  // the running batch belongs to a timer tick
    bool stopDuringCall_ = false;
    const std::atomic<bool> *stop_ = nullptr;
    bool outOfMemory_ = false;
    uint16_t runBase_ = 0;  // opCounter when the running zlk_run began

    // Stop-before maps for the core by code address: where SimRefresh would
    // set SIM_ERR_NOT_INSN (kStopNotInsn); for the timer's runs also the
    // breakpoints and the target. Empty when nothing is marked.
    enum : uint8_t { kStopNotInsn = 1, kStopBreak = 2, kStopTarget = 4 };
    std::vector<uint8_t> notInsnMap_, timerMap_;
    bool stopMapsStale_ = true;
    std::vector<uint8_t> shadow_;  // data space before a batch, to find the rows it changed
    SimSpeed speed_ = SimSpeed::OnePerTick;
    std::set<int> breakRows_;
    std::vector<uint8_t> breakImage_;         // the image the breakpoints belong to
    std::vector<uint16_t> breakRowOffsets_;   // and its listing
    int targetRow_ = -1;
    // The instruction at ip may run although a breakpoint or the target is
    // there: the run stopped there and resumes, or a run to the cursor begins.
    bool passBreak_ = false;
};

}  // namespace zelkor::sim
