#include "EscContext.h"

#include "EscEval.h"
#include "EscParser.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace zelkor::esc {

Context::Context() = default;
Context::~Context() = default;

void Context::registerNative(std::string_view signature, NativeFunction fn)
{
    std::string name;
    std::vector<std::string> params;
    bool variadic = false;
    parseSignature(signature, name, params, variadic);
    auto *lambda = new LambdaNode;
    Value value = Value::lambda(lambda);
    lambda->name = name;
    for (std::string &p : params)
        lambda->params.push_back(Param{std::move(p), false, nullptr});
    lambda->variadic = variadic;
    lambda->required = lambda->params.size();
    lambda->native = std::move(fn);
    globals_[name] = std::move(value);
}

void Context::scan(std::string_view text, std::string_view fileName)
{
    try {
        ParsedScript parsed = parseScript(text, fileName);
        for (auto &[name, value] : parsed.definitions)
            globals_[name] = std::move(value);
    } catch (const std::bad_alloc &) {
        raise("out of memory");  // the syntax tree of a huge script
    } catch (const std::length_error &) {
        raise("out of memory");
    }
}

const Value *Context::global(std::string_view name) const
{
    auto it = globals_.find(std::string(name));
    return it == globals_.end() ? nullptr : &it->second;
}

void Context::setGlobal(std::string_view name, Value value)
{
    globals_[std::string(name)] = std::move(value);
}

void Context::setStopFlag(const std::atomic<bool> *flag)
{
    stopFlag_ = flag;
    checkAt_ = flag ? std::min(checkAt_, ops_) : opLimit_;
}

void Context::checkOperations()
{
    if (ops_ > opLimit_ || stopRequested())
        raise("out of operations limit - considered frozen");
    checkAt_ = stopFlag_ && opLimit_ - ops_ > kStopCheckInterval ? ops_ + kStopCheckInterval : opLimit_;
}

Value Context::call(const Value &lambda, std::vector<Value> args, int64_t opLimit)
{
    // Nested calls (a native calling back into the script) share the budget.
    bool outermost = depth_ == 0;
    if (outermost) {
        ops_ = 0;
        opLimit_ = opLimit;
        checkAt_ = stopFlag_ ? 0 : opLimit;
        stackBase_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    }
    Value keep = lambda;  // the function outlives a redefinition during the call
    Evaluator evaluator(*this);
    try {
        return evaluator.call(keep, args, nullptr);
    } catch (const std::bad_alloc &) {
        // Memory the value counting does not see (strings of natives, the
        // syntax tree) ran out: a script error, not the host's problem.
        raise("out of memory");
    } catch (const std::length_error &) {
        raise("out of memory");
    }
}

}  // namespace zelkor::esc
