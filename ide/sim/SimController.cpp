#include "SimController.h"

#include <algorithm>
#include <exception>
#include <new>
#include <cstdio>

namespace zelkor::sim {

namespace {

std::string hex4(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(v));
    return buf;
}

}  // namespace

SimController::SimController(AsmState &asmState, RunTimer &timer, ScriptDialogs &dialogs, ScriptSerial &serial,
                             ScriptClock &clock, BuiltinState &builtins)
    : asm_(asmState),
      timer_(timer),
      bridge_(std::make_unique<ScriptBridge>(BuiltinEnv{host_, dialogs, serial, clock, builtins})),
      stack_(mem.dataMem)
{
    mem.pgmSize = simTarget.pgmSize;
    mem.ramSize = simTarget.ramSize;
    mem.owner = this;
    startStop.caption = "Start";
    step.caption = ">";
    reset.caption = "Reset";
    clearSimulIter.caption = "Clear itr";
    autoRestartBox.caption = "Auto-restart";
}

SimController::~SimController() = default;

RunState SimController::runState() const
{
    if (!startStop.enabled)
        return RunState::Stopped;
    if (timer_.running())
        return RunState::Running;
    return reset.enabled ? RunState::Stepping : RunState::Ready;
}

void SimController::setStopFlag(const std::atomic<bool> *stop)
{
    stop_ = stop;
    bridge_->setStopFlag(stop);
}

void SimController::SimLog(std::string_view text)
{
    if (keepLog)
        log_ += text;
    events_->logAppended(text);
    events_->processEvents();
}

void SimController::SimCls()
{
    log_.clear();
    events_->logCleared();
    events_->processEvents();
}

void SimController::SimProgress(int actual, int total)
{
    progressActual_ = actual;
    progressTotal_ = total;
    events_->progressChanged(actual, total);
    events_->processEvents();
}

uint16_t SimController::callUser(uint8_t fn, uint8_t argc, uint16_t *args, void *ctx)
{
    auto *self = static_cast<SimController *>(static_cast<SimMemory *>(ctx)->owner);
    // The bridge lets the GUI process events; a tick arriving meanwhile must
    // not enter the core again (its argument array is shared).
    self->inUserCall_ = true;
    self->stopDuringCall_ = false;
    uint16_t result = 0;
    // Nothing may unwind through the core; the call answers 0 like any
    // failed script call.
    try {
        try {
            result = self->bridge_->UserCallDispatcher(fn, argc, args);
        } catch (const std::bad_alloc &) {
            self->SimLog("(Warning: ESC script reported error: out of memory)\r\n");
        } catch (const std::exception &e) {
            self->SimLog(std::string("(Warning: ESC script reported error: ") + e.what() + ")\r\n");
        } catch (...) {
            self->SimLog("(Warning: ESC script reported error: unknown failure)\r\n");
        }
    } catch (...) {
        self->outOfMemory_ = true;  // not even the warning could be logged
        result = 0;
    }
    self->inUserCall_ = false;
    return result;
}

bool SimController::scriptWaitAbandoned()
{
    events_->processEvents();
    return stopDuringCall_ || stopRequested();
}

void SimController::SimRestart()
{
    if (inUserCall_) {
        // A restart cannot happen inside a user-function call; it ends a
        // script waiting without a time limit instead.
        stopDuringCall_ = true;
        return;
    }
    bool runnable = !asm_.image.empty() && asm_.lastAsmError.empty();
    for (ControlState *c : {&startStop, &step, &reset, &clearSimulIter, &autoRestartBox})
        c->shown = runnable;
    if (timer_.running())
        SimStartStop();
    startStop.enabled = true;
    step.enabled = true;
    menuBar.shown = true;
    log_.clear();
    events_->logCleared();
    reset.enabled = false;

    simTarget = asm_.target;
    mem.pgmSize = simTarget.pgmSize;
    mem.ramSize = simTarget.ramSize;
    simVm = zlk_vm_s{};
    simVm.ip = 0xFFFF;
    simVm.sp = simVm.sfp = simTarget.ramSize;
    mem.attach(simVm);
    simVm.call_user = &SimController::callUser;
    opCounter = 0;
    mem.simError = 0;
    mainEntry = 0;
    if (auto main = asm_.symbols.find("main"))
        mainEntry = *main;

    if (asm_.image.size() >= simTarget.pgmSize) {
        mem.simError = SIM_ERR_TOO_BIG;
        SimLog("(Reported error code " + std::to_string(SIM_ERR_TOO_BIG) + " on program start: Program is too big.)\r\n");
    } else {
        std::copy(asm_.image.begin(), asm_.image.end(), mem.codeMem.begin());
        if (!asm_.binTable.empty())
            rebuildAddrRowMap();
    }
    for (uint32_t a = 0; a < simTarget.ramSize; ++a)
        mem.dataMem[a] = a < asm_.image.size() ? asm_.image[a] : 0;
    mem.writes.clear();
    mem.trackWrites = false;  // the whole table is rebuilt or refreshed below
    zlk_host_call(&simVm, mainEntry);
    mem.trackWrites = true;
    if (mem.simError == 0)
        SimLog("(Program started.)\r\n");
    stack_.invalidate();  // every row changes on a restart
    SimRefresh(false);
    bridge_->RunStartHooks(iterCounter);
}

void SimController::rebuildAddrRowMap()
{
    // By image offset, so the listing follows ip whatever the program start.
    addrRowMap.assign(asm_.image.size(), -1);
    for (size_t r = 0; r < asm_.binTable.size(); ++r) {
        size_t offset = asm_.binTable[r].offset;
        if (offset < addrRowMap.size())
            addrRowMap[offset] = int(r);
    }
}

void SimController::SimTick()
{
    if (inUserCall_)
        return;  // a tick or step during a script call is dropped: the core is busy
    reset.enabled = true;
    menuBar.shown = false;
    if (simVm.ip != 0xFFFF && mem.simError == 0) {
        uint16_t at = simVm.ip;
        zlk_exec(&simVm);
        ++opCounter;
        if (simVm.fault & ZLK_FAULT_DIV_ZERO) {
            simVm.fault = 0;
            mem.simError |= SIM_ERR_DIV_ZERO;
            SimLog("(Division by zero at 0x" + hex4(at) + ".)\r\n");
        }
    } else {
        bool restart = autoRestart;
        ++iterCounter;
        if (mem.simError != 0)
            SimLog("Error: Simulation reported error code " + std::to_string(mem.simError));
        if (!restart) {
            SimLog("(Program stopped.)\r\n");
            startStop.enabled = false;
            step.enabled = false;
            if (timer_.running())
                SimStartStop();
        } else {
            SimLog("(Program end: new iteration will begin shortly)\r\n");
            SimRestart();
            SimStartStop();
        }
    }
    SimRefresh(true);
}

void SimController::SimStartStop()
{
    if (inUserCall_ && timer_.running())
        stopDuringCall_ = true;
    if (timer_.running()) {
        timer_.stop();
        startStop.caption = "Start";
    } else {
        timer_.start();
        startStop.caption = "Stop";
    }
    events_->refreshed();
}

void SimController::SimClearIter()
{
    iterCounter = 0;
    SimRestart();
}

void SimController::SimRefresh(bool follow)
{
    lastStackUpdate = stack_.refresh(int(simTarget.ramSize), simVm.sp, simVm.sfp, mem.writes);
    mem.writes.clear();

    if (prevIpRow_ >= 0 && size_t(prevIpRow_) < asm_.binTable.size())
        asm_.binTable[size_t(prevIpRow_)].marker = Marker::NoArrow;
    prevIpRow_ = -1;
    if (simVm.ip < addrRowMap.size()) {
        int row = addrRowMap[simVm.ip];
        if (row < 0) {
            mem.simError = SIM_ERR_NOT_INSN;
        } else if (size_t(row) < asm_.binTable.size()) {
            if (follow)
                events_->followListing(row);
            prevIpRow_ = row;
            asm_.binTable[size_t(row)].marker = Marker::ArrowRight;
        }
    }
    events_->refreshed();
}

}  // namespace zelkor::sim
