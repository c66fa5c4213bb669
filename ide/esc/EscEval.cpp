/*
 * Evaluates a script's syntax tree: statements run through exec and its helpers, expressions
 * through eval, evalAny and the noinline evalOther family, and calls through callNode, invoke and
 * call, which place callee frames on a per-thread SlotStack. Evaluated nodes are counted in the
 * context's operation counter. Numeric fast paths, such as pure expressions and locals updated in
 * place, count in batches so that the total equals what the general path would count. Writes go
 * through ref or writeRef inside a WriteScope, and slices met on the way are staged in pending_
 * and spliced back by commitPending when the scope commits. Globals are read through a per-name
 * cache that the context's stamp invalidates, while writes always land in the context's own map.
 */
#include "EscEval.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "MessageText.h"

namespace zelkor::esc {

namespace files = zelkor::files;

namespace {

// A number as a 64-bit integer, truncated toward zero and clamped, so that
// NaN and huge values have a defined result.
int64_t toInt(double v)
{
    // NaN maps to 0, because converting NaN to an integer is undefined in C++.
    if (std::isnan(v))
        return 0;
    // 9.2233720368547758e18 is 2^63 as a double. At or beyond it the cast would overflow, so the
    // value is clamped. Otherwise the cast truncates: toInt(-3.7) is -3.
    if (v >= 9.2233720368547758e18)
        return INT64_MAX;
    if (v <= -9.2233720368547758e18)
        return INT64_MIN;
    return int64_t(v);
}

// Operator text for "number expected for '...'" messages. Compound assignments and the pre/post
// forms share the text of their base operator, so AssignMod and Mod both give "%".
const char *opText(Op op)
{
    switch (op) {
    case Op::Add: case Op::AssignAdd: return "+";
    case Op::Sub: case Op::AssignSub: return "-";
    case Op::Mul: case Op::AssignMul: return "*";
    case Op::Div: case Op::AssignDiv: return "/";
    case Op::Mod: case Op::AssignMod: return "%";
    case Op::Shl: return "<<";
    case Op::Shr: return ">>";
    case Op::BitAnd: return "&";
    case Op::BitXor: return "^";
    case Op::BitOr: return "|";
    case Op::Neg: return "unary -";
    case Op::Plus: return "unary +";
    case Op::BitNot: return "~";
    case Op::PreInc: case Op::PostInc: return "++";
    case Op::PreDec: case Op::PostDec: return "--";
    default: return "operator";
    }
}

// Callers pass only the five compound assignments, so AssignMod is the one that reaches the
// default and maps to Mod.
Op binaryOfAssign(Op op)
{
    switch (op) {
    case Op::AssignAdd: return Op::Add;
    case Op::AssignSub: return Op::Sub;
    case Op::AssignMul: return Op::Mul;
    case Op::AssignDiv: return Op::Div;
    default: return Op::Mod;
    }
}

// Decides whether a changed copy can be assigned back to this node (callNode and '<<' rely on it).
// Unlike isRefable, it does not look at the base of a Field or Index. An Index without a key (a[])
// does not qualify, since writing it would append a new element.
bool isLValue(const Node *n)
{
    switch (n->op) {
    case Op::Local: return n->slot() >= 0;
    case Op::RefParam:
    case Op::Global:
    case Op::Member:
    case Op::Self:
    case Op::Index:
    case Op::Field: return n->op != Op::Index || n->b() != nullptr;
    default: return false;
    }
}

// Position and length of a slice [b:c] or [b, c] in an array of `size`;
// every bound is checked before it takes part in arithmetic.
void sliceRange(int64_t size, const Value *start, const Value *second, bool byCount, int64_t &from, int64_t &count)
{
    // A missing start means 0, and negative bounds count from the end: with size 5, a start of -2
    // gives from 3. A start below -size becomes -1 so that the range check rejects it instead of
    // wrapping.
    from = start ? toInt(start->number()) : 0;
    if (from < 0)
        from = from < -size ? -1 : from + size;
    // from == size is allowed and yields an empty range at the end.
    if (from < 0 || from > size)
        raise("index out of range");
    // In the by-count form the second bound is a length, defaulting to the rest. With size 5 and
    // from 3, a count of 2 passes, but 3 exceeds size - from = 2 and raises.
    if (byCount) {
        count = second ? toInt(second->number()) : size - from;
        if (count < 0 || count > size - from)
            raise("index out of range");
        return;
    }
    // In the other form the second bound is an exclusive end, negative from the end. With size 5
    // and from 1, an end of -1 becomes 4, giving count 3. An end before from raises rather than
    // giving an empty range.
    int64_t end = second ? toInt(second->number()) : size;
    if (end < 0)
        end = end < -size ? -1 : end + size;
    if (end < from || end > size)
        raise("index out of range");
    count = end - from;
}

// The largest element count an array may grow to.
size_t maxElements()
{
    // elementRef uses this to refuse growing an array by index beyond what the memory limit could
    // hold.
    return memoryLimit() / sizeof(Value);
}

// An owning lambda from a template in the syntax tree.
Value instantiate(const Value &tmpl)
{
    // The template node is copied so that the new lambda owns it. refs starts at 1 for the
    // returned Value, and the program is taken as a strong reference from the weak pointer so it
    // stays alive with the lambda.
    auto *copy = new LambdaNode(tmpl.lambdaNode());
    copy->refs = 1;
    copy->program = copy->weakProgram.lock();
    return Value::lambda(copy);
}

[[noreturn]] void failAt(const Node *n, const std::string &message)
{
    raise("line " + std::to_string(n->line) + ": " + message);
}

// The element a[key] for reading: null when it reads as void.
const Value *elementIn(const Value &base, const Value &key, const Node *n)
{
    // A map is looked up by any key type; an absent key comes back as null, which callers read as
    // void.
    if (base.isMap())
        return base.get(key);
    // Reading from void gives void rather than an error, so a chain such as a[1][2] on missing
    // data reads as void.
    if (base.isVoid())
        return nullptr;
    if (!base.isArray())
        failAt(n, "array or map expected for '[]'");
    if (!key.isNumber())
        failAt(n, "number expected as index");
    int64_t i = toInt(key.number());
    int64_t size = int64_t(base.items().size());
    // A negative index counts from the end: with size 3, key -1 reads element 2, while key -4
    // gives -1 and fails the check. Unlike writing, reading past the end is an error.
    if (i < 0)
        i += size;
    if (i < 0 || i >= size)
        failAt(n, "index out of range");
    return &base.items()[size_t(i)];
}

// The field a.name (n is the Field node) for reading: null when it reads as void.
const Value *fieldIn(const Value &base, const Node *n)
{
    // A void base reads as void, as in elementIn.
    if (base.isVoid())
        return nullptr;
    if (!base.isMap())
        failAt(n, "map expected for '." + n->name().text + "'");
    // The lookup uses the name's key; its text appears only in the message.
    return base.get(n->name().key);
}

// The slice of `base` that node n (a Slice) names with these bounds.
Value sliceIn(const Value &base, const Value *start, const Value *second, const Node *n)
{
    if (!base.isArray())
        failAt(n, "array expected for a slice");
    int64_t from, count;
    // A nonzero extra on the Slice node selects the by-count form.
    sliceRange(int64_t(base.items().size()), start, second, n->extra != 0, from, count);
    const ValueVector &items = base.items();
    // Returns a copy of the selected range and leaves the base unchanged.
    return Value::array(ValueVector(items.begin() + from, items.begin() + from + count));
}

// Puts `value` (an array's elements, or one value; void puts nothing) in
// place of base[from, count].
void replaceRange(Value &base, int64_t from, int64_t count, const Value &value)
{
    // An array value is spliced in element by element, so an array cannot be put in here as a
    // single element. Example: items [1,2,3,4], from 1, count 2: value [9] gives [1,9,4], value 7
    // gives [1,7,4], and void gives [1,4].
    ValueVector replacement;
    if (value.isArray())
        replacement = value.items();
    else if (!value.isVoid())
        replacement.push_back(value);
    ValueVector &items = base.mutableItems();
    // The erase comes before the insert. from and count have already been checked by sliceRange or
    // commitPending.
    items.erase(items.begin() + from, items.begin() + from + count);
    items.insert(items.begin() + from, replacement.begin(), replacement.end());
}

// Text of a method key in a message.
std::string keyText(const Value &key)
{
    return key.isNumber() ? formatNumber(key.number()) : key.text();
}

}  // namespace

SlotStack &SlotStack::forThisThread()
{
    // Each thread gets its own stack, created on first use, so evaluations on different threads
    // never share frames.
    thread_local SlotStack stack;
    return stack;
}

// The next chunk that holds `count` slots; the chunks above the one in use
// hold no frame, so one of them may be replaced by a bigger one.
Value *SlotStack::pushChunk(size_t count)
{
    // The next chunk is chunk 0 on an empty stack, else the one just above the chunk in use.
    size_t next = chunks_.empty() ? 0 : chunk_ + 1;
    // An existing chunk above the current one is reused only if it is large enough; otherwise it
    // is replaced.
    if (next == chunks_.size() || chunks_[next].size < count) {
        // The first chunk holds at least 256 slots and later ones at least 4096, or exactly count
        // when a frame needs more. Pushing 10 slots onto an empty stack makes a 256-slot chunk 0,
        // and a later push of 5000 makes a 5000-slot chunk.
        size_t size = std::max<size_t>(count, next == 0 ? 256 : 4096);
        Chunk chunk{std::make_unique<Value[]>(size), size};
        if (next == chunks_.size())
            chunks_.push_back(std::move(chunk));
        else
            chunks_[next] = std::move(chunk);
    }
    enter(next);
    // The new frame starts at the chunk's base and occupies count slots of it.
    top_ = count;
    return base_;
}

void SlotStack::enter(size_t chunk) noexcept
{
    // base_ and size_ cache the chunk's pointer and size, so slot access does not go through
    // chunks_.
    chunk_ = chunk;
    base_ = chunks_[chunk].slots.get();
    size_ = chunks_[chunk].size;
}

void SlotStack::trim() noexcept
{
    // At most one spare chunk is kept above the one in use. The chunks of a deep recursion are
    // freed afterwards, but a following call at the same depth need not allocate again.
    if (!chunks_.empty() && chunks_.size() > chunk_ + 2)
        chunks_.resize(chunk_ + 2);
}

namespace {

// The number a pure expression (see Node::pure) has when all its operands
// are numbers, computed as the general evaluation would; false when one is
// not, and for a division by zero (the general evaluation raises the error).
// `count` grows by one per node evaluated, as eval counts operations.
// A binary operator (one that evaluates both operands) on two numbers.
__attribute__((always_inline)) inline bool binaryNumber(Op op, double x, double y, double &out)
{
    // Must agree with binaryOp on two numbers. A false return sends the caller to the general
    // path, which evaluates and counts again from scratch.
    switch (op) {
    case Op::Add: out = x + y; return true;
    case Op::Sub: out = x - y; return true;
    case Op::Mul: out = x * y; return true;
    case Op::Div:
        out = x / y;
        // Division by zero still writes out but reports false, so the general path raises "divide
        // by zero".
        return y != 0;
    case Op::Mod: {
        int64_t a = toInt(x), b = toInt(y);
        if (b == 0)
            return false;
        // Both operands are truncated to integers: 7.9 % 3 is 7 % 3 = 1. A divisor of -1 gives 0
        // directly, because INT64_MIN % -1 overflows in C++.
        out = b == -1 ? 0.0 : double(a % b);
        return true;
    }
    case Op::Shl: {
        int64_t a = toInt(x), s = toInt(y);
        // Shifts outside 0..63 give 0. The shift is done on the unsigned value so that bits moving
        // past the sign do not overflow: 1 << 63 gives INT64_MIN.
        out = s < 0 || s > 63 ? 0.0 : double(int64_t(uint64_t(a) << s));
        return true;
    }
    case Op::Shr: {
        int64_t a = toInt(x), s = toInt(y);
        // For out-of-range shifts, a negative value fills with sign bits to -1 and a non-negative
        // one becomes 0.
        if (s < 0 || s > 63)
            out = a < 0 ? -1.0 : 0.0;
        else
            out = double(a < 0 ? ~(~a >> s) : a >> s);
        return true;
    }
    case Op::BitAnd: out = double(toInt(x) & toInt(y)); return true;
    case Op::BitXor: out = double(toInt(x) ^ toInt(y)); return true;
    case Op::BitOr: out = double(toInt(x) | toInt(y)); return true;
    // Comparisons yield the numbers 1 or 0.
    case Op::Less: out = x < y ? 1 : 0; return true;
    case Op::LessEq: out = x <= y ? 1 : 0; return true;
    case Op::Greater: out = x > y ? 1 : 0; return true;
    case Op::GreaterEq: out = x >= y ? 1 : 0; return true;
    case Op::Equal: out = x == y ? 1 : 0; return true;
    case Op::NotEqual: out = x != y ? 1 : 0; return true;
    // And, Or, Cond and the unary operators are handled in numberOf before this point. Any other
    // operator is not pure arithmetic.
    default: return false;
    }
}


// Declared ahead because operandNumber and numberOf call each other.
bool numberOf(const Node *n, const Value *slots, double &out, int64_t &count);

// An operand of a pure expression: locals and constants without a call.
inline bool operandNumber(const Node *n, const Value *slots, double &out, int64_t &count)
{
    const Value *v;
    if (n->op == Op::Local)
        v = &slots[n->slot()];
    else if (n->op == Op::Constant)
        v = &n->constant();
    else
        return numberOf(n, slots, out, count);
    // Each leaf counts one here. Any other node goes to numberOf, which counts itself.
    ++count;
    // out is set before the type check; when the result is false the caller ignores it.
    out = v->number();
    return v->isNumber();
}

bool numberOf(const Node *n, const Value *slots, double &out, int64_t &count)
{
    // Each node counts one before its operands, so a + b on two locals counts 3.
    ++count;
    switch (n->op) {
    case Op::Local: {
        const Value &v = slots[n->slot()];
        out = v.number();
        return v.isNumber();
    }
    case Op::Constant: {
        const Value &v = n->constant();
        out = v.number();
        return v.isNumber();
    }
    case Op::Neg:
        if (!operandNumber(n->a(), slots, out, count))
            return false;
        out = -out;
        return true;
    case Op::Plus: return operandNumber(n->a(), slots, out, count);
    case Op::Not:
        if (!operandNumber(n->a(), slots, out, count))
            return false;
        out = out != 0 ? 0 : 1;
        return true;
    case Op::BitNot:
        if (!operandNumber(n->a(), slots, out, count))
            return false;
        out = double(~toInt(out));
        return true;
    case Op::And:
    case Op::Or: {
        double x;
        if (!operandNumber(n->a(), slots, x, count))
            return false;
        // The left side decides the result when it is true for Or or false for And. For example, 0
        // && x gives 0 without evaluating or counting x.
        if ((x != 0) == (n->op == Op::Or)) {  // decided by the left side
            out = x != 0 ? 1 : 0;
            return true;
        }
        if (!operandNumber(n->b(), slots, x, count))
            return false;
        // The result is the truth of the right side as 1 or 0, as in the general path.
        out = x != 0 ? 1 : 0;
        return true;
    }
    case Op::Cond: {
        double c;
        if (!operandNumber(n->a(), slots, c, count))
            return false;
        // Only the chosen branch is evaluated and counted.
        return operandNumber(c != 0 ? n->b() : n->c(), slots, out, count);
    }
    default: break;
    }
    // Every other operator evaluates both sides, left first, and then shares binaryNumber with the
    // batched paths.
    double x, y;
    if (!operandNumber(n->a(), slots, x, count) || !operandNumber(n->b(), slots, y, count))
        return false;
    return binaryNumber(n->op, x, y, out);
}

}  // namespace

void Evaluator::fail(const Node *n, const std::string &message)
{
    failAt(n, message);
}

__attribute__((always_inline)) inline void Evaluator::step(const Node *)
{
    // The node is unused. checkOperations runs only once the counter passes checkAt_, so a common
    // step costs one increment and one compare.
    if (++ctx_.ops_ > ctx_.checkAt_)
        ctx_.checkOperations();
}

// Counts k operations at once. Steps whose order nothing can observe (no
// effect, no error between them) are counted together: the count is the
// same, and so is the point where a call past its limit ends.
__attribute__((always_inline)) inline void Evaluator::count(int64_t k)
{
    // checkOperations then sees the same total as after k single steps.
    ctx_.ops_ += k;
    if (ctx_.ops_ > ctx_.checkAt_)
        ctx_.checkOperations();
}

// A pure expression as numbers; its operations are added to `pending`, for
// the caller to count with its own.
__attribute__((always_inline)) inline bool Evaluator::pureCount(const Node *n, const Value *slots, double &out,
                                                               int64_t &pending)
{
    // A nonzero leaves marks a binary node whose operands are read directly. kLeftConst and
    // kRightConst say which operands are constants; the others are locals.
    if (n->leaves) {
        const Value &x = n->leaves & Node::kLeftConst ? n->a()->constant() : slots[n->a()->slot()];
        const Value &y = n->leaves & Node::kRightConst ? n->b()->constant() : slots[n->b()->slot()];
        if (!x.isNumber() || !y.isNumber() || !binaryNumber(n->op, x.number(), y.number(), out))
            return false;
        // Three operations are counted: the operator and its two leaves, as numberOf would count
        // them.
        pending += 3;
        return true;
    }
    // Counts go to k first, so a failed attempt adds nothing; the general path then counts the
    // same nodes itself.
    int64_t k = 0;
    if (!operandNumber(n, slots, out, k))
        return false;
    pending += k;
    return true;
}

// A pure condition: pureCount's truth, a comparison of two leaves decided
// without making its number (the branch on it resolves sooner).
__attribute__((always_inline)) inline bool Evaluator::pureTest(const Node *n, const Value *slots, bool &yes,
                                                              int64_t &pending)
{
    // Only comparisons of two leaves take this shortcut. For i < 10 with i a number, the branch
    // gets a bool directly, and 3 operations are counted.
    if (n->leaves && n->op >= Op::Less && n->op <= Op::NotEqual) {
        const Value &x = n->leaves & Node::kLeftConst ? n->a()->constant() : slots[n->a()->slot()];
        const Value &y = n->leaves & Node::kRightConst ? n->b()->constant() : slots[n->b()->slot()];
        // A non-number operand falls back to the general evaluation, which compares through
        // Value::compare.
        if (!x.isNumber() || !y.isNumber())
            return false;
        double a = x.number(), b = y.number();
        switch (n->op) {
        case Op::Less: yes = a < b; break;
        case Op::LessEq: yes = a <= b; break;
        case Op::Greater: yes = a > b; break;
        case Op::GreaterEq: yes = a >= b; break;
        case Op::Equal: yes = a == b; break;
        default: yes = a != b; break;
        }
        pending += 3;
        return true;
    }
    double d;
    if (!pureCount(n, slots, d, pending))
        return false;
    // Any other pure condition is true when nonzero.
    yes = d != 0;
    return true;
}

__attribute__((always_inline)) inline bool Evaluator::pureNumber(const Node *n, Frame &f, double &out)
{
    // Unlike pureCount, which leaves the counting to its caller, this counts at once.
    int64_t k = 0;
    if (!pureCount(n, f.slots, out, k))
        return false;
    count(k);
    return true;
}

// A local is read here; everything else is evaluated by evalAny.
__attribute__((always_inline)) inline Value Evaluator::eval(const Node *n, Frame &f)
{
    // A local read counts one step, as evalAny would.
    if (n->op == Op::Local) {
        step(n);
        return f.slots[n->slot()];
    }
    return evalAny(n, f);
}

__attribute__((always_inline)) inline bool Evaluator::test(const Node *n, Frame &f)
{
    bool yes;
    int64_t k = 0;
    // Only pure nodes try the numeric test. On failure nothing was counted, and evalAny counts the
    // condition in full.
    if (n->pure && pureTest(n, f.slots, yes, k)) {
        count(k);
        return yes;
    }
    return evalAny(n, f).truthy();
}

namespace {

// Counts a script call and checks the native stack the evaluation has taken
// since the outermost call (the stack grows downward).
struct DepthGuard {
    int &depth;
    // The check comes before the increment, so a failed check leaves depth unchanged.
    DepthGuard(int &d, uintptr_t base) : depth(d)
    {
        if (!room(depth, base))
            raise("stack overflow");
        ++depth;
    }
    // For a caller that checked room() itself.
    explicit DepthGuard(int &d) : depth(d) { ++depth; }
    // depth is restored on every exit, including errors raised inside the callee.
    ~DepthGuard() { --depth; }
    [[gnu::always_inline]] static bool room(int depth, uintptr_t base)
    {
        auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        // base is the native frame address of the outermost call. The stack grows downward, so
        // base - here is the stack used so far. Both the call depth and these bytes are limited.
        return depth + 1 <= Context::kMaxDepth && !(base > here && base - here > Context::kMaxStackBytes);
    }
};

}  // namespace

// ---- statements --------------------------------------------------------------

// return [a]; with the counting of a number or a local done together.
__attribute__((always_inline)) inline Evaluator::Flow Evaluator::execReturn(const Node *n, Frame &f, Value &result)
{
    const Node *a = n->a();
    double d;
    // k starts at 1 for the return statement's own step.
    int64_t k = 1;
    if (!a) {
        count(1);
        result = Value();
    } else if (a->op == Op::Local || a->op == Op::Constant) {
        // Two steps are counted: the return and its leaf operand, read without a call to eval.
        count(2);
        result = a->op == Op::Local ? f.slots[a->slot()] : a->constant();
    } else if (a->pure && pureCount(a, f.slots, d, k)) {
        count(k);
        result.setNumber(d);
    } else if (!a->pure && (a->op == Op::Add || a->op == Op::Sub || a->op == Op::Mul)) {
        count(2);  // with the operator's step, as evalAny would count it
        result = evalBinary(a, f);
    } else {
        // In all other cases the return's step and the operand's evaluation are counted
        // separately.
        step(n);
        result = evalAny(a, f);
    }
    return Flow::Return;
}

// The common statements dispatch from a small function; the others live in
// execOther.
// if (c) ..., the condition's operations counted with the statement's step.
__attribute__((always_inline)) inline Evaluator::Flow Evaluator::execIf(const Node *n, Frame &f, Value &result)
{
    const Node *c = n->a();
    // k = 1 counts the if's own step together with the condition's operations.
    int64_t k = 1;
    bool yes;
    if (c->pure && pureTest(c, f.slots, yes, k)) {
        count(k);
    } else {
        // In the fallback the if's step is counted alone, and test evaluates the condition.
        step(n);
        yes = test(c, f);
    }
    const Node *branch = yes ? n->b() : n->c();
    if (!branch)
        return Flow::Normal;
    // A return branch goes straight to execReturn; any other branch goes through exec.
    return branch->op == Op::Return ? execReturn(branch, f, result) : exec(branch, f, result);
}

// exec, with an expression statement taken on without the dispatch.
__attribute__((always_inline)) inline Evaluator::Flow Evaluator::execStatement(const Node *n, Frame &f,
                                                                                Value &result)
{
    // Expression ops are ordered before Block in Op, so this single compare picks out expression
    // statements.
    if (n->op < Op::Block) {
        execExpression(n, f, 1);  // with the statement's own step
        return Flow::Normal;
    }
    if (n->op == Op::If)
        return execIf(n, f, result);
    if (n->op == Op::Return)
        return execReturn(n, f, result);
    return exec(n, f, result);
}

Evaluator::Flow Evaluator::exec(const Node *n, Frame &f, Value &result)
{
    // If and Return count their own steps, so they are dispatched before the generic step below.
    if (n->op == Op::If)
        return execIf(n, f, result);
    if (n->op == Op::Return)
        return execReturn(n, f, result);
    step(n);
    switch (n->op) {
    case Op::Block:
        // Break, Continue and Return also leave the block, for the enclosing loop, switch or call
        // to handle.
        for (uint32_t i = 0; i < n->count(); ++i) {
            Flow flow = execStatement(n->list()[i], f, result);
            if (flow != Flow::Normal)
                return flow;
        }
        return Flow::Normal;
    case Op::While: case Op::DoWhile: case Op::For: case Op::ForIn: case Op::Break: case Op::Continue:
    case Op::Switch: case Op::DefineLocal: case Op::DefineGlobal: case Op::DefineMember: case Op::Empty:
        return execOther(n, f, result);
    // The step for this expression node was counted just above, so pending is 0.
    default: execExpression(n, f, 0); return Flow::Normal;
    }
}

__attribute__((noinline)) Evaluator::Flow Evaluator::execOther(const Node *n, Frame &f, Value &result)
{
    switch (n->op) {
    case Op::Empty: return Flow::Normal;
    case Op::While:
        // Continue needs no case of its own: it ends the body's block, and the loop tests again.
        while (test(n->a(), f)) {
            Flow flow = execStatement(n->b(), f, result);
            if (flow == Flow::Break)
                break;
            if (flow == Flow::Return)
                return flow;
        }
        return Flow::Normal;
    case Op::DoWhile:
        // The body runs once before the first test.
        do {
            Flow flow = execStatement(n->a(), f, result);
            if (flow == Flow::Break)
                break;
            if (flow == Flow::Return)
                return flow;
        } while (test(n->b(), f));
        return Flow::Normal;
    case Op::For:
        // The initializer runs once, and a missing condition loops until Break or Return.
        if (n->a())
            execExpression(n->a(), f, 0);
        while (!n->b() || test(n->b(), f)) {
            Flow flow = execStatement(n->d(), f, result);
            if (flow == Flow::Break)
                break;
            if (flow == Flow::Return)
                return flow;
            // The update also runs after Continue, since only Break and Return leave the loop.
            if (n->c())
                execExpression(n->c(), f, 0);
        }
        return Flow::Normal;
    case Op::ForIn: {
        // Over a copy: the body may change the collection.
        Value collection = eval(n->b(), f);
        // The count is fixed from the copy. A value that is neither an array nor a map iterates
        // zero times.
        size_t count = collection.isArray() ? collection.items().size()
                       : collection.isMap() ? collection.entries().list.size()
                                            : 0;
        for (size_t i = 0; i < count; ++i) {
            // The loop variable may be any l-value and is written through assign. Arrays yield
            // indices 0..count-1 as numbers; maps yield their keys in list order.
            assign(n->a(), collection.isArray() ? Value(double(i)) : collection.entries().list[i].key, f);
            Flow flow = execStatement(n->c(), f, result);
            if (flow == Flow::Break)
                break;
            if (flow == Flow::Return)
                return flow;
        }
        return Flow::Normal;
    }
    case Op::Break: return Flow::Break;
    case Op::Continue: return Flow::Continue;
    case Op::Switch: {
        Value v = eval(n->a(), f);
        const uint32_t cases = n->count();
        Node *const *list = n->list();
        uint32_t start = cases;
        // Case values are evaluated in order only until the first one equal to v. A case without a
        // value is the default and is chosen only when nothing matched.
        for (uint32_t i = 0; i < cases && start == cases; ++i)
            if (list[i]->a() && eval(list[i]->a(), f) == v)
                start = i;
        if (start == cases)
            for (uint32_t i = 0; i < cases; ++i)
                if (!list[i]->a()) {
                    start = i;
                    break;
                }
        // Execution falls through from the chosen case to the end. Break ends the switch normally,
        // while Continue and Return pass outward.
        for (uint32_t i = start; i < cases; ++i)
            for (uint32_t k = 0; k < list[i]->count(); ++k) {
                Flow flow = exec(list[i]->list()[k], f, result);
                if (flow == Flow::Break)
                    return Flow::Normal;
                if (flow != Flow::Normal)
                    return flow;
            }
        return Flow::Normal;
    }
    case Op::DefineLocal:
        // A nonzero extra marks a local reached through the frame's reference paths, so the lambda
        // is written through writeRef inside a WriteScope.
        if (n->extra) {
            WriteScope write(*this);
            writeRef(f.refs[n->callSlot()]) = instantiate(n->a()->constant());
            write.commit();
        } else {
            f.slots[n->callSlot()] = instantiate(n->a()->constant());
        }
        return Flow::Normal;
    // The lambda is always stored in the context's own global map, never the shared base.
    case Op::DefineGlobal: globalWrite(n) = instantiate(n->a()->constant()); return Flow::Normal;
    case Op::DefineMember:
        if (!f.self)
            fail(n, "no instance for '#." + n->name().text + "'");
        // A self that is not yet a map is replaced by an empty map before the method is stored in
        // it.
        if (!f.self->isMap())
            *f.self = Value::map();
        f.self->at(n->name().key) = instantiate(n->a()->constant());
        return Flow::Normal;
    default: return Flow::Normal;  // (exec handles the others)
    }
}

// An expression statement. Changes of a local number by a number (i++,
// s += i, x = a * b) are done in place, counted as the general way counts
// them; anything else is evaluated and its value dropped.
void Evaluator::execExpression(const Node *n, Frame &f, int64_t pending)
{
    switch (n->op) {
    case Op::PreInc: case Op::PreDec: case Op::PostInc: case Op::PostDec: {
        // Only a local holding a number is changed in place; anything else goes to the general
        // path.
        if (n->a()->op != Op::Local)
            break;
        Value &local = f.slots[n->a()->slot()];
        if (!local.isNumber())
            break;
        // pending + 1 covers the statement's step and the increment's, as exec plus evalAny would
        // count them. The operand local is not a separate step, as in evalIncrement.
        count(pending + 1);
        local.setNumber(local.number() + (n->op == Op::PreInc || n->op == Op::PostInc ? 1 : -1));
        return;
    }
    case Op::Assign: case Op::AssignAdd: case Op::AssignSub: case Op::AssignMul: case Op::AssignDiv:
    case Op::AssignMod: {
        const Node *rhs = n->b();
        // The in-place path needs a local target and a right side that is pure, a local or a
        // constant. k collects the assignment's step plus the right side's counts.
        if (n->a()->op != Op::Local || !(rhs->pure || rhs->op == Op::Local || rhs->op == Op::Constant))
            break;
        Value &local = f.slots[n->a()->slot()];
        int64_t k = pending + 1;
        double y;
        // A non-number right side goes to the general path, which evaluates and counts it again
        // from scratch.
        if (!operandNumber(rhs, f.slots, y, k))
            break;
        double x = local.number(), result;
        if (n->op == Op::Assign) {
            result = y;
        } else {
            // Compound forms need a number on the left, while a plain assignment replaces any
            // value.
            if (!local.isNumber())
                break;
            switch (n->op) {
            case Op::AssignAdd: result = x + y; break;
            case Op::AssignSub: result = x - y; break;
            case Op::AssignMul: result = x * y; break;
            case Op::AssignDiv:
                if (y == 0)
                    goto general;  // raises the error
                result = x / y;
                break;
            default: {
                int64_t a = toInt(x), b = toInt(y);
                if (b == 0)
                    goto general;
                // The same integer remainder as binaryNumber, with a divisor of -1 giving 0.
                result = b == -1 ? 0.0 : double(a % b);
            }
            }
        }
        count(k);
        local.setNumber(result);
        return;
    }
    default: break;
    }
general:
    // The pending step is counted first, then eval counts the expression itself.
    count(pending);
    eval(n, f);
}

namespace {

// The void that globalRead returns by reference when a name is found nowhere.
const Value kVoid;

}  // namespace

// A global for reading: the context's own entry, else the shared base's,
// else void.
inline const Value &Evaluator::globalRead(const Node *n)
{
    const Name &name = n->name();
    // The cached pointer is valid while its stamp equals the context's. A new stamp forces
    // globalLookup again.
    return name.cacheStamp == ctx_.stamp_ ? *name.cacheValue : globalLookup(name);
}

__attribute__((noinline)) const Value &Evaluator::globalLookup(const Name &name)
{
    {
        // The context's own map is searched first, so its own global hides the shared base's value
        // of that name.
        auto own = ctx_.own_.find(std::string_view(name.text));
        const Value *found = own != ctx_.own_.end() ? &own->second : nullptr;
        // cacheOwn tells globalWrite whether the cached pointer may be written through.
        name.cacheOwn = found != nullptr;
        if (!found && ctx_.base_) {
            auto shared = ctx_.base_->values.find(std::string_view(name.text));
            if (shared != ctx_.base_->values.end())
                found = &shared->second;
        }
        // A missing name caches kVoid, so repeated reads of an undefined name skip the lookup as
        // well.
        name.cacheValue = found ? found : &kVoid;
        name.cacheStamp = ctx_.stamp_;
    }
    return *name.cacheValue;
}

// A global for writing: always the context's own entry, so that the shared
// base never changes.
Value &Evaluator::globalWrite(const Node *n)
{
    const Name &name = n->name();
    // A stale cache, or one pointing into the shared base or at kVoid, is replaced by the
    // context's own entry, which ownGlobal supplies.
    if (name.cacheStamp != ctx_.stamp_ || !name.cacheOwn) {
        Value &entry = ctx_.ownGlobal(name.text);
        name.cacheValue = &entry;
        name.cacheOwn = true;
        name.cacheStamp = ctx_.stamp_;
    }
    return const_cast<Value &>(*name.cacheValue);  // an entry of the context's own map
}

// ---- l-values ----------------------------------------------------------------

Value &Evaluator::ref(const Node *n, Frame &f)
{
    // Returns a writable Value and creates containers on the way. A RefParam goes through
    // writeRef, which may stage slices, so callers hold a WriteScope.
    switch (n->op) {
    case Op::Local: return f.slots[n->slot()];
    case Op::RefParam: return writeRef(f.refs[n->slot()]);
    case Op::Global: return globalWrite(n);
    case Op::Self:
        if (!f.self)
            fail(n, "no instance");
        return *f.self;
    case Op::Member: {
        if (!f.self)
            fail(n, "no instance for '." + n->name().text + "'");
        // A self that is not yet a map becomes an empty one, so the first member write creates it.
        if (!f.self->isMap())
            *f.self = Value::map();
        return f.self->at(n->name().key);
    }
    case Op::Field: {
        Value &base = ref(n->a(), f);
        // A void base becomes an empty map; any other non-map is an error.
        if (base.isVoid())
            base = Value::map();
        if (!base.isMap())
            fail(n, "map expected for '." + n->name().text + "'");
        return base.at(n->name().key);
    }
    case Op::Index: {
        if (!n->b()) {  // a[]: a new element at the end
            // a[] on void creates an array. The returned element is a new void at the end, so
            // assigning 5 to a[] on [1] gives [1, 5].
            Value &base = ref(n->a(), f);
            if (base.isVoid())
                base = Value::array();
            if (!base.isArray())
                fail(n, "array expected for '[]'");
            ValueVector &items = base.mutableItems();
            items.emplace_back();
            return items.back();
        }
        // The key first: evaluating it may change the container.
        Value key = eval(n->b(), f);
        return elementRef(ref(n->a(), f), key, n);
    }
    default: fail(n, "l-value expected");
    }
}

Value &Evaluator::elementRef(Value &base, const Value &key, const Node *n)
{
    // Void becomes a map, not an array, so writing key 0 into void makes a map with key 0.
    if (base.isVoid())
        base = Value::map();
    if (base.isMap())
        return base.at(key);
    if (!base.isArray())
        fail(n, "array or map expected for '[]'");
    if (!key.isNumber())
        fail(n, "number expected as index");
    ValueVector &items = base.mutableItems();
    int64_t i = toInt(key.number());
    // A negative index counts from the end as in reading, but one still below zero is an error.
    if (i < 0)
        i += int64_t(items.size());
    if (i < 0)
        fail(n, "index out of range");
    // Writing past the end grows the array with voids: size 2 with index 5 resizes to 6 and
    // returns element 5. maxElements caps the new size.
    if (size_t(i) >= items.size()) {
        if (size_t(i) >= maxElements())
            raise("out of memory");
        items.resize(size_t(i) + 1);
    }
    return items[size_t(i)];
}

void Evaluator::assign(const Node *target, Value value, Frame &f)
{
    // Void assigned to a map element removes the key.
    if (value.isVoid() && (target->op == Op::Field || target->op == Op::Member ||
                           (target->op == Op::Index && target->b()))) {
        // The key is taken before ref, since evaluating it may change the container.
        Value key = target->op == Op::Index ? eval(target->b(), f) : target->name().key;
        WriteScope write(*this);
        // A Member's container is self, which may be null. In that case the general path below
        // raises "no instance".
        Value *container = target->op == Op::Member ? f.self : &ref(target->a(), f);
        if (container && container->isMap()) {
            // The key is removed, and no entry is created for the void.
            container->mutableEntries().remove(key);
            write.commit();
            return;
        }
        // For an Index on an array, void is stored at that index, possibly growing the array. A
        // Field on a non-map falls through to the general path, which raises.
        if (target->op == Op::Index) {
            elementRef(*container, key, target) = Value();
            write.commit();
            return;
        }
    }
    // Any non-slice target is found through ref, and the value is moved into it.
    if (target->op != Op::Slice) {
        WriteScope write(*this);
        ref(target, f) = std::move(value);
        write.commit();
        return;
    }
    // The bounds are evaluated before ref, for the same reason as the index key above.
    Value start = target->b() ? eval(target->b(), f) : Value();
    Value second = target->c() ? eval(target->c(), f) : Value();
    WriteScope write(*this);
    Value &base = ref(target->a(), f);
    if (base.isVoid())
        base = Value::array();
    if (!base.isArray())
        fail(target, "array expected for a slice");
    int64_t from, count;
    // The checked range is then replaced by the value through replaceRange.
    sliceRange(int64_t(base.items().size()), target->b() ? &start : nullptr, target->c() ? &second : nullptr,
               target->extra != 0, from, count);
    replaceRange(base, from, count, value);
    write.commit();
}

// ---- references ----------------------------------------------------------------

bool Evaluator::isRefable(const Node *n)
{
    // Decides whether a call may bind a & parameter to this argument. Unlike isLValue, it follows
    // the base of an Index, Field or Slice, so a[i].x qualifies only if a does.
    switch (n->op) {
    case Op::Local: return n->slot() >= 0;
    case Op::RefParam:
    case Op::Global:
    case Op::Self:
    case Op::Member: return true;
    // a[] is not refable.
    case Op::Index: return n->b() && isRefable(n->a());
    case Op::Field:
    case Op::Slice: return isRefable(n->a());
    default: return false;
    }
}

// The keys and bounds are evaluated once, left to right, when the call binds
// the parameter.
Evaluator::RefPath Evaluator::makeRef(const Node *n, Frame &f)
{
    // A path is a root pointer plus steps. The steps are replayed on every read and write, so a
    // key is looked up again each time.
    switch (n->op) {
    case Op::Local: return RefPath{&f.slots[n->slot()], {}};
    // Passing on a reference parameter copies the caller's path, so chains of & parameters still
    // reach the original l-value.
    case Op::RefParam: return f.refs[n->slot()];
    case Op::Global: return RefPath{&globalWrite(n), {}};
    case Op::Self:
        if (!f.self)
            fail(n, "no instance");
        return RefPath{f.self, {}};
    case Op::Member:
        if (!f.self)
            fail(n, "no instance for '." + n->name().text + "'");
        // A Member path starts at self with one step; Field, Index and Slice append a step to
        // their base's path.
        return RefPath{f.self, {RefStep{n, n->name().key, Value()}}};
    case Op::Field: {
        RefPath r = makeRef(n->a(), f);
        r.steps.push_back(RefStep{n, n->name().key, Value()});
        return r;
    }
    case Op::Index: {
        RefPath r = makeRef(n->a(), f);
        // The key is evaluated after the base's path, left to right, and stored so it is never
        // evaluated again.
        Value key = eval(n->b(), f);
        r.steps.push_back(RefStep{n, std::move(key), Value()});
        return r;
    }
    default: {  // Slice
        RefPath r = makeRef(n->a(), f);
        Value start = n->b() ? eval(n->b(), f) : Value();
        Value second = n->c() ? eval(n->c(), f) : Value();
        r.steps.push_back(RefStep{n, std::move(start), std::move(second)});
        return r;
    }
    }
}

Value Evaluator::readRef(const RefPath &r)
{
    // Reading follows the path without creating anything, and a missing step makes the whole read
    // void.
    const Value *cur = r.root;
    Value hold;  // a slice on the way
    for (const RefStep &s : r.steps) {
        switch (s.node->op) {
        // A Member step reads from the root directly through get, so no "map expected" error is
        // raised on this read path.
        case Op::Member: cur = cur->get(s.key); break;
        case Op::Field: cur = fieldIn(*cur, s.node); break;
        case Op::Index: cur = elementIn(*cur, s.key, s.node); break;
        default: {
            Value part = sliceIn(*cur, s.node->b() ? &s.key : nullptr, s.node->c() ? &s.second : nullptr, s.node);
            // hold keeps the slice alive while later steps read inside it. part is built before
            // hold is overwritten, because it may read from hold.
            hold = std::move(part);
            cur = &hold;
        }
        }
        if (!cur)
            return Value();
    }
    return *cur;
}

// Each step works as the same l-value written out would. A slice on the way
// is staged in pending_ until the write's scope commits it.
Value &Evaluator::writeRef(const RefPath &r)
{
    // Unlike readRef, writing creates containers along the path, as ref does.
    Value *cur = r.root;
    for (const RefStep &s : r.steps) {
        switch (s.node->op) {
        case Op::Member:
            // For Member, any non-map root, not only void, is replaced by an empty map.
            if (!cur->isMap())
                *cur = Value::map();
            cur = &cur->at(s.key);
            break;
        case Op::Field:
            if (cur->isVoid())
                *cur = Value::map();
            if (!cur->isMap())
                fail(s.node, "map expected for '." + s.key.text() + "'");
            cur = &cur->at(s.key);
            break;
        case Op::Index: cur = &elementRef(*cur, s.key, s.node); break;
        default: {
            if (cur->isVoid())
                *cur = Value::array();
            if (!cur->isArray())
                fail(s.node, "array expected for a slice");
            int64_t from, count;
            sliceRange(int64_t(cur->items().size()), s.node->b() ? &s.key : nullptr,
                       s.node->c() ? &s.second : nullptr, s.node->extra != 0, from, count);
            const ValueVector &items = cur->items();
            // A copy of the range is staged. Writes go into this part and reach the base only when
            // the scope commits.
            Value part = Value::array(ValueVector(items.begin() + from, items.begin() + from + count));
            // The unique_ptr keeps each part at a fixed address while pending_ grows, since later
            // steps and the caller hold pointers into it.
            pending_.push_back(std::make_unique<PendingSlice>(PendingSlice{cur, from, count, std::move(part)}));
            cur = &pending_.back()->part;
        }
        }
    }
    return *cur;
}

// Innermost first: each staged part lies inside the one staged before it.
void Evaluator::commitPending(size_t mark)
{
    // mark is pending_'s size when the scope began, so only the slices staged since then are
    // committed.
    while (pending_.size() > mark) {
        std::unique_ptr<PendingSlice> p = std::move(pending_.back());
        pending_.pop_back();
        Value &base = *p->base;
        // The base may have changed since staging; if it is no longer an array or has become too
        // short, the commit raises. For a path a[1:3][0:1], P1 is staged from a and P2 from P1; P2
        // is spliced into P1 first, then P1 into a.
        if (!base.isArray() || p->from + p->count > int64_t(base.items().size()))
            raise("index out of range");
        replaceRange(base, p->from, p->count, p->part);
    }
}

// ---- expressions ---------------------------------------------------------------

Value Evaluator::binaryOp(Op op, const Value &a, const Value &b, const Node *at)
{
    // numbers() raises unless both operands are numbers, naming the operator.
    auto numbers = [&] {
        if (!a.isNumber() || !b.isNumber())
            fail(at, std::string("number expected for '") + opText(op) + "'");
    };
    switch (op) {
    case Op::Add:
        if (a.isNumber() && b.isNumber())
            return a.number() + b.number();
        // Array + array concatenates into a copy; array + void and void + array give the array
        // unchanged.
        if (a.isArray() && (b.isArray() || b.isVoid())) {
            if (b.isVoid())
                return a;
            Value out = a;
            ValueVector &items = out.mutableItems();
            items.insert(items.end(), b.items().begin(), b.items().end());
            return out;
        }
        if (a.isVoid() && b.isArray())
            return b;
        numbers();
        break;
    case Op::Sub: numbers(); return a.number() - b.number();
    case Op::Mul:
        // One array and one number repeat the array: [1,2] * 3 and 3 * [1,2] both give
        // [1,2,1,2,1,2]. A count of zero or less gives an empty array.
        if (a.isArray() != b.isArray() && (a.isNumber() || b.isNumber())) {
            const Value &arr = a.isArray() ? a : b;
            int64_t times = toInt(a.isArray() ? b.number() : a.number());
            ValueVector out;
            if (times > 0) {
                size_t n = arr.items().size();
                // times is compared against a quotient, so n * times is formed only once it is
                // known to fit the memory limit.
                if (n && uint64_t(times) > memoryLimit() / (n * sizeof(Value)))
                    raise("out of memory");
                out.reserve(n * size_t(times));
                for (int64_t i = 0; i < times; ++i)
                    out.insert(out.end(), arr.items().begin(), arr.items().end());
            }
            return Value::array(std::move(out));
        }
        numbers();
        return a.number() * b.number();
    case Op::Div:
        numbers();
        if (b.number() == 0)
            raise("divide by zero");
        return a.number() / b.number();
    case Op::Mod: {
        numbers();
        int64_t x = toInt(a.number()), y = toInt(b.number());
        if (y == 0)
            raise("divide by zero");
        // A divisor of -1 gives 0, as in binaryNumber.
        return y == -1 ? 0.0 : double(x % y);
    }
    case Op::Shl:
    case Op::Shr: {
        numbers();
        int64_t x = toInt(a.number()), s = toInt(b.number());
        if (op == Op::Shl)
            return s < 0 || s > 63 ? 0.0 : double(int64_t(uint64_t(x) << s));
        if (s < 0 || s > 63)
            return x < 0 ? -1.0 : 0.0;
        return double(x < 0 ? ~(~x >> s) : x >> s);
    }
    case Op::BitAnd: numbers(); return double(toInt(a.number()) & toInt(b.number()));
    case Op::BitXor: numbers(); return double(toInt(a.number()) ^ toInt(b.number()));
    case Op::BitOr: numbers(); return double(toInt(a.number()) | toInt(b.number()));
    // Ordered comparisons go through Value::compare, so they apply to non-numbers too, and Equal
    // uses Value equality. Each yields 1 or 0.
    case Op::Less: return a.compare(b) < 0 ? 1 : 0;
    case Op::LessEq: return a.compare(b) <= 0 ? 1 : 0;
    case Op::Greater: return a.compare(b) > 0 ? 1 : 0;
    case Op::GreaterEq: return a.compare(b) >= 0 ? 1 : 0;
    case Op::Equal: return a == b ? 1 : 0;
    case Op::NotEqual: return a == b ? 0 : 1;
    default: break;
    }
    fail(at, "bad operator");
}

Value Evaluator::sliceOf(const Value &base, const Node *n, Frame &f)
{
    // The bounds are evaluated after the base, which the caller has already evaluated.
    Value start = n->b() ? eval(n->b(), f) : Value();
    Value second = n->c() ? eval(n->c(), f) : Value();
    return sliceIn(base, n->b() ? &start : nullptr, n->c() ? &second : nullptr, n);
}

// The hot cases dispatch from a small function; everything else lives in
// evalOther, whose large frame the common nodes then do not pay for.
Value Evaluator::evalAny(const Node *n, Frame &f)
{
    double d;
    // Pure nodes are tried as numbers first; pureNumber counts only on success.
    if (n->pure && pureNumber(n, f, d))
        return d;
    // The condition picks out a call by name with no callee expression, no local of that name, and
    // no running instance.
    if (n->op == Op::Call && !n->a() && n->callSlot() < 0 && !f.self) {
        // The common call: a function of the globals by name, outside
        // methods. Finding it changes nothing: its step is counted later.
        const Value &g = globalRead(n);
        if (g.isLambda()) {
            Value fn = g;  // the function outlives a redefinition while it runs
            // pending 1 is the call's step, which invoke counts together with the arguments.
            return invoke(fn, g.lambdaNode(), n, f, nullptr, 1);
        }
    }
    // When that global is not a lambda, the call reaches callNode below, which looks further or
    // reports the error.
    step(n);
    switch (n->op) {
    case Op::Constant: return n->constant();
    case Op::Local: return f.slots[n->slot()];
    case Op::Call: return callNode(n, f, nullptr, nullptr);
    case Op::MethodCall: return callNode(n, f, nullptr, nullptr);
    case Op::Add: case Op::Sub: case Op::Mul:
    case Op::Less: case Op::LessEq: case Op::Greater: case Op::GreaterEq:
    case Op::Equal: case Op::NotEqual: return evalBinary(n, f);
    case Op::PreInc: case Op::PreDec: case Op::PostInc: case Op::PostDec: return evalIncrement(n, f);
    case Op::AssignAdd: case Op::AssignSub: case Op::AssignMul: case Op::AssignDiv:
    case Op::AssignMod: return evalCompound(n, f);
    default: return evalOther(n, f);
    }
}

__attribute__((noinline)) Value Evaluator::evalIncrement(const Node *n, Frame &f)
{
    if (n->a()->op == Op::Local) {  // the common case: a counter
        Value &local = f.slots[n->a()->slot()];
        if (local.isNumber()) {
            double old = local.number();
            double now = old + (n->op == Op::PreInc || n->op == Op::PostInc ? 1 : -1);
            // Only evalAny's step is counted; the local is not a separate step.
            local = now;
            return n->op == Op::PreInc || n->op == Op::PreDec ? now : old;
        }
    }
    // Any other target is found through ref inside a WriteScope, so a slice in a reference path is
    // written back on commit.
    WriteScope write(*this);
    Value &target = ref(n->a(), f);
    // Void is accepted as well as a number.
    if (!target.isNumber() && !target.isVoid())
        fail(n, std::string("number expected for '") + opText(n->op) + "'");
    double old = target.number();
    double now = old + (n->op == Op::PreInc || n->op == Op::PostInc ? 1 : -1);
    target = now;
    write.commit();
    return n->op == Op::PreInc || n->op == Op::PreDec ? now : old;
}

// A local or constant number read in place, counted like eval would.
inline bool Evaluator::quickNumber(const Node *n, Frame &f, double &out)
{
    // Only a leaf holding a number is read here, and only then is its step counted; otherwise eval
    // counts it.
    const Value *v = n->op == Op::Local ? &f.slots[n->slot()] : n->op == Op::Constant ? &n->constant() : nullptr;
    if (!v || !v->isNumber())
        return false;
    step(n);
    out = v->number();
    return true;
}

__attribute__((noinline)) Value Evaluator::evalBinary(const Node *n, Frame &f)
{
    double qa, qb;
    bool quickA = quickNumber(n->a(), f, qa);
    Value a = quickA ? Value(qa) : eval(n->a(), f);
    // b takes the quick path only if a did; either way a is evaluated before b.
    Value b = quickA && quickNumber(n->b(), f, qb) ? Value(qb) : eval(n->b(), f);
    if (a.isNumber() && b.isNumber()) {
        double x = a.number(), y = b.number();
        switch (n->op) {
        case Op::Add: return x + y;
        case Op::Sub: return x - y;
        case Op::Mul: return x * y;
        case Op::Less: return x < y ? 1 : 0;
        case Op::LessEq: return x <= y ? 1 : 0;
        case Op::Greater: return x > y ? 1 : 0;
        case Op::GreaterEq: return x >= y ? 1 : 0;
        case Op::Equal: return x == y ? 1 : 0;
        default: return x != y ? 1 : 0;
        }
    }
    // Non-numbers go through binaryOp, for example array + array or comparisons through compare.
    return binaryOp(n->op, a, b, n);
}

__attribute__((noinline)) Value Evaluator::evalOther(const Node *n, Frame &f)
{
    switch (n->op) {
    // Each evaluation of a lambda literal makes a new owning lambda.
    case Op::LambdaLit: return instantiate(n->constant());
    case Op::ArrayLit: {
        ValueVector items;
        items.reserve(n->count());
        for (uint32_t i = 0; i < n->count(); ++i)
            items.push_back(eval(n->list()[i], f));
        return Value::array(std::move(items));
    }
    case Op::MapLit: {
        Value m = Value::map();
        // Keys and values alternate, and a trailing key without a value is ignored. A void value
        // removes any earlier entry for that key.
        for (uint32_t i = 0; i + 1 < n->count(); i += 2) {
            Value key = eval(n->list()[i], f);
            Value value = eval(n->list()[i + 1], f);
            if (value.isVoid())
                m.mutableEntries().remove(key);
            else
                m.at(key) = std::move(value);
        }
        return m;
    }
    case Op::Global: return globalRead(n);
    // Reading self gives a copy of the instance.
    case Op::Self: return f.self ? *f.self : Value();
    case Op::Member: {
        const Value *v = f.self ? f.self->get(n->name().key) : nullptr;
        return v ? *v : Value();
    }
    case Op::RefParam: return readRef(f.refs[n->slot()]);
    case Op::Field: {
        Value base = eval(n->a(), f);
        const Value *v = fieldIn(base, n);
        return v ? *v : Value();
    }
    case Op::Index: {
        // a[] only appends, so reading it is an error.
        if (!n->b())
            fail(n, "'[]' is only an assignment target");
        Value base = eval(n->a(), f);
        Value key = eval(n->b(), f);
        const Value *v = elementIn(base, key, n);
        return v ? *v : Value();
    }
    case Op::Slice: return sliceOf(eval(n->a(), f), n, f);
    case Op::InstanceCall: {
        // The instance is evaluated before the call. callNode binds it as self and, when
        // instanceNode is an l-value, assigns it back afterwards.
        Value instance = eval(n->b(), f);
        Value result = callNode(n->a(), f, &instance, n->b());
        return result;
    }
    case Op::Neg: {
        Value v = eval(n->a(), f);
        if (!v.isNumber())
            fail(n, "number expected for 'unary -'");
        return -v.number();
    }
    case Op::Plus: {
        Value v = eval(n->a(), f);
        if (!v.isNumber())
            fail(n, "number expected for 'unary +'");
        return v;
    }
    // Not, And and Or yield 1 or 0 and short-circuit through test.
    case Op::Not: return test(n->a(), f) ? 0 : 1;
    case Op::BitNot: {
        Value v = eval(n->a(), f);
        if (!v.isNumber())
            fail(n, "number expected for '~'");
        return double(~toInt(v.number()));
    }
    case Op::And: return test(n->a(), f) && test(n->b(), f) ? 1 : 0;
    case Op::Or: return test(n->a(), f) || test(n->b(), f) ? 1 : 0;
    case Op::Cond: return test(n->a(), f) ? eval(n->b(), f) : eval(n->c(), f);
    case Op::Shl: {
        Value a = eval(n->a(), f);
        if (a.isArray()) {  // arr << x appends to the l-value arr in place
            // b is evaluated before the l-value is taken, so evaluating b cannot invalidate the
            // reference.
            Value b = eval(n->b(), f);
            // a was evaluated as a copy only to see that it is an array; the append goes to the
            // l-value itself. An array b adds its elements, and any other b adds one element.
            if (!isLValue(n->a()))
                fail(n, "l-value expected for '<<'");
            WriteScope write(*this);
            Value &target = ref(n->a(), f);
            if (!target.isArray())
                fail(n, "array expected for '<<'");
            ValueVector &items = target.mutableItems();
            if (b.isArray())
                items.insert(items.end(), b.items().begin(), b.items().end());
            else
                items.push_back(b);
            // The result is a copy of the array after the append.
            Value out = target;
            write.commit();
            return out;
        }
        // When a is not an array, '<<' is a shift.
        return binaryOp(n->op, a, eval(n->b(), f), n);
    }
    case Op::Assign: {
        Value v = eval(n->b(), f);
        // The assigned value is returned, so assignments chain.
        assign(n->a(), v, f);
        return v;
    }
    default: {
        Value a = eval(n->a(), f);
        Value b = eval(n->b(), f);
        return binaryOp(n->op, a, b, n);
    }
    }
}

__attribute__((noinline)) Value Evaluator::evalCompound(const Node *n, Frame &f)
{
    Value rhs = eval(n->b(), f);
    // A number added to a local number is handled without a WriteScope or a copy.
    if (n->op == Op::AssignAdd && rhs.isNumber() && n->a()->op == Op::Local) {
        Value &local = f.slots[n->a()->slot()];
        if (local.isNumber()) {
            local = local.number() + rhs.number();
            return local;
        }
    }
    return compoundSlow(n, f, std::move(rhs));
}

__attribute__((noinline)) Value Evaluator::compoundSlow(const Node *n, Frame &f, Value rhs)
{
    // A slice cannot be referenced in place through ref, so it is read, combined and written back
    // through assign.
    if (n->a()->op == Op::Slice) {
        Value v = binaryOp(binaryOfAssign(n->op), eval(n->a(), f), rhs, n);
        assign(n->a(), v, f);
        return v;
    }
    WriteScope write(*this);
    Value &target = ref(n->a(), f);
    if (n->op == Op::AssignAdd && target.isNumber() && rhs.isNumber()) {
        target = target.number() + rhs.number();  // the common case, without a copy
    } else if (n->op == Op::AssignAdd && target.isArray() && (rhs.isArray() || rhs.isVoid())) {
        // Appended where it is: building a text piece by piece stays linear
        // (the array is copied first only when something else shares it).
        if (rhs.isArray()) {
            ValueVector &items = target.mutableItems();
            items.insert(items.end(), rhs.items().begin(), rhs.items().end());
        }
    } else {
        // Everything else combines the current target with rhs through binaryOp and stores the
        // result.
        target = binaryOp(binaryOfAssign(n->op), target, rhs, n);
    }
    Value out = target;
    write.commit();
    return out;
}

// ---- calls -------------------------------------------------------------------

Value Evaluator::callNode(const Node *n, Frame &f, Value *instance, const Node *instanceNode)
{
    Value fn;
    Value *self = instance;
    Value object;
    const Node *objectNode = nullptr;
    if (n->op == Op::MethodCall) {
        // The object is evaluated as a copy. A nonzero extra marks a computed key taken from c.
        object = eval(n->a(), f);
        Value key = n->extra ? eval(n->c(), f) : Value();
        // With a computed key on a non-map such as an array, the element is called as a plain
        // function without self.
        if (n->extra && !object.isMap()) {
            // an element of an array called as it is
            const Value *element = elementIn(object, key, n);
            if (!element || !element->isLambda())
                fail(n, "call of a non-lambda");
            fn = *element;
        } else {
            const Value *m = object.get(n->extra ? key : n->name().key);
            if (!m || !m->isLambda())
                fail(n, "'" + (n->extra ? files::printable(keyText(key)) : n->name().text) +
                            "' is not a method of the instance");
            fn = *m;
            // Unless an instance was given, self is the copy in object, which is assigned back
            // after the call.
            if (!self) {
                self = &object;
                objectNode = n->a();
            }
        }
    } else if (!n->a()) {
        // A local holding a lambda is called; a local holding nothing yet
        // does not hide the instance's or the globals' function of that name.
        if (n->callSlot() >= 0) {
            // A nonzero extra marks a local reached through the frame's reference paths.
            fn = n->extra ? readRef(f.refs[n->callSlot()]) : f.slots[n->callSlot()];
            if (!fn.isLambda() && !fn.isVoid())
                fail(n, "call of a non-lambda '" + n->name().text + "'");
        }
        // The lookup order is the local, then the instance's member, then the global.
        if (!fn.isLambda()) {
            const Value *m = f.self ? f.self->get(n->name().key) : nullptr;
            if (m && m->isLambda()) {
                fn = *m;
                if (!self)
                    self = f.self;
            } else {
                const Value &g = globalRead(n);
                if (!g.isLambda())
                    fail(n, "'" + n->name().text + "' is not a function");
                fn = g;
            }
        }
    } else {
        fn = eval(n->a(), f);
        if (!fn.isLambda())
            fail(n, "call of a non-lambda");
        if (n->a()->op == Op::Member && !self)  // .name(): a method of the running instance
            self = f.self;
    }
    Value result = invoke(fn, fn.lambdaNode(), n, f, self);
    // Changes a method made to its instance reach the l-value it came from.
    if (self == &object && objectNode && isLValue(objectNode))
        assign(objectNode, std::move(object), f);
    if (instance && instanceNode && isLValue(instanceNode))
        assign(instanceNode, std::move(*instance), f);
    return result;
}

// A function's body (a block) in its frame, to its result; `pending`
// operations are counted with the body's step.
__attribute__((always_inline)) inline Value Evaluator::run(const LambdaNode &fn, Frame &frame, int64_t pending)
{
    const Node *body = fn.body;
    // pending plus one for the body block's step.
    count(pending + 1);
    Value result;
    for (uint32_t i = 0; i < body->count(); ++i)
        if (execStatement(body->list()[i], frame, result) == Flow::Return)
            break;
    return result;
}

// `pending` operations (the call's own step) are counted with the first
// arguments and the body's step, unless something observable comes between.
Value Evaluator::invoke(const Value &fnValue, const LambdaNode &fn, const Node *call, Frame &f, Value *self,
                        int64_t pending)
{
    const uint32_t n = call->count();
    // A call whose argument count differs from plainArity goes to invokeOther, after the pending
    // step is counted.
    if (int64_t(n) != fn.plainArity) {
        count(pending);
        return invokeOther(fnValue, call, f, self);
    }
    // The common call: a script function given a value for every parameter.
    // The arguments are evaluated straight into the callee's frame.
    FrameSlots frameSlots(stack_, size_t(fn.frameSize));
    Value *slots = frameSlots.slots;
    for (uint32_t i = 0; i < n; ++i) {
        const Node *arg = call->list()[i];
        double d;
        // A local argument is copied and adds one to pending, and a pure argument adds its own
        // counts. Any other argument flushes pending first, since it may count, call or fail, and
        // must see the earlier steps counted.
        if (arg->op == Op::Local) {
            slots[i] = f.slots[arg->slot()];
            ++pending;
        } else if (arg->pure && pureCount(arg, f.slots, d, pending)) {
            slots[i].setNumber(d);
        } else {
            count(pending);
            pending = 0;
            slots[i] = evalAny(arg, f);
        }
    }
    // Depth is checked only after the arguments. pending is counted first, so an overflow stops at
    // the same count as in the general path.
    if (!DepthGuard::room(ctx_.depth_, ctx_.stackBase_)) {
        count(pending);
        raise("stack overflow");
    }
    // This constructor skips the room check, which was just done above.
    DepthGuard guard(ctx_.depth_);
    // The frame has no reference paths on this path.
    Frame frame{slots, self, nullptr};
    return run(fn, frame, pending);
}

__attribute__((noinline)) Value Evaluator::invokeOther(const Value &fnValue, const Node *call, Frame &f, Value *self)
{
    const LambdaNode &fn = fnValue.lambdaNode();
    const size_t count = call->count();
    // A native function gets evaluated arguments and goes through call, which checks the argument
    // count and depth.
    if (fn.native) {
        std::vector<Value> args;
        args.reserve(count);
        for (size_t i = 0; i < count; ++i)
            args.push_back(eval(call->list()[i], f));
        return this->call(fnValue, args, self);
    }
    size_t total = fn.params.size();
    // Too few arguments raise, and so do too many unless the function is variadic.
    if (count < fn.required || (count > total && !fn.variadic))
        fail(call, "wrong number of arguments in call to '" + fn.name + "'");

    // The arguments are evaluated straight into the callee's frame.
    FrameSlots frameSlots(stack_, size_t(fn.frameSize));
    Value *slots = frameSlots.slots;
    std::unique_ptr<RefPath[]> refs;
    ValueVector extra;
    if (fn.hasByRef) {
        // With & parameters, bindArguments binds the arguments. Otherwise, arguments beyond the
        // parameters are collected in extra.
        refs = bindArguments(fn, call, f, slots, extra);
    } else {
        for (size_t i = 0; i < count; ++i) {
            if (i < total)
                slots[i] = eval(call->list()[i], f);
            else
                extra.push_back(eval(call->list()[i], f));
        }
    }
    // Depth is checked after the arguments, which are evaluated in the caller's frame.
    DepthGuard guard(ctx_.depth_, ctx_.stackBase_);
    Frame frame{slots, self, refs.get()};
    for (size_t i = count; i < total; ++i)
        slots[i] = eval(fn.params[i].defaultValue, frame);
    if (fn.variadic)
        slots[fn.argvSlot] = Value::array(std::move(extra));
    return run(fn, frame);
}

// The arguments of a function with `&` parameters: a `&` parameter names the
// caller's l-value; given anything else it is a local of the callee like any
// other.
__attribute__((noinline)) std::unique_ptr<Evaluator::RefPath[]> Evaluator::bindArguments(
    const LambdaNode &fn, const Node *call, Frame &f, Value *slots, ValueVector &extra)
{
    size_t total = fn.params.size();
    // Each path starts at the callee's own slot, so a & parameter given a non-refable argument
    // reads and writes that slot like a plain local.
    std::unique_ptr<RefPath[]> refs(new RefPath[total]);
    for (size_t i = 0; i < total; ++i)
        refs[i].root = &slots[i];
    for (size_t i = 0; i < call->count(); ++i) {
        const Node *arg = call->list()[i];
        if (i >= total)
            extra.push_back(eval(arg, f));
        else if (fn.params[i].byRef && isRefable(arg))
            refs[i] = makeRef(arg, f);
        else
            slots[i] = eval(arg, f);
    }
    return refs;
}

Value Evaluator::call(const Value &fnValue, std::vector<Value> &args, Value *self)
{
    size_t count = args.size();
    // The host calls here with arguments that are already evaluated.
    if (!fnValue.isLambda())
        raise("call of a non-lambda");
    // Callers hold their own copy of fnValue, so the lambda and its syntax
    // tree outlive the call even when the script redefines it meanwhile.
    const LambdaNode &fn = fnValue.lambdaNode();
    size_t total = fn.params.size();
    if (count < fn.required || (count > total && !fn.variadic))
        raise("wrong number of arguments in call to '" + fn.name + "'");
    // Depth is checked for native functions as well.
    DepthGuard guard(ctx_.depth_, ctx_.stackBase_);
    if (fn.native) {
        NativeCall nc{ctx_, args, self};
        return fn.native(nc);
    }

    FrameSlots frameSlots(stack_, size_t(fn.frameSize));
    Value *slots = frameSlots.slots;
    std::vector<RefPath> refs;  // the host's arguments are values: references to the slots
    if (fn.hasByRef) {
        refs.resize(total);
        for (size_t i = 0; i < total; ++i)
            refs[i].root = &slots[i];
    }
    Frame frame{slots, self, refs.data()};
    size_t given = std::min(count, total);
    for (size_t i = 0; i < given; ++i)
        slots[i] = std::move(args[i]);
    for (size_t i = given; i < total; ++i)
        slots[i] = eval(fn.params[i].defaultValue, frame);
    if (fn.variadic) {
        ValueVector extra;
        for (size_t i = total; i < count; ++i)
            extra.push_back(std::move(args[i]));
        slots[fn.argvSlot] = Value::array(std::move(extra));
    }
    return run(fn, frame);
}

}  // namespace zelkor::esc
