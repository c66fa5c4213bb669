// Stand-ins for what the simulator's script side talks to: a host that
// ignores everything, and a clock the test sets.
#pragma once

#include "ScriptBuiltins.h"

namespace zelkor::test {

class QuietHost : public sim::ScriptHost {
public:
    void simLog(std::string_view) override {}
    void simCls() override {}
    void simProgress(int, int) override {}
    void refresh() override {}
    uint16_t opCounter() const override { return 0; }
    uint16_t iterCounter() const override { return 0; }
    uint16_t ip() const override { return 0; }
    uint16_t sp() const override { return 0; }
    uint16_t sfp() const override { return 0; }
    uint16_t mainEntry() const override { return 0; }
    std::vector<uint8_t> image() const override { return {}; }
    sim::ScriptMenu *menuUnderConstruction() override { return nullptr; }
};

class ManualClock : public sim::ScriptClock {
public:
    int64_t ms = 0, seconds = 0;
    int64_t tickMs() override { return ms; }
    int64_t calendarSeconds() override { return seconds; }
};

}  // namespace zelkor::test
