// The tree-walking evaluator behind Context::call.
#pragma once

#include "EscAst.h"
#include "EscContext.h"

#include <memory>
#include <vector>

namespace zelkor::esc {

class Evaluator {
public:
    explicit Evaluator(Context &context) : ctx_(context) {}

    // Calls a lambda with arguments given as values (the host's calls).
    Value call(const Value &fn, std::vector<Value> &args, Value *self);

private:
    // A by-reference parameter: the caller's variable and the steps (member,
    // element or slice of it) down to the l-value it names. The steps are
    // followed again at each use, so that nothing points into storage that
    // may move or be shared meanwhile; the variable itself (a slot of a
    // caller's frame, a global, the instance) outlives the call.
    struct RefStep {
        const Node *node;  // Member, Field, Index or Slice: how to step
        Value key, second;  // key, or the bounds of a slice
    };
    struct RefPath {
        Value *root = nullptr;
        std::vector<RefStep> steps;
    };
    struct Frame {
        Value *slots;
        Value *self;
        RefPath *refs = nullptr;  // per parameter slot, for functions with `&` parameters
    };
    enum class Flow { Normal, Break, Continue, Return };

    // The part of an array an l-value through a slice reference is working
    // on; it replaces that part of `base` when the write is done.
    struct PendingSlice {
        Value *base;
        int64_t from, count;
        Value part;
    };
    // One write to an l-value: what it staged through slices is put in place
    // by commit(), and dropped when the write fails.
    class WriteScope {
    public:
        explicit WriteScope(Evaluator &e) : e_(e), mark_(e.pending_.size()) {}
        ~WriteScope()
        {
            if (e_.pending_.size() > mark_)
                e_.pending_.resize(mark_);
        }
        void commit()
        {
            if (e_.pending_.size() > mark_)
                e_.commitPending(mark_);
        }

    private:
        Evaluator &e_;
        size_t mark_;
    };

    Flow exec(const Node *n, Frame &f, Value &result);
    Value eval(const Node *n, Frame &f);
    Value evalBinary(const Node *n, Frame &f);
    Value evalOther(const Node *n, Frame &f);
    Value evalIncrement(const Node *n, Frame &f);
    Value evalCompound(const Node *n, Frame &f);
    Value compoundSlow(const Node *n, Frame &f, Value rhs);
    Value &ref(const Node *n, Frame &f);
    Value &elementRef(Value &base, const Value &key, const Node *n);
    void assign(const Node *target, Value value, Frame &f);
    Value binaryOp(Op op, const Value &a, const Value &b, const Node *at);
    Value callNode(const Node *n, Frame &f, Value *instance, const Node *instanceNode);
    Value invoke(const Value &fn, const Node *call, Frame &f, Value *self);
    Value sliceOf(const Value &base, const Node *n, Frame &f);
    void step(const Node *n);
    bool quickNumber(const Node *n, Frame &f, double &out);
    const Value &globalRead(const Node *n);
    Value &globalWrite(const Node *n);

    static bool isRefable(const Node *n);
    RefPath makeRef(const Node *n, Frame &f);
    Value readRef(const RefPath &r);
    Value &writeRef(const RefPath &r);
    void commitPending(size_t mark);
    std::unique_ptr<RefPath[]> bindArguments(const LambdaNode &fn, const Node *call, Frame &f, Value *slots,
                                             ValueVector &extra);

    [[noreturn]] void fail(const Node *n, const std::string &message);

    std::vector<std::unique_ptr<PendingSlice>> pending_;
    Context &ctx_;
};

}  // namespace zelkor::esc
