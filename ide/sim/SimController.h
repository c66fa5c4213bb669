// The simulation controller: runs the ASM IDE's image in the interpreter
// core one instruction per tick, checks every memory access against the
// target's sizes, hands user-function calls to the script bridge, and keeps
// the counters, the log and the state of the controls that a view shows.
#pragma once

#include "AsmState.h"
#include "ScriptBridge.h"
#include "ScriptBuiltins.h"
#include "SimMemory.h"
#include "StackModel.h"
#include "zlk_vm.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zelkor::sim {

// The periodic timer whose ticks run the program: the window backs it with a
// 50 ms GUI timer, the console with a loop.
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

class SimController {
public:
    SimController(AsmState &asmState, RunTimer &timer, ScriptDialogs &dialogs, ScriptSerial &serial,
                  ScriptClock &clock, BuiltinState &builtins);
    ~SimController();

    void setEvents(SimEvents *events) { events_ = events ? events : &noEvents_; }

    // Operations bound to the controls.
    void SimRestart();
    void SimTick();
    void SimStartStop();
    void SimClearIter();
    void SimRefresh(bool follow);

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
    void updateControls();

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
    bool stopDuringCall_ = false;
    const std::atomic<bool> *stop_ = nullptr;
    bool outOfMemory_ = false;
};

}  // namespace zelkor::sim
