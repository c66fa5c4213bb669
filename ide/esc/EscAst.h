// The parsed form of a script: a tree of nodes owned by its Program. Scanning
// builds it once; lambdas keep their Program alive and evaluate its nodes.
#pragma once

#include "EscValue.h"

#include <string>
#include <vector>

namespace zelkor::esc {

enum class Op : uint8_t {
    // expressions
    Constant,     // constant
    LambdaLit,    // constant: a lambda template, instantiated when evaluated
    ArrayLit,     // list
    MapLit,       // list of key, value pairs
    Local,        // slot
    RefParam,     // slot: a by-reference parameter, reached through the frame's references
    Global,       // name
    Member,       // name: self.name
    Self,
    Index,        // a[b]; b null: a[] (append position, l-value only)
    Slice,        // a[b:c] / a[b, c] (count); missing bounds null; extra = 1 for a count
    Field,        // a.name
    Call,         // a(list): callee expression; name/slot set for a plain name (extra = 1: slot is a reference)
    MethodCall,   // a.name(list), or a[b](list) with the key expression b
    InstanceCall, // a(list) ! b
    Neg, Plus, Not, BitNot,
    PreInc, PreDec, PostInc, PostDec,
    Mul, Div, Mod, Add, Sub, Shl, Shr,
    Less, LessEq, Greater, GreaterEq, Equal, NotEqual,
    BitAnd, BitXor, BitOr, And, Or,
    Cond,         // a ? b : c
    Assign,       // a = b
    AssignAdd, AssignSub, AssignMul, AssignDiv, AssignMod,
    // statements
    Block,        // list
    ExprStmt,     // a
    Empty,
    If,           // a cond, b then, c else
    While,        // a cond, b body
    DoWhile,      // a body, b cond
    For,          // a init, b cond, c step, d body
    ForIn,        // a variable (l-value), b collection, c body
    Break, Continue,
    Return,       // a value or null
    Switch,       // a value, list of Case nodes
    Case,         // a label (null for default), list of statements
    DefineLocal, DefineGlobal, DefineMember,  // name, constant lambda; local: extra = 1 when slot is a reference
};

struct Node {
    Op op = Op::Empty;
    uint8_t extra = 0;
    int line = 0;
    int slot = -1;
    Node *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    std::vector<Node *> list;
    Value constant;     // literal, or the field name as a string value
    std::string name;
    // A global looked up by name, remembered per context: entries of the
    // globals never move or go away while the context lives.
    mutable const void *cacheOwner = nullptr;
    mutable Value *cacheValue = nullptr;
};

// Owns the nodes of one scan. Their memory comes in blocks that are kept for
// the next scan on this thread: the simulator scans the whole script again on
// every user-function call, and fresh pages from the system would cost more
// than the parse.
class Program {
public:
    Program() = default;
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program();

    Node *make(Op op, int line);

private:
    static constexpr size_t kNodesPerBlock = 512;
    std::vector<Node *> blocks_;
    size_t used_ = kNodesPerBlock;  // nodes used in the last block
};

}  // namespace zelkor::esc
