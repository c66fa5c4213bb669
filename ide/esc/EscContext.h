// The embedding interface of the script interpreter: one set of globals into
// which natives are registered and scripts are scanned, and calls of global
// lambdas with an operation limit.
#pragma once

#include "EscValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelkor::esc {

class Context;

struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
using GlobalMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

// Globals that contexts start from and share (a host's natives, the standard
// library, a script's definitions: built once, used by many calls). No
// context changes them: a context writes a global into its own map, copying
// the shared entry there first, and arrays and maps are copied on write, so
// nothing a call does reaches the shared set. The values' counts are plain
// integers: a set is shared on one thread only.
struct GlobalSet {
    GlobalMap values;
};
using SharedGlobals = std::shared_ptr<const GlobalSet>;

// What a native built-in sees of its call.
struct NativeCall {
    Context &context;
    std::vector<Value> &args;  // exactly as many as the signature names (or more, with "...")
    Value *self;               // the instance, or null
    const Value &arg(size_t i) const { return args[i]; }
};

class Context {
public:
    Context();
    // A context whose globals start as `base` (null: none).
    explicit Context(SharedGlobals base);
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    // Registers a native under a signature text such as
    // "SerialWaitFrame16BE(frameStartStr, timeout)"; a call with another
    // argument count is a script error before `fn` runs. A final "..." in the
    // list accepts extra arguments.
    void registerNative(std::string_view signature, NativeFunction fn);

    // Parses a script (global function definitions only) and puts each into
    // the globals; a later definition replaces an earlier one or a native.
    // Parse errors raise ScriptError naming the line; a script too big for
    // the memory left raises "out of memory".
    void scan(std::string_view text, std::string_view fileName = {});

    const Value *global(std::string_view name) const;
    void setGlobal(std::string_view name, Value value);

    // The globals as they are now, as a set other contexts can start from;
    // this context goes on from that set with no globals of its own.
    // Neither may be used while a call runs (a script error).
    SharedGlobals shareGlobals();
    // Starts over from `base`: every global this context set is dropped.
    void resetGlobals(SharedGlobals base);

    // Calls a lambda with no instance. Every evaluation step counts against
    // `opLimit`; past it the call raises "out of operations limit - considered
    // frozen". Script errors reach the caller as ScriptError.
    Value call(const Value &lambda, std::vector<Value> args, int64_t opLimit);

    // A host's way to stop a running call from outside (a wall-clock limit):
    // while `flag` is set and true, the running call raises "out of operations
    // limit - considered frozen" within the next 1024 counted operations. The
    // flag must outlive its use; null detaches it.
    void setStopFlag(const std::atomic<bool> *flag);
    // For natives that wait: whether the host asked the running call to stop.
    bool stopRequested() const { return stopFlag_ && stopFlag_->load(std::memory_order_relaxed); }

    // Bounds on nesting: script calls, and the native stack the evaluation
    // may take below the outermost call (the syntax tree of one function is
    // itself bounded by the parser).
    static constexpr int kMaxDepth = 10000;
    static constexpr size_t kMaxStackBytes = size_t(2) << 20;

private:
    friend class Evaluator;
    GlobalMap own_;       // what this context set, over...
    SharedGlobals base_;  // ...the shared globals it started from
    // Identifies this context and the names its own map holds; Name caches
    // keep entries found under the stamp (see Name).
    uint64_t stamp_ = 0;
    void newStamp();
    const Value *findGlobal(std::string_view name) const;
    Value &ownGlobal(std::string_view name);
    int64_t ops_ = 0;
    int64_t opLimit_ = 0;
    // The operation count at which the slow check runs next: the limit, or
    // earlier while a stop flag is set.
    int64_t checkAt_ = 0;
    const std::atomic<bool> *stopFlag_ = nullptr;
    static constexpr int64_t kStopCheckInterval = 1024;
    void checkOperations();
    int depth_ = 0;
    uintptr_t stackBase_ = 0;
};

// The standard library: is_number .. pow; registered after the host's natives.
void registerStdLib(Context &context);

}  // namespace zelkor::esc
