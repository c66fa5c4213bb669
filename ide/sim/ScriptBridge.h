// The script bridge: answers the VM's user functions, the start hooks and the
// "Scripts" menu with functions of the test script. Every operation reads the
// script file again and runs in a fresh context, so an edited script takes
// effect at the next call and no script global outlives the operation; values
// that must persist live in the built-ins' state. What a load produces (the
// built-ins, the standard library and the script's definitions, or its parse
// error) is kept while the file's bytes stay the same: each context starts
// from that shared set of globals and writes only to its own.
#pragma once

#include "EscContext.h"
#include "ScriptBuiltins.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelkor::sim {

// One entry of the "Scripts" menu: a label running a script function, or a separator.
struct ScriptMenuEntry {
    bool separator = false;
    std::string label;
    std::string function;
    bool operator==(const ScriptMenuEntry &) const = default;
};

class ScriptBridge {
public:
    static constexpr int64_t kOpLimit = 2147483647;

    explicit ScriptBridge(BuiltinEnv env) : env_(env) {}
    // The kept built-ins refer to this bridge's environment.
    ScriptBridge(const ScriptBridge &) = delete;
    ScriptBridge &operator=(const ScriptBridge &) = delete;

    void SetScriptPath(std::string path) { scriptPath_ = std::move(path); }
    const std::string &scriptPath() const { return scriptPath_; }
    // While `*stop` is true, every script call ends at once as frozen (a
    // wall-clock limit of the run); null for none. It must outlive the bridge's use.
    void setStopFlag(const std::atomic<bool> *stop) { stop_ = stop; }

    // Reads the script and starts `context` from the globals of its text
    // (the built-ins, the standard library and the script's definitions);
    // returns the parse error ("" when loaded), already logged.
    std::string LoadScript(esc::Context &context);
    // Calls the global lambda `name` with exactly `args.size()` parameters;
    // raises a script error when there is none.
    esc::Value CallScriptFunction(esc::Context &context, const std::string &name, std::vector<esc::Value> args,
                                  int64_t opLimit);

    uint16_t UserCallDispatcher(uint8_t fn, uint8_t argc, const uint16_t *args);
    void RunScriptFunction(const std::string &name);
    void RunStartHooks(uint16_t iterCounter);
    std::vector<ScriptMenuEntry> BuildScriptsMenu();

    // The menu being built while BuildScriptsMenu runs the script's menu function.
    ScriptMenu *menuUnderConstruction() { return building_ ? &menu_ : nullptr; }

private:
    struct Menu : ScriptMenu {
        std::vector<ScriptMenuEntry> entries;
        void addItem(const std::string &label, const std::string &function) override
        {
            entries.push_back({false, label, function});
        }
        void addSeparator() override { entries.push_back({true, {}, {}}); }
    };

    void log(std::string_view text) { env_.host.simLog(text); }
    void callLogged(esc::Context &context, const std::string &name);
    // One read of the script file; no path reads as empty text.
    struct ScriptFile {
        std::optional<std::string> bytes;
        std::string error;  // when there are no bytes
    };
    ScriptFile readScriptFile() const;
    std::string loadFrom(esc::Context &context, ScriptFile file);
    // The globals of `text` loaded, or its parse error: kept for the text
    // last loaded.
    struct Loaded {
        std::string error;
        bool failed = false;
        esc::SharedGlobals globals;
    };
    const Loaded &load(std::string text);

    BuiltinEnv env_;
    esc::SharedGlobals builtins_;  // the built-ins and the standard library
    bool haveLoaded_ = false;
    std::string loadedText_;
    Loaded loaded_;
    std::string scriptPath_;
    const std::atomic<bool> *stop_ = nullptr;
    Menu menu_;
    bool building_ = false;
};

}  // namespace zelkor::sim
