// The built-in library that test scripts see: log and progress, timers, the
// 256 persistent slots, simulator access, strings and bytes, menus, message
// boxes, input dialogs, files and the serial link. Everything outside the
// interpreter goes through the small interfaces below, which the windows,
// the console runner and the tests back in their own way.
#pragma once

#include "EscContext.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor::sim {

// The "Scripts" menu while the script's menu function builds it.
class ScriptMenu {
public:
    virtual ~ScriptMenu() = default;
    virtual void addItem(const std::string &label, const std::string &function) = 0;
    virtual void addSeparator() = 0;
};

// What scripts reach of the simulator and its window.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual void simLog(std::string_view text) = 0;  // appends as given; lets the GUI process events
    virtual void simCls() = 0;
    virtual void simProgress(int actual, int total) = 0;
    virtual void refresh() = 0;  // lets the GUI process pending events
    virtual uint16_t opCounter() const = 0;
    virtual uint16_t iterCounter() const = 0;
    virtual uint16_t ip() const = 0;
    virtual uint16_t sp() const = 0;
    virtual uint16_t sfp() const = 0;
    virtual uint16_t mainEntry() const = 0;
    virtual std::vector<uint8_t> image() const = 0;  // the ASM IDE's image
    virtual ScriptMenu *menuUnderConstruction() = 0;  // null outside BuildScriptsMenu
};

// Modal dialogs. Texts are byte strings as the script gave them.
class ScriptDialogs {
public:
    virtual ~ScriptDialogs() = default;
    virtual void exclamation(const std::string &text) = 0;          // warning box
    virtual void promptOK(const std::string &text) = 0;             // information box
    virtual int promptYesNo(const std::string &text) = 0;           // 1 yes, 0 no
    virtual int promptYesNoCancel(const std::string &text) = 0;     // 1 yes, 0 no, -1 cancel
    virtual std::string inputString(const std::string &title, const std::string &prompt) = 0;
    virtual std::optional<int64_t> inputInt(const std::string &title, const std::string &prompt) = 0;  // empty: none
    virtual std::optional<double> inputDouble(const std::string &title, const std::string &prompt) = 0;
    virtual std::string inputText(const std::string &title, const std::string &prompt) = 0;  // InputIntArray's field
    // The index of the chosen entry, -1 when none was chosen.
    virtual int inputDropList(const std::string &title, const std::string &prompt,
                              const std::vector<std::string> &choices) = 0;
    // A file selector with the file type `extList` and all files, opening in
    // `folder`. On confirmation returns the path and sets `folder` to the
    // folder the selector was showing; nullopt when cancelled.
    virtual std::optional<std::string> selectFile(bool forSaving, const std::string &title, const std::string &extList,
                                                  std::string &folder) = 0;
};

// Dialogs closed as soon as they open: message boxes show nothing, questions
// answer no (or cancel), inputs are empty, file selectors are cancelled.
class ClosedDialogs : public ScriptDialogs {
public:
    void exclamation(const std::string &) override {}
    void promptOK(const std::string &) override {}
    int promptYesNo(const std::string &) override { return 0; }
    int promptYesNoCancel(const std::string &) override { return -1; }
    std::string inputString(const std::string &, const std::string &) override { return {}; }
    std::optional<int64_t> inputInt(const std::string &, const std::string &) override { return std::nullopt; }
    std::optional<double> inputDouble(const std::string &, const std::string &) override { return std::nullopt; }
    std::string inputText(const std::string &, const std::string &) override { return {}; }
    int inputDropList(const std::string &, const std::string &, const std::vector<std::string> &) override
    {
        return -1;
    }
    std::optional<std::string> selectFile(bool, const std::string &, const std::string &, std::string &) override
    {
        return std::nullopt;
    }
};

// Time for the timers and the serial waits.
class ScriptClock {
public:
    virtual ~ScriptClock() = default;
    virtual int64_t tickMs() = 0;           // process clock, milliseconds
    virtual int64_t calendarSeconds() = 0;  // seconds since 1970-01-01
};

// The process clock and the calendar.
class SystemScriptClock : public ScriptClock {
public:
    int64_t tickMs() override;
    int64_t calendarSeconds() override;
};

// The serial link as the built-ins use it (one per process).
class ScriptSerial {
public:
    virtual ~ScriptSerial() = default;
    // 0 on success, 1 on failure (also when a link is open already).
    virtual int open(const std::string &port, int baudRate, int parity, int byteSize, bool cts) = 0;
    virtual void close() = 0;
    virtual bool connected() = 0;
    virtual bool send(const std::string &bytes) = 0;  // queued
    virtual bool txPending() = 0;
    virtual bool rxAvailable() = 0;
    virtual uint8_t readByte() = 0;  // 0 when empty
    // Sleeps until a received byte is available, `timeoutMs` passed or the
    // link is not open; answers rxAvailable().
    virtual bool waitRx(int timeoutMs) = 0;
    // True when the user asked the simulation to stop or reset: waits without
    // a time limit end then with the empty result.
    virtual bool waitAbandoned() = 0;
};

// A link that is never open: writes and frame sends return 0 at once, reads
// find nothing, waits end at once.
class ClosedSerial : public ScriptSerial {
public:
    int open(const std::string &, int, int, int, bool) override { return 1; }
    void close() override {}
    bool connected() override { return false; }
    bool send(const std::string &) override { return false; }
    bool txPending() override { return false; }
    bool rxAvailable() override { return false; }
    uint8_t readByte() override { return 0; }
    bool waitRx(int) override { return false; }
    bool waitAbandoned() override { return true; }
};

struct ScriptTimer {
    bool running = false;
    int64_t startTick = 0;     // ms of the process clock
    int64_t startTime = 0;     // calendar seconds
    double total = 0;          // seconds
};

// Process-wide state of the built-ins, kept across loads, runs and restarts.
struct BuiltinState {
    std::array<esc::Value, 256> scriptGlobals;
    std::array<ScriptTimer, 4> scriptTimers;
    std::string lastScriptDir;
};

struct BuiltinEnv {
    ScriptHost &host;
    ScriptDialogs &dialogs;
    ScriptSerial &serial;
    ScriptClock &clock;
    BuiltinState &state;
};

// The signature texts of the 65 built-ins, in registration order.
extern const char *const kBuiltinSignatures[65];

// Registers the 65 built-ins into `context` in their order (the standard
// library goes after them). `env` must outlive the context.
void registerBuiltins(esc::Context &context, BuiltinEnv &env);

// Script string <-> byte text: every element must be an integer in the
// 32-bit range and gives its low 8 bits, else the whole text is empty.
std::string ScriptBytes(const esc::Value &v);
esc::Value BytesScript(std::string_view bytes);

}  // namespace zelkor::sim
