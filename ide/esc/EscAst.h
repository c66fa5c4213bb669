// The parsed form of a script: a tree of nodes owned by its Program. Scanning
// builds it once; lambdas keep their Program alive and evaluate its nodes.
//
// A script takes a tree several times its own size, so nodes are compact:
// each kind is allocated with only the fields it uses (the layouts below),
// names and constants are shared, and only constants need destroying.
#pragma once

#include "EscValue.h"

#include <cassert>
#include <cstdint>
#include <deque>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace zelkor::esc {

// Each operation names the layout its nodes have.
enum class Op : uint8_t {
    // expressions
    Constant,     // NodeConst: value
    LambdaLit,    // NodeConst: a lambda template, instantiated when evaluated
    ArrayLit,     // NodeList: list
    MapLit,       // NodeList: list of key, value pairs
    Local,        // NodeSlot
    RefParam,     // NodeSlot: a by-reference parameter, reached through the frame's references
    Global,       // NodeABC: name
    Member,       // NodeABC: name: self.name
    Self,         // Node
    Index,        // NodeAB: a[b]; b null: a[] (append position, l-value only)
    Slice,        // NodeABC: a[b:c] / a[b, c] (count); missing bounds null; extra = 1 for a count
    Field,        // NodeABC: a.name
    Call,         // NodeList: a(list), or name(list) with a null (slot: a local of that name, extra = 1: a reference)
    MethodCall,   // NodeList: a.name(list), or a[key](list) with extra = 1 and the key expression c
    InstanceCall, // NodeAB: a(list) ! b
    Neg, Plus, Not, BitNot,            // NodeA
    PreInc, PreDec, PostInc, PostDec,  // NodeA
    Mul, Div, Mod, Add, Sub, Shl, Shr,  // NodeAB from here to AssignMod
    Less, LessEq, Greater, GreaterEq, Equal, NotEqual,
    BitAnd, BitXor, BitOr, And, Or,
    Cond,         // NodeABC: a ? b : c
    Assign,       // a = b
    AssignAdd, AssignSub, AssignMul, AssignDiv, AssignMod,
    // statements (any expression is a statement too)
    Block,        // NodeList: list
    Empty,        // Node
    If,           // NodeABC: a cond, b then, c else
    While,        // NodeAB: a cond, b body
    DoWhile,      // NodeAB: a body, b cond
    For,          // NodeFor: a init, b cond, c step, d body
    ForIn,        // NodeABC: a variable (l-value), b collection, c body
    Break, Continue,  // Node
    Return,       // NodeA: a value or null
    Switch,       // NodeList: a value, list of Case nodes
    Case,         // NodeList: a label (null for default), list of statements
    DefineLocal, DefineGlobal, DefineMember,  // NodeList: name, a the LambdaLit; local: slot, extra = 1 when a reference
};

// One name of a program (a global, a member, a field, a called function),
// shared by all its nodes.
struct Name {
    std::string text;
    Value key;  // the name as a string value
    // The global of that name as the context with stamp `cacheStamp` last
    // found it: an entry of its own globals (cacheOwn, writable) or of the
    // shared base it reads through. Entries never move or go away while the
    // context lives, and its stamp changes whenever its own globals gain a
    // name, so a stale or foreign entry is never taken.
    mutable uint64_t cacheStamp = 0;
    mutable const Value *cacheValue = nullptr;
    mutable bool cacheOwn = false;
};

// The layout nodes of an operation have (the structs below).
enum class Layout : uint8_t { Plain, Slot, Const, A, AB, ABC, For, List };

constexpr Layout layoutOf(Op op)
{
    switch (op) {
    case Op::Self: case Op::Empty: case Op::Break: case Op::Continue: return Layout::Plain;
    case Op::Local: case Op::RefParam: return Layout::Slot;
    case Op::Constant: case Op::LambdaLit: return Layout::Const;
    case Op::Neg: case Op::Plus: case Op::Not: case Op::BitNot: case Op::PreInc: case Op::PreDec: case Op::PostInc:
    case Op::PostDec: case Op::Return: return Layout::A;
    case Op::Global: case Op::Member: case Op::Slice: case Op::Field: case Op::Cond: case Op::If:
    case Op::ForIn: return Layout::ABC;
    case Op::For: return Layout::For;
    case Op::ArrayLit: case Op::MapLit: case Op::Call: case Op::MethodCall: case Op::Block: case Op::Switch:
    case Op::Case: case Op::DefineLocal: case Op::DefineGlobal: case Op::DefineMember: return Layout::List;
    default: return Layout::AB;
    }
}

// Whether nodes of layout `l` have the fields of layout `fields` (A, AB, ABC
// nest; For and List extend ABC).
constexpr bool hasFields(Layout l, Layout fields)
{
    if (l == fields)
        return true;
    switch (fields) {
    case Layout::A: return l == Layout::AB || l == Layout::ABC || l == Layout::For || l == Layout::List;
    case Layout::AB: return l == Layout::ABC || l == Layout::For || l == Layout::List;
    case Layout::ABC: return l == Layout::For || l == Layout::List;
    default: return false;
    }
}

struct NodeA;
struct NodeAB;
struct NodeABC;
struct NodeFor;
struct NodeSlot;
struct NodeConst;
struct NodeList;

struct Node {
    static constexpr Layout kLayout = Layout::Plain;
    Op op;
    uint8_t extra = 0;
    // An operator over locals, constants and pure operators: evaluating it
    // changes nothing, so it may be tried as numbers and, when an operand is
    // none, evaluated again the general way.
    bool pure = false;
    // For a pure operator with two operands that are both locals or
    // constants: which of them is a constant (the others are locals).
    uint8_t leaves = 0;
    static constexpr uint8_t kLeaves = 1, kLeftConst = 2, kRightConst = 4;
    int32_t line = 0;

    Node(Op o, int l) : op(o), line(l) {}

    // The fields of the layouts; each may be used only on nodes of a kind
    // that has it.
    inline Node *a() const;
    inline Node *b() const;
    inline Node *c() const;
    inline Node *d() const;
    inline const Name &name() const;
    inline const Value &constant() const;
    inline int slot() const;      // Local, RefParam
    inline int callSlot() const;  // Call, DefineLocal
    inline Node *const *list() const;
    inline uint32_t count() const;
};

struct NodeSlot : Node {
    static constexpr Layout kLayout = Layout::Slot;
    int32_t slot = -1;
    using Node::Node;
};
struct NodeConst : Node {
    static constexpr Layout kLayout = Layout::Const;
    Value value;  // the one member that needs destroying: Program keeps a list
    using Node::Node;
};
struct NodeA : Node {
    static constexpr Layout kLayout = Layout::A;
    Node *a = nullptr;
    using Node::Node;
};
struct NodeAB : NodeA {
    static constexpr Layout kLayout = Layout::AB;
    union {
        Node *b = nullptr;
        Node **list;
    };
    using NodeA::NodeA;
};
struct NodeABC : NodeAB {
    static constexpr Layout kLayout = Layout::ABC;
    union {
        Node *c = nullptr;
        const Name *name;
    };
    using NodeAB::NodeAB;
};
struct NodeFor : NodeABC {
    static constexpr Layout kLayout = Layout::For;
    Node *d = nullptr;
    using NodeABC::NodeABC;
};
struct NodeList : NodeABC {
    static constexpr Layout kLayout = Layout::List;
    uint32_t count = 0;
    int32_t slot = -1;
    using NodeABC::NodeABC;
};

// (The checks hold in debug builds: the tests run there under the sanitizers.)
inline Node *Node::a() const
{
    assert(hasFields(layoutOf(op), Layout::A));
    return static_cast<const NodeA *>(this)->a;
}
inline Node *Node::b() const
{
    assert(hasFields(layoutOf(op), Layout::AB) && layoutOf(op) != Layout::List);
    return static_cast<const NodeAB *>(this)->b;
}
inline Node *Node::c() const
{
    assert(hasFields(layoutOf(op), Layout::ABC));
    return static_cast<const NodeABC *>(this)->c;
}
inline Node *Node::d() const
{
    assert(layoutOf(op) == Layout::For);
    return static_cast<const NodeFor *>(this)->d;
}
inline const Name &Node::name() const
{
    assert(hasFields(layoutOf(op), Layout::ABC));
    return *static_cast<const NodeABC *>(this)->name;
}
inline const Value &Node::constant() const
{
    assert(layoutOf(op) == Layout::Const);
    return static_cast<const NodeConst *>(this)->value;
}
inline int Node::slot() const
{
    assert(layoutOf(op) == Layout::Slot);
    return static_cast<const NodeSlot *>(this)->slot;
}
inline int Node::callSlot() const
{
    assert(layoutOf(op) == Layout::List);
    return static_cast<const NodeList *>(this)->slot;
}
inline Node *const *Node::list() const
{
    assert(layoutOf(op) == Layout::List);
    return static_cast<const NodeAB *>(this)->list;
}
inline uint32_t Node::count() const
{
    assert(layoutOf(op) == Layout::List);
    return static_cast<const NodeList *>(this)->count;
}

// Calls fn for each child of n (null children left out).
template <class Fn>
void forEachChild(const Node *n, Fn &&fn)
{
    auto each = [&](const Node *child) {
        if (child)
            fn(child);
    };
    switch (n->op) {
    case Op::Constant: case Op::LambdaLit: case Op::Local: case Op::RefParam: case Op::Global: case Op::Member:
    case Op::Self: case Op::Empty: case Op::Break: case Op::Continue: return;
    case Op::Neg: case Op::Plus: case Op::Not: case Op::BitNot:
    case Op::PreInc: case Op::PreDec: case Op::PostInc: case Op::PostDec: case Op::Return: each(n->a()); return;
    case Op::Field: each(n->a()); return;
    case Op::Slice: case Op::Cond: case Op::If: case Op::ForIn:
        each(n->a());
        each(n->b());
        each(n->c());
        return;
    case Op::For:
        each(n->a());
        each(n->b());
        each(n->c());
        each(n->d());
        return;
    case Op::ArrayLit: case Op::MapLit: case Op::Call: case Op::MethodCall: case Op::Block: case Op::Switch:
    case Op::Case: case Op::DefineLocal: case Op::DefineGlobal: case Op::DefineMember:
        each(n->a());
        if (n->op == Op::MethodCall && n->extra)
            each(n->c());
        for (uint32_t i = 0; i < n->count(); ++i)
            each(n->list()[i]);
        return;
    default:  // two operands
        each(n->a());
        each(n->b());
        return;
    }
}

// Owns the nodes, names and constants of one scan. Node memory comes in
// blocks that are kept for the next scan on this thread: the simulator scans
// the whole script again whenever its file changes, and fresh pages from the
// system would cost more than the parse.
class Program {
public:
    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program();

    template <class T>
    T *make(Op op, int line)
    {
        static_assert(std::is_trivially_destructible_v<T> || std::is_same_v<T, NodeConst>);
        assert(T::kLayout == layoutOf(op));
        if constexpr (std::is_same_v<T, NodeConst>)
            constants_.reserve(constants_.size() + 1);  // so that recording it cannot fail
        T *n = new (allocate(sizeof(T), alignof(T))) T(op, line);
        if constexpr (std::is_same_v<T, NodeConst>)
            constants_.push_back(n);
        return n;
    }
    Node **makeList(const std::vector<Node *> &items);
    const Name *addName(std::string text);

private:
    void *allocate(size_t bytes, size_t align);
    static constexpr size_t kBlockBytes = size_t(64) << 10;
    std::vector<char *> blocks_;
    std::vector<char *> large_;  // allocations too big for a block
    size_t used_ = kBlockBytes;  // bytes used in the last block
    std::vector<NodeConst *> constants_;  // to destroy their values
    std::deque<Name> names_;
};

}  // namespace zelkor::esc
