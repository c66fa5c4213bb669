// A simulator with a test script, run by hand: the run timer is a flag, the
// log is captured, dialogs are never answered.
#pragma once

#include "Assembler.h"
#include "OpcodeTable.h"
#include "SimController.h"
#include "SimTestDoubles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace zelkor::test {

class FlagTimer : public sim::RunTimer {
public:
    void start() override { running_ = true; }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }

private:
    bool running_ = false;
};

// Records what the controller tells a view; processEvents can run a hook
// (a tick or a button press arriving in the middle of a script call).
class RecordingEvents : public sim::SimEvents {
public:
    std::vector<int> followed;
    std::function<void()> onProcessEvents;
    void followListing(int row) override { followed.push_back(row); }
    void processEvents() override
    {
        if (onProcessEvents)
            onProcessEvents();
    }
};

class SimFixture : public ::testing::Test {
protected:
    OpcodeTable opcodes;
    AsmState asmState;
    FlagTimer timer;
    sim::ClosedDialogs dialogs;
    sim::ClosedSerial serial;
    ManualClock clock;
    sim::BuiltinState builtins;
    RecordingEvents events;
    sim::SimController sim{asmState, timer, dialogs, serial, clock, builtins};
    std::filesystem::path dir;

    void SetUp() override
    {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(testing::TempDir()) / (std::string("sim_") + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        sim.setEvents(&events);
    }

    // Assembles `text` into the ASM IDE state and clears the iterations, as
    // every assembly in the window does.
    void load(const std::string &text)
    {
        std::string status = assembleAndReport(opcodes, text, asmState);
        ASSERT_EQ(status, "CODE OK") << text;
        sim.SimClearIter();
    }
    void script(const std::string &text)
    {
        std::ofstream((dir / "test.esc").string(), std::ios::binary) << text;
        sim.bridge().SetScriptPath((dir / "test.esc").string());
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            sim.SimTick();
    }
    std::string dataBytes(int from, int count)
    {
        std::string out;
        for (int a = from; a < from + count; ++a) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%02X", sim.mem.dataMem[size_t(a)]);
            out += (out.empty() ? "" : " ") + std::string(buf);
        }
        return out;
    }
};

}  // namespace zelkor::test
