/*
 * Answers the simulator's user calls, start hooks, single function runs and the "Scripts" menu by
 * running functions of the test script. Every entry point goes the same way: readScriptFile reads
 * the script, loadFrom gives a fresh context the globals that load() produced, and
 * CallScriptFunction calls a named global lambda. load() builds the built-ins once per bridge and
 * keeps the result of the last text it loaded, so an unchanged file is not scanned again. Load and
 * call errors are written to the simulator log instead of being passed to the caller, except that
 * BuildScriptsMenu passes on any exception.
 */
#include "ScriptBridge.h"

#include "FileRead.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace zelkor::sim {

namespace {

// Four uppercase hex digits of the low 16 bits, e.g. 0x1A gives "001A"; the buffer holds the four
// digits and the terminator.
std::string hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
    return buf;
}

// A path with an embedded NUL is refused because c_str() would end at the NUL and stat a different
// name.
bool fileExists(const std::string &path)
{
    struct stat st;
    return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// With no path set, the bytes are present but empty, so the load goes ahead on empty text instead
// of failing.
ScriptBridge::ScriptFile ScriptBridge::readScriptFile() const
{
    ScriptFile file;
    if (scriptPath_.empty())
        file.bytes.emplace();
    else
        file.bytes = files::readRegularFile(scriptPath_, file.error);
    return file;
}

std::string ScriptBridge::LoadScript(esc::Context &context)
{
    return loadFrom(context, readScriptFile());
}

// A missing or unreadable file reads as empty text; so does a directory or a
// FIFO, which is never waited on. Only running out of memory is an error.
std::string ScriptBridge::loadFrom(esc::Context &context, ScriptFile file)
{
    context.setStopFlag(stop_);
    std::string error;
    try {
        // Only an out-of-memory read becomes an error; other failed reads load as empty text
        // below.
        if (!file.bytes && file.error == "out of memory")
            esc::raise(file.error);
        // A reference into the kept result, valid until the next load.
        const Loaded &loaded = load(file.bytes ? std::move(*file.bytes) : std::string());
        if (!loaded.failed) {
            context.resetGlobals(loaded.globals);
            return {};
        }
        error = loaded.error;
    } catch (const esc::ScriptError &e) {
        error = e.message;
    } catch (const std::bad_alloc &) {
        error = "out of memory";
    } catch (const std::length_error &) {
        error = "out of memory";
    }
    if (!error.empty())
        log("(Warning: ESC script reported error at script load-time: " + error + ")\r\n");
    // A failed load whose message is empty still returns "error", so callers always see a
    // non-empty result on failure; it is not logged.
    return error.empty() ? std::string("error") : error;
}

// The bytes are compared, not the file's size or time: an edit within the
// same second that keeps the size must take effect too.
const ScriptBridge::Loaded &ScriptBridge::load(std::string text)
{
    if (haveLoaded_ && text == loadedText_)
        return loaded_;
    // The built-ins are registered once, in a throwaway context, and every later context is
    // layered on its shared globals.
    if (!builtins_) {
        esc::Context context;
        registerBuiltins(context, env_);
        esc::registerStdLib(context);
        builtins_ = context.shareGlobals();
    }
    Loaded next;
    try {
        esc::Context context(builtins_);
        context.scan(text);
        next.globals = context.shareGlobals();
    } catch (const esc::ScriptError &e) {
        // Running out of memory depends on what else is alive, not on the
        // text: it is not kept.
        if (e.message == "out of memory")
            throw;
        next.failed = true;
        next.error = e.message;
    }
    // The flag is down while the text and result are replaced, so an exception partway through
    // cannot leave a match against the wrong result.
    haveLoaded_ = false;
    loadedText_ = std::move(text);
    loaded_ = std::move(next);
    haveLoaded_ = true;
    return loaded_;
}

esc::Value ScriptBridge::CallScriptFunction(esc::Context &context, const std::string &name,
                                            std::vector<esc::Value> args, int64_t opLimit)
{
    env_.host.refresh();
    const esc::Value *fn = context.global(name);
    // An exact match is required: for argc 3, a `function3` taking two parameters, or a variadic
    // one, raises the error below.
    if (!fn || !fn->isLambda() || fn->lambdaNode().params.size() != args.size() || fn->lambdaNode().variadic) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d", int(args.size()));
        esc::raise("Could not find lambda " + name + " with number of arguments " + buf + "!");
    }
    esc::Value lambda = *fn;
    return context.call(lambda, std::move(args), opLimit);
}

uint16_t ScriptBridge::UserCallDispatcher(uint8_t fn, uint8_t argc, const uint16_t *args)
{
    // For example, fn 2 with arguments 1 and 0xFFFF logs "($fn 2 call, 2 args: 0x0001, 0xFFFF)".
    std::string line = "($fn " + std::to_string(fn) + " call, " + std::to_string(argc) + " args: ";
    for (unsigned i = 0; i < argc; ++i)
        line += (i ? ", 0x" : "0x") + hex4(args[i]);
    log(line + ")\r\n");
    if (scriptPath_.empty()) {
        log("(no ESC script defined)\r\n");
        return 0;
    }
    // The file is read first: when that works it exists, and the common
    // call saves asking the system about it.
    ScriptFile file = readScriptFile();
    // An existing file that cannot be read goes on as empty text, so its call then fails to find
    // the function.
    if (!file.bytes && file.error != "out of memory" && !fileExists(scriptPath_)) {
        log("(Error: could not open ESC script!)\r\n");
        return 0;
    }
    uint16_t result = 0;
    esc::Context context;
    // A failed load has already been logged by loadFrom; the result stays 0.
    if (loadFrom(context, std::move(file)).empty()) {
        std::vector<esc::Value> values;
        for (unsigned i = 0; i < argc; ++i)
            values.emplace_back(double(int16_t(args[i])));
        try {
            esc::Value v = CallScriptFunction(context, "function" + std::to_string(fn), std::move(values), kOpLimit);
            double d = v.isNumber() ? v.number() : NAN;
            // The result is truncated toward zero and its low 16 bits are kept: -1.7 gives 0xFFFF,
            // 70000 gives 0x1170. NaN and out-of-range numbers fail the comparisons and return 0.
            if (v.isNumber() && d >= -2147483648.0 && d <= 2147483647.0)
                result = uint16_t(int64_t(std::trunc(d)));
            else
                log("(Warning: ESC script return type is not an INT!)\r\n");
        } catch (const esc::ScriptError &e) {
            log("(Warning: ESC script reported error: " + e.message + ")\r\n");
            result = 0;
        }
    }
    log("(function returned 0x" + hex4(result) + ")\r\n");
    return result;
}

// A call with no arguments whose script errors are logged and not passed on.
void ScriptBridge::callLogged(esc::Context &context, const std::string &name)
{
    try {
        CallScriptFunction(context, name, {}, kOpLimit);
    } catch (const esc::ScriptError &e) {
        log("(Warning: ESC script reported error: " + e.message + ")\r\n");
    }
}

void ScriptBridge::RunScriptFunction(const std::string &name)
{
    esc::Context context;
    if (!LoadScript(context).empty())
        return;
    log("(ESC script function call: " + name + ")\r\n");
    callLogged(context, name);
    log("(end function)\r\n");
}

void ScriptBridge::RunStartHooks(uint16_t iterCounter)
{
    esc::Context context;
    if (!LoadScript(context).empty())
        return;
    // initSimulationBatch runs only on the first iteration; initSimulation runs on every start.
    if (iterCounter == 0) {
        log("(ESC script first-time initSimulationBatch() call)\r\n");
        callLogged(context, "initSimulationBatch");
    }
    log("(ESC script first-time initSimulation() call)\r\n");
    callLogged(context, "initSimulation");
}

std::vector<ScriptMenuEntry> ScriptBridge::BuildScriptsMenu()
{
    menu_.entries.clear();
    // While the flag is set, menuUnderConstruction hands out menu_, so AddMenuItem and
    // AddMenuSeparator work only during this call.
    building_ = true;
    try {
        RunScriptFunction("menu");
    } catch (...) {
        // Cleared before rethrowing, so menu calls made later are refused again.
        building_ = false;
        throw;
    }
    building_ = false;
    // The moved-from entries are cleared at the start of the next build.
    return std::move(menu_.entries);
}

}  // namespace zelkor::sim
