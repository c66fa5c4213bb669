#include "SimController.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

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
    // Inside a batch the counter advances when the core returns; the script
    // sees it as a tick per instruction would have left it.
    if (self->inBatch_)
        self->opCounter = uint16_t(self->runBase_ + self->simVm.run_done);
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
    if (self->inBatch_) {
        // Stop or Reset pressed, the time is up, or the timer stopped: the
        // batch ends after this instruction. Changed breakpoints need a new
        // map, which the core must not be holding.
        if (self->stopDuringCall_ || self->stopRequested() || self->outOfMemory_ ||
            (self->timerBatch_ && !self->timer_.running()))
            self->haltBatch_ = true;
        if (self->haltBatch_ || self->stopMapsStale_)
            self->simVm.stop_request = 1;
    }
    return result;
}

bool SimController::scriptWaitAbandoned()
{
    events_->processEvents();
    return stopDuringCall_ || stopRequested();
}

void SimController::SimRestart()
{
    if (inUserCall_ || inBatch_) {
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
    forgetTarget();
    passBreak_ = false;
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
    // Breakpoints belong to one listing: another image or listing drops them.
    bool sameListing = asm_.image == breakImage_ && asm_.binTable.size() == breakRowOffsets_.size();
    for (size_t r = 0; sameListing && r < asm_.binTable.size(); ++r)
        sameListing = asm_.binTable[r].offset == breakRowOffsets_[r];
    if (!sameListing) {
        breakRows_.clear();
        breakImage_ = asm_.image;
        breakRowOffsets_.clear();
        for (const ListingRow &row : asm_.binTable)
            breakRowOffsets_.push_back(row.offset);
    }
    stopMapsStale_ = true;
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
    if (inUserCall_ || inBatch_)
        return;  // a tick or step during a script call is dropped: the core is busy
    reset.enabled = true;
    menuBar.shown = false;
    if (simVm.ip != 0xFFFF && mem.simError == 0) {
        uint16_t at = simVm.ip;
        zlk_exec(&simVm);
        ++opCounter;
        passBreak_ = false;
        if (simVm.fault & ZLK_FAULT_DIV_ZERO) {
            simVm.fault = 0;
            mem.simError |= SIM_ERR_DIV_ZERO;
            SimLog("(Division by zero at 0x" + hex4(at) + ".)\r\n");
        }
    } else {
        endOfRun();
    }
    SimRefresh(true);
}

// The tick after the one that finished the run, whatever ran it.
void SimController::endOfRun()
{
    forgetTarget();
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

uint64_t SimController::SimRunBatch(uint64_t maxInsns)
{
    if (inUserCall_ || inBatch_ || finished() || maxInsns == 0)
        return 0;
    reset.enabled = true;
    menuBar.shown = false;
    inBatch_ = true;
    shadow_.assign(mem.dataMem.begin(), mem.dataMem.begin() + mem.ramSize);
    BatchEnd end = execute(maxInsns, false, nullptr);
    reportChangedRows();
    inBatch_ = false;
    SimRefresh(true);
    return end.done;
}

void SimController::SimTimerTick()
{
    if (inUserCall_ || inBatch_)
        return;
    if (finished()) {
        SimTick();
        return;
    }
    if (targetRow_ < 0 && speed_ == SimSpeed::OnePerTick) {
        if (stopMapsStale_)
            rebuildStopMaps();
        uint16_t ip = simVm.ip;
        if (!passBreak_ && ip < timerMap_.size() && (timerMap_[ip] & (kStopBreak | kStopTarget))) {
            reset.enabled = true;
            menuBar.shown = false;
            stopAtBreak();
        } else {
            SimTick();
        }
        return;
    }
    if (targetRow_ >= 0 || speed_ == SimSpeed::FullSpeed) {
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kFullSpeedSliceMs);
        timedRun(UINT64_MAX, &deadline);
    } else {
        timedRun(kManyPerTick, nullptr);
    }
}

void SimController::timedRun(uint64_t maxInsns, const Clock::time_point *deadline)
{
    reset.enabled = true;
    menuBar.shown = false;
    inBatch_ = true;
    timerBatch_ = true;
    shadow_.assign(mem.dataMem.begin(), mem.dataMem.begin() + mem.ramSize);
    BatchEnd end = execute(maxInsns, true, deadline);
    reportChangedRows();
    timerBatch_ = false;
    inBatch_ = false;
    if (end.atBreak)
        stopAtBreak();
    else
        SimRefresh(true);
}

// Before a breakpoint or the target: the timer stops as by Stop, the listing
// shows the row, and the next Start runs this instruction first.
void SimController::stopAtBreak()
{
    passBreak_ = true;
    forgetTarget();
    if (timer_.running())
        SimStartStop();
    SimRefresh(true);
}

SimController::BatchEnd SimController::execute(uint64_t maxInsns, bool breaks, const Clock::time_point *deadline)
{
    // Small enough pieces that a time slice or the console's time limit is
    // noticed within milliseconds.
    constexpr uint32_t kPiece = 1u << 20, kTimedPiece = 1u << 16;
    BatchEnd end;
    simVm.code_direct = mem.codeMem.data();
    simVm.code_direct_size = mem.pgmSize;
    simVm.data_direct = mem.dataMem.data();
    simVm.data_direct_size = mem.ramSize;
    haltBatch_ = false;
    while (end.done < maxInsns && !finished()) {
        if (stopMapsStale_)
            rebuildStopMaps();
        const std::vector<uint8_t> &map = breaks ? timerMap_ : notInsnMap_;
        uint16_t ip = simVm.ip;
        // The core runs the first instruction of a call whatever the map
        // says; it is checked here.
        if (ip < map.size() && map[ip] != 0) {
            if (map[ip] & kStopNotInsn)
                break;  // the refresh sets SIM_ERR_NOT_INSN, as after a tick
            if (!passBreak_) {
                end.atBreak = true;
                break;
            }
        }
        uint32_t piece = uint32_t(std::min<uint64_t>(maxInsns - end.done, deadline ? kTimedPiece : kPiece));
        simVm.stop_map = map.empty() ? nullptr : map.data();
        simVm.stop_map_size = uint32_t(map.size());
        simVm.stop_request = 0;
        runBase_ = opCounter;
        uint32_t n = zlk_run(&simVm, piece);
        simVm.stop_map = nullptr;
        simVm.stop_map_size = 0;
        opCounter = uint16_t(runBase_ + n);
        end.done += n;
        if (n != 0)
            passBreak_ = false;
        if (simVm.fault & ZLK_FAULT_DIV_ZERO) {
            // div and mod are one byte long: the faulting one ends just before ip.
            simVm.fault = 0;
            mem.simError |= SIM_ERR_DIV_ZERO;
            SimLog("(Division by zero at 0x" + hex4(uint16_t(simVm.ip - 1)) + ".)\r\n");
        }
        if (haltBatch_ || n == 0 || (deadline && Clock::now() >= *deadline))
            break;
    }
    return end;
}

// Direct writes leave no trace: the rows whose bytes differ from before the
// batch are the ones a view must redraw.
void SimController::reportChangedRows()
{
    const uint8_t *now = mem.dataMem.data();
    const uint8_t *before = shadow_.data();
    size_t size = shadow_.size();
    constexpr size_t kBlock = 64;
    for (size_t at = 0; at < size; at += kBlock) {
        size_t len = std::min(kBlock, size - at);
        if (std::memcmp(now + at, before + at, len) == 0)
            continue;
        for (size_t a = at; a < at + len; ++a)
            if (now[a] != before[a])
                mem.writes.push_back(uint16_t(a));
    }
}

bool SimController::isInsnRow(int row) const
{
    if (row < 0 || size_t(row) >= asm_.binTable.size())
        return false;
    size_t offset = asm_.binTable[size_t(row)].offset;
    return offset < addrRowMap.size() && addrRowMap[offset] == row;
}

bool SimController::SimToggleBreakpoint(int listingRow)
{
    if (!isInsnRow(listingRow))
        return false;
    if (!breakRows_.erase(listingRow))
        breakRows_.insert(listingRow);
    stopMapsStale_ = true;
    return true;
}

bool SimController::SimHasBreakpoint(int listingRow) const { return breakRows_.count(listingRow) != 0; }

bool SimController::SimRunToCursor(int listingRow)
{
    if (!isInsnRow(listingRow) || !startStop.enabled)
        return false;
    targetRow_ = listingRow;
    stopMapsStale_ = true;
    passBreak_ = true;
    if (timer_.running())
        restartTimer();  // at the full-speed interval
    else
        SimStartStop();
    return true;
}

void SimController::forgetTarget()
{
    if (targetRow_ >= 0) {
        targetRow_ = -1;
        stopMapsStale_ = true;
    }
}

void SimController::setSpeed(SimSpeed speed)
{
    if (speed == speed_)
        return;
    speed_ = speed;
    if (timer_.running())
        restartTimer();
}

int SimController::tickIntervalMs() const
{
    return targetRow_ >= 0 || speed_ == SimSpeed::FullSpeed ? 0 : kTickMs;
}

void SimController::restartTimer()
{
    timer_.stop();
    timer_.start();
}

// Only outside zlk_run: the core holds the map's address while it runs.
void SimController::rebuildStopMaps()
{
    stopMapsStale_ = false;
    size_t size = addrRowMap.size();
    notInsnMap_.assign(size, 0);
    bool notInsn = false;
    for (size_t a = 0; a < size; ++a) {
        if (addrRowMap[a] < 0) {
            notInsnMap_[a] = kStopNotInsn;
            notInsn = true;
        }
    }
    timerMap_ = notInsnMap_;
    bool marked = notInsn;
    auto mark = [&](int row, uint8_t bit) {
        if (isInsnRow(row)) {
            timerMap_[asm_.binTable[size_t(row)].offset] |= bit;
            marked = true;
        }
    };
    for (int row : breakRows_)
        mark(row, kStopBreak);
    mark(targetRow_, kStopTarget);
    if (!notInsn)
        notInsnMap_.clear();  // nothing to stop at: the core's fastest path
    if (!marked)
        timerMap_.clear();
}

void SimController::SimStartStop()
{
    if (inUserCall_ && timer_.running())
        stopDuringCall_ = true;
    if (timer_.running()) {
        timer_.stop();
        startStop.caption = "Start";
        forgetTarget();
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
