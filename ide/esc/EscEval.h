// The tree-walking evaluator behind Context::call.
#pragma once

#include "EscAst.h"
#include "EscContext.h"

#include <memory>
#include <vector>

namespace zelkor::esc {

// The local slots of running script functions, one stack per thread (calls
// on a thread nest, also through natives and other contexts). A frame never
// moves while it lives, since a reference parameter points into its caller's
// frame: the slots come in chunks that stay where they are, kept for the next
// calls. Free slots are void.
class SlotStack {
public:
    struct Mark {
        size_t chunk, top;
    };
    static SlotStack &forThisThread();
    // `count` void slots; `mark` is what pop needs to take them back.
    Value *push(size_t count, Mark &mark)
    {
        mark = {chunk_, top_};
        if (count > size_ - top_)
            return pushChunk(count);
        Value *slots = base_ + top_;
        top_ += count;
        return slots;
    }
    void pop(Value *slots, size_t count, const Mark &mark) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            slots[i] = Value();
        if (mark.chunk != chunk_)
            enter(mark.chunk);
        top_ = mark.top;
    }
    // Frees the chunks above the one in use.
    void trim() noexcept;

private:
    Value *pushChunk(size_t count);
    void enter(size_t chunk) noexcept;
    struct Chunk {
        std::unique_ptr<Value[]> slots;
        size_t size = 0;
    };
    std::vector<Chunk> chunks_;
    size_t chunk_ = 0, top_ = 0;  // the chunk in use (when there is one) and its first free slot
    Value *base_ = nullptr;       // that chunk's slots
    size_t size_ = 0;             // and their number
};

class Evaluator {
public:
    explicit Evaluator(Context &context) : ctx_(context), stack_(SlotStack::forThisThread()) {}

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

    // The slots of one call's frame, given back when the call ends.
    struct FrameSlots {
        SlotStack &stack;
        size_t count;
        SlotStack::Mark mark;
        Value *slots;
        FrameSlots(SlotStack &s, size_t n) : stack(s), count(n), slots(s.push(n, mark)) {}
        ~FrameSlots() { stack.pop(slots, count, mark); }
        FrameSlots(const FrameSlots &) = delete;
        FrameSlots &operator=(const FrameSlots &) = delete;
    };

    Flow exec(const Node *n, Frame &f, Value &result);
    Flow execOther(const Node *n, Frame &f, Value &result);
    Flow execStatement(const Node *n, Frame &f, Value &result);
    // eval(n) without its value, `pending` operations counted first.
    void execExpression(const Node *n, Frame &f, int64_t pending);
    Flow execReturn(const Node *n, Frame &f, Value &result);
    Flow execIf(const Node *n, Frame &f, Value &result);
    void count(int64_t k);
    bool pureCount(const Node *n, const Value *slots, double &out, int64_t &pending);
    bool pureTest(const Node *n, const Value *slots, bool &yes, int64_t &pending);
    Value eval(const Node *n, Frame &f);
    Value evalAny(const Node *n, Frame &f);  // eval without the try as numbers
    bool test(const Node *n, Frame &f);       // eval(n).truthy()
    bool pureNumber(const Node *n, Frame &f, double &out);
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
    // fn is fnValue's node, which the caller keeps alive.
    Value invoke(const Value &fnValue, const LambdaNode &fn, const Node *call, Frame &f, Value *self,
                 int64_t pending = 0);
    Value invokeOther(const Value &fn, const Node *call, Frame &f, Value *self);
    Value run(const LambdaNode &fn, Frame &frame, int64_t pending = 0);
    Value sliceOf(const Value &base, const Node *n, Frame &f);
    void step(const Node *n);
    bool quickNumber(const Node *n, Frame &f, double &out);
    const Value &globalRead(const Node *n);
    const Value &globalLookup(const Name &name);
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
    SlotStack &stack_;
};

}  // namespace zelkor::esc
