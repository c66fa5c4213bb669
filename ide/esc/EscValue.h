// Values of the test-script language: void, number, array, map and lambda,
// with value semantics. Arrays, maps and lambdas live in reference-counted
// nodes shared between copies until one of them is changed (copy on write).
// Everything here runs on one thread: the counts are plain integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor::esc {

class Value;
struct ArrayNode;
struct MapNode;
struct LambdaNode;

// A script error: parse errors, run-time faults and the errors natives raise.
struct ScriptError {
    std::string message;
};
[[noreturn]] void raise(std::string message);

// Bounds on what one script may take. Live bytes of script values are counted
// on every allocation; past the limit the allocation raises "out of memory".
void setMemoryLimit(size_t bytes);
size_t memoryLimit();
size_t liveValueBytes();

template <class T>
struct CountedAllocator {
    using value_type = T;
    CountedAllocator() = default;
    template <class U>
    CountedAllocator(const CountedAllocator<U> &) noexcept {}
    T *allocate(size_t n);
    void deallocate(T *p, size_t n) noexcept;
    template <class U>
    bool operator==(const CountedAllocator<U> &) const noexcept { return true; }
};

using ValueVector = std::vector<Value, CountedAllocator<Value>>;

struct HeapNode {
    uint32_t refs = 1;
    virtual ~HeapNode() = default;
};

// Nesting of values that comparison and hashing walk; deeper values raise
// "stack overflow" instead of running the native stack out.
constexpr int kMaxValueDepth = 1000;

class Value {
public:
    enum Kind : uint8_t { Void, Number, Array, Map, Lambda };

    Value() noexcept : kind_(Void), num_(0) {}
    Value(double v) noexcept : kind_(Number), num_(v) {}
    Value(int v) noexcept : kind_(Number), num_(v) {}
    Value(int64_t v) noexcept : kind_(Number), num_(double(v)) {}
    // (The moves, copies and the end of a value are forced inline: the
    // evaluator's hot paths are made of them.)
    [[gnu::always_inline]] Value(const Value &other) noexcept : kind_(other.kind_)
    {
        if (kind_ >= Array) {
            heap_ = other.heap_;
            ++heap_->refs;
        } else {
            num_ = other.num_;
        }
    }
    [[gnu::always_inline]] Value(Value &&other) noexcept : kind_(other.kind_)
    {
        if (kind_ >= Array) {
            heap_ = other.heap_;
            other.kind_ = Void;
        } else {
            num_ = other.num_;
        }
    }
    [[gnu::always_inline]] Value &operator=(const Value &other) noexcept
    {
        if (this != &other) {
            Value copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    [[gnu::always_inline]] Value &operator=(Value &&other) noexcept
    {
        if (this != &other) {
            if (kind_ >= Array)
                drop();
            kind_ = other.kind_;
            if (kind_ >= Array) {
                heap_ = other.heap_;
                other.kind_ = Void;
            } else {
                num_ = other.num_;
            }
        }
        return *this;
    }
    [[gnu::always_inline]] ~Value()
    {
        if (kind_ >= Array)
            drop();
    }
    // Makes this value the number v.
    [[gnu::always_inline]] void setNumber(double v) noexcept
    {
        if (kind_ >= Array)
            drop();
        kind_ = Number;
        num_ = v;
    }

    static Value array(ValueVector items = {});
    static Value string(std::string_view bytes);  // an array of byte codes
    static Value map();
    static Value lambda(LambdaNode *owned);  // takes a node made with new

    Kind kind() const { return kind_; }
    bool isVoid() const { return kind_ == Void; }
    bool isNumber() const { return kind_ == Number; }
    bool isArray() const { return kind_ == Array; }
    bool isMap() const { return kind_ == Map; }
    bool isLambda() const { return kind_ == Lambda; }

    double number() const { return kind_ == Number ? num_ : 0; }
    const ValueVector &items() const;       // array; empty for other kinds
    ValueVector &mutableItems();            // array, unshared first
    const MapNode &entries() const;         // map
    MapNode &mutableEntries();              // map, unshared first
    const LambdaNode &lambdaNode() const;   // lambda

    // Array of codes to bytes (each code's low 8 bits).
    std::string text() const;

    bool truthy() const { return kind_ == Number ? num_ != 0 : kind_ != Void && truthySlow(); }
    // Deep comparison; lambdas are equal when they are the same function.
    bool operator==(const Value &other) const;
    // Total order used by <, sort and order: void < number < array < map < lambda,
    // numbers by value, arrays element by element.
    int compare(const Value &other) const;
    size_t hash() const;

    // Map element access (this must be a map): null when absent.
    const Value *get(const Value &key) const;
    // Map element for writing, created as void when absent.
    Value &at(const Value &key);

private:
    // Lets go of this value's heap node (the value is void after).
    [[gnu::always_inline]] void drop() noexcept
    {
        HeapNode *node = heap_;
        kind_ = Void;
        if (--node->refs == 0)
            destroy(node);
    }
    static void destroy(HeapNode *node) noexcept;
    bool truthySlow() const;
    static const ValueVector &emptyItems();
    bool equalTo(const Value &other, int depth) const;
    int compareTo(const Value &other, int depth) const;
    size_t hashAt(int depth) const;
    Kind kind_;
    union {
        double num_;
        HeapNode *heap_;
    };
};

struct ArrayNode : HeapNode {
    ValueVector items;
};

// Insertion-ordered map with any values as keys.
struct MapNode : HeapNode {
    struct Entry {
        Value key, value;
    };
    std::vector<Entry, CountedAllocator<Entry>> list;
    std::vector<int32_t, CountedAllocator<int32_t>> buckets;  // open addressing over list indexes, -1 empty

    const Value *find(const Value &key) const;
    Value &findOrAdd(const Value &key);
    void remove(const Value &key);

private:
    void rebuild(size_t capacity);
    int32_t locate(const Value &key, size_t h) const;
};

class Context;
struct NativeCall;
using NativeFunction = std::function<Value(NativeCall &)>;

struct Param {
    std::string name;
    bool byRef = false;
    const struct Node *defaultValue = nullptr;
};

// A function value: script code (with the program that owns its syntax tree)
// or a native built-in.
struct LambdaNode : HeapNode {
    std::string name;
    std::vector<Param> params;
    bool variadic = false;
    bool hasByRef = false;
    const struct Node *body = nullptr;
    int frameSize = 0;  // local slots of the body
    int argvSlot = -1;  // where extra arguments go, with `...`
    // The program that owns `body`. A lambda written inside a function is a
    // template in its program's tree and only refers to it weakly (a strong
    // reference would be a cycle); evaluating it makes an owning copy.
    std::shared_ptr<const class Program> program;
    std::weak_ptr<const class Program> weakProgram;
    NativeFunction native;
    size_t required = 0;  // parameters without a default value
    // The argument count of a plain call (a script function without `&`
    // parameters or `...`, every parameter given); -1 for natives and the others.
    int64_t plainArity = -1;
};

inline const ValueVector &Value::items() const
{
    return kind_ == Array ? static_cast<const ArrayNode *>(heap_)->items : emptyItems();
}
inline const MapNode &Value::entries() const { return *static_cast<const MapNode *>(heap_); }
inline const LambdaNode &Value::lambdaNode() const { return *static_cast<const LambdaNode *>(heap_); }

// Formats a number as %.10g does: 3, 0.25, 1e+20.
std::string formatNumber(double v);

}  // namespace zelkor::esc
