// The embedding interface of the script interpreter: one set of globals into
// which natives are registered and scripts are scanned, and calls of global
// lambdas with an operation limit.
#pragma once

#include "EscValue.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelkor::esc {

class Context;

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
    std::unordered_map<std::string, Value> globals_;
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
