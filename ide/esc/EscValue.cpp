/*
 * Implements script values: construction of heap-backed values, copy-on-write before changes,
 * deletion of nested nodes without deep recursion, and deep equality, ordering and hashing bounded
 * by kMaxValueDepth. The element storage of arrays and maps goes through CountedAllocator, which
 * keeps one byte count shared by all its instantiations and raises "out of memory" past the limit.
 * A map keeps entries in insertion order in list. Once it holds more than eight, it also keeps an
 * open-addressed buckets table of list indexes, which findOrAdd grows and remove rebuilds.
 */
#include "EscValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace zelkor::esc {

namespace {

size_t gLiveBytes = 0;
// 256 << 20 bytes is 256 MiB, the default until setMemoryLimit changes it.
size_t gLimit = size_t(256) << 20;

}  // namespace

void raise(std::string message)
{
    throw ScriptError{std::move(message)};
}

void setMemoryLimit(size_t bytes) { gLimit = bytes; }
size_t memoryLimit() { return gLimit; }
size_t liveValueBytes() { return gLiveBytes; }

template <class T>
T *CountedAllocator<T>::allocate(size_t n)
{
    size_t bytes = n * sizeof(T);
    // The first test catches counts whose n * sizeof(T) would overflow, before that product
    // matters. The second keeps the shared total within the limit. The raised ScriptError leaves
    // the vector operation that asked.
    if (n > gLimit / sizeof(T) || gLiveBytes + bytes > gLimit)
        raise("out of memory");
    T *p = static_cast<T *>(::operator new(bytes));
    gLiveBytes += bytes;
    return p;
}

template <class T>
void CountedAllocator<T>::deallocate(T *p, size_t n) noexcept
{
    // Subtracts exactly what allocate added for the same n, keeping the shared count balanced.
    gLiveBytes -= n * sizeof(T);
    ::operator delete(p);
}

// The member definitions live only in this file, so only these three element types can link
// against CountedAllocator.
template struct CountedAllocator<Value>;
template struct CountedAllocator<MapNode::Entry>;
template struct CountedAllocator<int32_t>;

// ---- Value lifetime -------------------------------------------------------

namespace {

// Nodes whose last reference went while another node was being deleted.
// Deleting them one after the other instead of from inside each other keeps
// arbitrarily deep nesting (an array in an array in ...) off the stack.
thread_local bool tDeleting = false;
thread_local std::vector<HeapNode *> tPendingDeletes;

}  // namespace

// A destroy reached from inside another deletion (a node's destructor releasing a child value)
// only queues the node. The outermost call deletes, then drains the queue, and nodes freed while
// draining are queued in turn. Example: freeing [[[1]]] queues the middle array, whose deletion
// queues the inner one.
void Value::destroy(HeapNode *node) noexcept
{
    if (tDeleting) {
        try {
            // push_back may throw bad_alloc, which must not leave a noexcept function.
            tPendingDeletes.push_back(node);
        } catch (...) {
            // Out of memory while freeing: the node leaks, nothing worse.
        }
        return;
    }
    tDeleting = true;
    delete node;
    while (!tPendingDeletes.empty()) {
        HeapNode *next = tPendingDeletes.back();
        tPendingDeletes.pop_back();
        delete next;
    }
    tDeleting = false;
}

Value Value::array(ValueVector items)
{
    Value v;
    auto *node = new ArrayNode;
    node->items = std::move(items);
    v.kind_ = Array;
    v.heap_ = node;
    return v;
}

// Each byte becomes its code 0..255. unsigned char keeps bytes above 127 from turning negative.
Value Value::string(std::string_view bytes)
{
    ValueVector items;
    items.reserve(bytes.size());
    for (unsigned char ch : bytes)
        items.emplace_back(double(ch));
    return array(std::move(items));
}

Value Value::map()
{
    Value v;
    v.kind_ = Map;
    v.heap_ = new MapNode;
    return v;
}

// The node's count is already 1 from HeapNode, so the value takes over the caller's only
// reference.
Value Value::lambda(LambdaNode *owned)
{
    Value v;
    v.kind_ = Lambda;
    v.heap_ = owned;
    return v;
}

const ValueVector &Value::emptyItems()
{
    // Lets items() hand out a reference for non-array values without allocating.
    static const ValueVector empty;
    return empty;
}

ValueVector &Value::mutableItems()
{
    // Only a shared node is copied. The copy is made before the old reference is released, so a
    // failed copy (such as "out of memory") leaves this value on the shared node. The count was
    // above 1, so decrementing it never frees the node.
    if (heap_->refs > 1) {
        auto *copy = new ArrayNode;
        try {
            copy->items = static_cast<ArrayNode *>(heap_)->items;
        } catch (...) {
            delete copy;
            throw;
        }
        --heap_->refs;
        heap_ = copy;
    }
    return static_cast<ArrayNode *>(heap_)->items;
}


MapNode &Value::mutableEntries()
{
    // As mutableItems, for maps. Buckets are copied along with the list because they hold indexes
    // into it.
    if (heap_->refs > 1) {
        auto *copy = new MapNode;
        try {
            copy->list = static_cast<MapNode *>(heap_)->list;
            copy->buckets = static_cast<MapNode *>(heap_)->buckets;
        } catch (...) {
            delete copy;
            throw;
        }
        --heap_->refs;
        heap_ = copy;
    }
    return *static_cast<MapNode *>(heap_);
}


std::string Value::text() const
{
    std::string out;
    for (const Value &v : items()) {
        double d = v.number();
        // Each code's low 8 bits via int64_t. Example: 321 gives 65 ("A") and -1 gives 255. The
        // ±9e18 bound keeps the conversion within int64_t range.
        out += char(d > -9e18 && d < 9e18 ? uint8_t(int64_t(d)) : 0);  // NaN and huge codes: 0
    }
    return out;
}

// Empty arrays and maps are false. Lambdas are always true.
bool Value::truthySlow() const
{
    switch (kind_) {
    case Void: return false;
    case Number: return num_ != 0;
    case Array: return !items().empty();
    case Map: return !entries().list.empty();
    default: return true;
    }
}

bool Value::operator==(const Value &other) const
{
    return equalTo(other, 0);
}

int Value::compare(const Value &other) const
{
    return compareTo(other, 0);
}

size_t Value::hash() const
{
    return hashAt(0);
}

// Values of different kinds are never equal, so 1 differs from "1". Maps are matched by lookup, so
// insertion order does not matter. NaN never equals NaN.
bool Value::equalTo(const Value &other, int depth) const
{
    if (depth > kMaxValueDepth)
        raise("stack overflow");
    if (kind_ != other.kind_)
        return false;
    switch (kind_) {
    case Void: return true;
    case Number: return num_ == other.num_;
    case Array: {
        if (heap_ == other.heap_)
            return true;
        const auto &a = items(), &b = other.items();
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!a[i].equalTo(b[i], depth + 1))
                return false;
        return true;
    }
    case Map: {
        if (heap_ == other.heap_)
            return true;
        const auto &a = entries().list, &b = other.entries().list;
        if (a.size() != b.size())
            return false;
        for (const auto &e : a) {
            const Value *v = other.entries().find(e.key);
            if (!v || !v->equalTo(e.value, depth + 1))
                return false;
        }
        return true;
    }
    default: return heap_ == other.heap_;
    }
}

// Different kinds order by the Kind enum. Maps order only by entry count, so two different maps of
// one size compare 0. Lambdas order by node address. A NaN compares 0 against every number.
int Value::compareTo(const Value &other, int depth) const
{
    if (depth > kMaxValueDepth)
        raise("stack overflow");
    if (kind_ != other.kind_)
        return kind_ < other.kind_ ? -1 : 1;
    switch (kind_) {
    case Void: return 0;
    case Number: return num_ < other.num_ ? -1 : num_ > other.num_ ? 1 : 0;
    case Array: {
        const auto &a = items(), &b = other.items();
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (int c = a[i].compareTo(b[i], depth + 1))
                return c;
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    case Map: {
        size_t a = entries().list.size(), b = other.entries().list.size();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    default: return heap_ < other.heap_ ? -1 : heap_ > other.heap_ ? 1 : 0;
    }
}

// Must agree with equalTo: equal values hash alike. For this reason maps hash only by size (equal
// maps may differ in order) and lambdas by address. Past the depth bound it returns a constant
// instead of raising.
size_t Value::hashAt(int depth) const
{
    if (depth > kMaxValueDepth)
        return 0x2545f491u;  // deeper parts do not change the hash
    switch (kind_) {
    case Void: return 0x9e3779b9u;
    case Number: {
        double d = num_ == 0 ? 0.0 : num_;  // -0 and 0 are equal keys
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return size_t(bits ^ (bits >> 29)) * 0x9e3779b97f4a7c15ull;
    }
    case Array: {
        size_t h = 0xcbf29ce484222325ull;
        for (const Value &v : items())
            h = (h ^ v.hashAt(depth + 1)) * 0x100000001b3ull;
        return h;
    }
    case Map: return entries().list.size() * 0x51ed27u;
    default: return std::hash<const void *>()(heap_);
    }
}

const Value *Value::get(const Value &key) const
{
    // Non-map values have no entries, so the result is null.
    return kind_ == Map ? entries().find(key) : nullptr;
}

Value &Value::at(const Value &key)
{
    // Unshares first, so a write never shows through other copies of the map.
    return mutableEntries().findOrAdd(key);
}

// ---- MapNode ---------------------------------------------------------------

int32_t MapNode::locate(const Value &key, size_t h) const
{
    // The mask works because bucket counts are 32 and its doublings. Linear probing ends at the
    // key's slot or the first empty one. One always exists, since findOrAdd keeps the table at
    // least twice the entry count.
    size_t mask = buckets.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        int32_t s = buckets[i];
        if (s < 0 || list[size_t(s)].key == key)
            return int32_t(i);
    }
}

void MapNode::rebuild(size_t capacity)
{
    // A fresh table of empty slots, refilled with every list index.
    buckets.assign(capacity, -1);
    for (size_t i = 0; i < list.size(); ++i)
        buckets[size_t(locate(list[i].key, list[i].key.hash()))] = int32_t(i);
}

const Value *MapNode::find(const Value &key) const
{
    // With eight entries or fewer the buckets may be empty, so the scan here is also required.
    if (list.size() <= 8) {  // small maps: a scan beats hashing
        for (const Entry &e : list)
            if (e.key == key)
                return &e.value;
        return nullptr;
    }
    int32_t s = buckets[size_t(locate(key, key.hash()))];
    return s < 0 ? nullptr : &list[size_t(s)].value;
}

Value &MapNode::findOrAdd(const Value &key)
{
    if (list.size() <= 8) {
        for (Entry &e : list)
            if (e.key == key)
                return e.value;
    } else {
        int32_t s = buckets[size_t(locate(key, key.hash()))];
        if (s >= 0)
            return list[size_t(s)].value;
    }
    // A new key's value starts void. The returned reference points into list and is invalidated by
    // later insertions.
    list.push_back({key, Value()});
    if (list.size() > 8) {
        // The ninth entry creates 32 buckets. At 16 entries 32 still suffices, and the 17th
        // doubles the table to 64.
        if (buckets.size() < list.size() * 2)
            rebuild(buckets.empty() ? 32 : buckets.size() * 2);
        else
            buckets[size_t(locate(key, key.hash()))] = int32_t(list.size() - 1);
    }
    return list.back().value;
}

// The key is found by scan even in large maps. Erasing shifts the indexes of later entries, so
// buckets are rebuilt at the same size, or cleared once eight or fewer remain. An absent key
// changes nothing.
void MapNode::remove(const Value &key)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].key == key) {
            list.erase(list.begin() + std::ptrdiff_t(i));
            if (list.size() > 8)
                rebuild(buckets.size());
            else
                buckets.clear();
            return;
        }
}

std::string formatNumber(double v)
{
    char buf[40];
    // The %.10g form of any double is far shorter than 40 bytes.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

}  // namespace zelkor::esc
