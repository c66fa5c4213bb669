// The tree-walking evaluator behind Context::call.
#pragma once

#include "EscAst.h"
#include "EscContext.h"

#include <vector>

namespace zelkor::esc {

class Evaluator {
public:
    explicit Evaluator(Context &context) : ctx_(context) {}

    // Calls a lambda with arguments given as values (the host's calls).
    Value call(const Value &fn, std::vector<Value> &args, Value *self);

private:
    struct Frame {
        Value *slots;
        Value *self;
    };
    enum class Flow { Normal, Break, Continue, Return };

    Flow exec(const Node *n, Frame &f, Value &result);
    Value eval(const Node *n, Frame &f);
    Value evalBinary(const Node *n, Frame &f);
    Value evalOther(const Node *n, Frame &f);
    Value evalIncrement(const Node *n, Frame &f);
    Value &ref(const Node *n, Frame &f);
    Value &elementRef(Value &base, const Value &key, const Node *n);
    void assign(const Node *target, Value value, Frame &f);
    Value binaryOp(Op op, const Value &a, const Value &b, const Node *at);
    Value callNode(const Node *n, Frame &f, Value *instance, const Node *instanceNode);
    Value invoke(const Value &fn, const Node *call, Frame &f, Value *self);
    Value sliceOf(const Value &base, const Node *n, Frame &f);
    void step(const Node *n);
    bool quickNumber(const Node *n, Frame &f, double &out);
    Value &globalSlot(const Node *n);

    [[noreturn]] void fail(const Node *n, const std::string &message);

    Context &ctx_;
};

}  // namespace zelkor::esc
