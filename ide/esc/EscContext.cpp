#include "EscContext.h"

#include "EscEval.h"
#include "EscParser.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace zelkor::esc {

namespace {

std::atomic<uint64_t> gStamps{0};

}  // namespace

Context::Context() { newStamp(); }
Context::Context(SharedGlobals base) : base_(std::move(base)) { newStamp(); }
Context::~Context() = default;

void Context::newStamp()
{
    stamp_ = gStamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

const Value *Context::findGlobal(std::string_view name) const
{
    auto it = own_.find(name);
    if (it != own_.end())
        return &it->second;
    if (base_) {
        auto b = base_->values.find(name);
        if (b != base_->values.end())
            return &b->second;
    }
    return nullptr;
}

// The entry of this context's own map, copied from the base when it is new.
Value &Context::ownGlobal(std::string_view name)
{
    auto it = own_.find(name);
    if (it != own_.end())
        return it->second;
    Value start;
    if (base_) {
        auto b = base_->values.find(name);
        if (b != base_->values.end())
            start = b->second;
    }
    Value &entry = own_.emplace(std::string(name), std::move(start)).first->second;
    newStamp();
    return entry;
}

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
    ownGlobal(name) = std::move(value);
}

void Context::scan(std::string_view text, std::string_view fileName)
{
    try {
        ParsedScript parsed = parseScript(text, fileName);
        for (auto &[name, value] : parsed.definitions)
            ownGlobal(name) = std::move(value);
    } catch (const std::bad_alloc &) {
        raise("out of memory");  // the syntax tree of a huge script
    } catch (const std::length_error &) {
        raise("out of memory");
    }
}

const Value *Context::global(std::string_view name) const
{
    return findGlobal(name);
}

void Context::setGlobal(std::string_view name, Value value)
{
    ownGlobal(name) = std::move(value);
}

SharedGlobals Context::shareGlobals()
{
    if (depth_ > 0)  // a running call may refer to the entries
        raise("globals cannot be shared during a call");
    auto set = std::make_shared<GlobalSet>();
    if (base_)
        set->values = base_->values;
    for (const auto &[name, value] : own_)
        set->values[name] = value;  // copies: a failure leaves this context as it was
    own_.clear();
    base_ = set;
    newStamp();
    return set;
}

void Context::resetGlobals(SharedGlobals base)
{
    if (depth_ > 0)
        raise("globals cannot be replaced during a call");
    own_.clear();
    base_ = std::move(base);
    newStamp();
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
    // What deep recursion took of the slot stack is given back at the end.
    struct Trim {
        bool outermost;
        ~Trim()
        {
            if (outermost)
                SlotStack::forThisThread().trim();
        }
    } trim{outermost};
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
