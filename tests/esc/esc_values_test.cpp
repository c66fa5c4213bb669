// Script values: value semantics of copies, truthiness, deep equality, number
// formatting, the C++ side of Value and the bound on live value memory.
#include "EscTestHarness.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace {

namespace esc = zelkor::esc;
using esc::Value;
using namespace zelkor::esc::test;


// Each call scans the body into a fresh context as a function named main and calls it with no
// arguments under the given operation limit, so no global survives from one case to the next. If
// main is not found, a default Value is passed to cx.call instead of dereferencing a null pointer.
Value run(std::string_view body, int64_t opLimit = 10'000'000)
{
    esc::Context cx;
    esc::registerStdLib(cx);
    cx.scan("main() {\n" + std::string(body) + "\n}\n");
    const Value *main = cx.global("main");
    return cx.call(main ? *main : Value(), {}, opLimit);
}

// want is a Value, so a case can give a plain number such as 1 as well as an array or map built
// with the harness helpers.
struct Case {
    const char *body;
    Value want;
};

// SCOPED_TRACE attaches the script body to any failure, and a ScriptError is turned into a failure
// for that case alone, so the remaining cases still run.
void expectResults(std::initializer_list<Case> cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        try {
            Value got = run(c.body);
            // This is Value's deep equality, so 1 and 1.0, or a string and the array of its byte
            // codes, count as equal; show renders both sides for the message.
            EXPECT_TRUE(got == c.want) << "got " << show(got) << ", want " << show(c.want);
        } catch (const esc::ScriptError &e) {
            ADD_FAILURE() << "script error: " << e.message;
        }
    }
}

// Restores the process-wide bound whatever the test does.
struct MemoryLimitScope {
    // saved is initialised before the constructor body runs, so the previous bound is read before
    // setMemoryLimit replaces it. The destructor puts it back even when an ASSERT ends the test
    // early.
    size_t saved = esc::memoryLimit();
    explicit MemoryLimitScope(size_t bytes) { esc::setMemoryLimit(bytes); }
    ~MemoryLimitScope() { esc::setMemoryLimit(saved); }
};

TEST(EscValues, AssignmentCopies)
{
    // Each case checks that assignment, passing to a function or taking a member gives an
    // independent copy: changing b, a nested element or a parameter never shows through a. In a[1]
    // = a the right side is read as [1] before the store, so the result is [1, [1]] rather than a
    // self-containing array.
    expectResults({
        {"a = [1, 2, 3]; b = a; b[0] = 9; return a;", arr({1, 2, 3})},
        {"a = [1, 2, 3]; b = a; b[0] = 9; return b;", arr({9, 2, 3})},
        {"a = \"ab\"; b = a; b[0] = 'x'; return [a, b];", arr({str("ab"), str("xb")})},
        {"a = {\"k\": 1}; b = a; b.k = 2; return [a.k, b.k];", arr({1, 2})},
        {"a = {\"k\": 1}; b = a; b.n = 2; return a;", mapOf({{str("k"), 1}})},
        {"a = [[1, 2], [3]]; b = a; b[0][1] = 7; return [a, b];",
         arr({arr({arr({1, 2}), arr({3})}), arr({arr({1, 7}), arr({3})})})},
        {"a = [{\"x\": 1}]; b = a; b[0].x = 5; return [a[0].x, b[0].x];", arr({1, 5})},
        {"a = {\"k\": [1]}; b = a.k; b[] = 2; return a;", mapOf({{str("k"), arr({1})}})},
        // the right side is read before the array changes
        {"a = [1]; a[1] = a; return a;", arr({1, arr({1})})},
        {"a = [1]; b = a; a += [2]; return b;", arr({1})},
        {"a = [1]; b = a; a << [2]; return [a, b];", arr({arr({1, 2}), arr({1})})},
        {"#f(x) { x[0] = 5; return x; } a = [1]; b = f(a); return [a, b];", arr({arr({1}), arr({5})})},
        {"#f(m) { m.k = 5; } a = {}; f(a); return a;", Value::map()},
        {"a = [1, 2]; for (i in a) { b = a; b[i] = 0; } return a;", arr({1, 2})},
    });
}

TEST(EscValues, Truthiness)
{
    struct Truth {
        const char *expr;
        bool truthy;
    };
    // The falsy values are void, zero and empty strings, arrays and maps. Any non-empty container
    // is truthy even when its only element is void or zero, and so is a function.
    const Truth cases[] = {
        {"void", false}, {"0", false}, {"0.0", false}, {"\"\"", false}, {"[]", false}, {"{}", false},
        {"1", true}, {"-0.5", true}, {"\"a\"", true}, {"[0]", true}, {"[void]", true},
        {"{0: 0}", true}, {"@() {}", true},
    };
    for (const Truth &c : cases) {
        SCOPED_TRACE(c.expr);
        // Each expression is tested three ways, through the conditional operator, logical not and
        // an if statement, packed into r. For a truthy x the expected r is [1, 0, 1], for a falsy
        // x [0, 1, 0].
        std::string body = std::string("x = ") + c.expr +
                           "; r = [x ? 1 : 0, !x, 0]; if (x) r[2] = 1; return r;";
        try {
            Value got = run(body);
            Value want = arr({c.truthy ? 1 : 0, c.truthy ? 0 : 1, c.truthy ? 1 : 0});
            EXPECT_TRUE(got == want) << "got " << show(got);
        } catch (const esc::ScriptError &e) {
            ADD_FAILURE() << "script error: " << e.message;
        }
    }
    // a map whose only key was removed is empty again
    expectResults({{"m = {\"a\": 1}; m.a = void; return m ? 1 : 0;", 0}});

    // The same rules are checked from C++ through truthy(), without running a script.
    EXPECT_FALSE(Value().truthy());
    EXPECT_FALSE(Value(0.0).truthy());
    EXPECT_TRUE(Value(2).truthy());
    EXPECT_FALSE(Value::array().truthy());
    EXPECT_TRUE(str("x").truthy());
    EXPECT_FALSE(Value::map().truthy());
    EXPECT_TRUE(mapOf({{1, 1}}).truthy());
}

TEST(EscValues, DeepEquality)
{
    // Equality is structural: arrays compare element by element and by length, maps compare their
    // entries whatever the insertion order, and numbers compare by value. A string equals the
    // array of its byte codes, but void, 0, [] and {} are all distinct from one another. Two names
    // for one function compare equal.
    expectResults({
        {"return [1, [2, 3]] == [1, [2, 3]];", 1},
        {"return [1, [2, 3]] == [1, [2, 4]];", 0},
        {"return [1, 2] == [1, 2, 3];", 0},
        {"return \"abc\" == [97, 98, 99];", 1},
        {"return {\"a\": 1, \"b\": [2]} == {\"b\": [2], \"a\": 1};", 1},
        {"return {\"a\": 1} == {\"a\": 2};", 0},
        {"return {\"a\": 1} == {\"a\": 1, \"b\": 2};", 0},
        {"return void == void;", 1},
        {"return void == 0;", 0},
        {"return 0 == [];", 0},
        {"return [] == {};", 0},
        {"return 1 == 1.0;", 1},
        {"return \"a\" != \"b\";", 1},
        {"return [void] != [0];", 1},
        {"f = @() { return 1; }; g = f; return f == g;", 1},
        {"a = [1, {\"k\": [2]}]; b = a; b[1].k[0] = 2; return a == b;", 1},
    });

    EXPECT_TRUE(Value(1) == Value(1.0));
    EXPECT_TRUE(str("ab") == arr({97, 98}));
    EXPECT_FALSE(Value() == Value(0));
    EXPECT_FALSE(Value::array() == Value::map());
    EXPECT_TRUE(mapOf({{str("a"), 1}, {2, arr({3})}}) == mapOf({{2, arr({3})}, {str("a"), 1}}));
    EXPECT_FALSE(mapOf({{str("a"), 1}}) == mapOf({{str("b"), 1}}));
}

TEST(EscValues, EqualValuesHashAlike)
{
    // Map keys rely on this: equal keys must land in the same slot.
    const std::pair<Value, Value> pairs[] = {
        {Value(0.0), Value(-0.0)},
        {Value(3), Value(3.0)},
        {str("ab"), arr({97, 98})},
        {mapOf({{str("a"), 1}, {str("b"), 2}}), mapOf({{str("b"), 2}, {str("a"), 1}})},
        {arr({mapOf({{1, 2}, {3, 4}})}), arr({mapOf({{3, 4}, {1, 2}})})},
    };
    // The ASSERT stops at a pair that is not equal, since comparing hashes of unequal values would
    // prove nothing. The pairs cover signed zero, integer against double, a string against its
    // bytes, and maps built in different orders, both at top level and nested inside an array.
    for (const auto &[a, b] : pairs) {
        ASSERT_TRUE(a == b) << show(a) << " vs " << show(b);
        EXPECT_EQ(a.hash(), b.hash()) << show(a);
    }
}

TEST(EscValues, MapKeysOfAnyKind)
{
    // Keys are matched by value equality: "ab" and [97, 98] find the same entry, as do 1 and 1.0,
    // while 1 and "1" are two keys. In the loop of 50 keys, t is 0 + 1 + ... + 49 = 1225. In the
    // last case the even keys 0 to 18 are set to void, which removes them, leaving keys() with the
    // ten odd keys in insertion order and exists(m, 4) false.
    expectResults({
        {"m = {}; m[\"ab\"] = 1; return m[[97, 98]];", 1},
        {"m = {}; m[1] = \"n\"; m[\"1\"] = \"s\"; return [m[1.0], m[\"1\"], count(m)];", arr({str("n"), str("s"), 2})},
        {"m = {}; m[void] = 3; return m[void];", 3},
        // past a handful of entries lookups go through hashing
        {"m = {}; for (i = 0; i < 50; i++) m[[i, \"x\"]] = i;"
         "t = 0; for (i = 0; i < 50; i++) t += m[[i, \"x\"]]; return [t, count(m)];",
         arr({1225, 50})},
        {"m = {}; for (i = 0; i < 20; i++) m[i] = i; for (i = 0; i < 20; i += 2) m[i] = void;"
         "return [keys(m), m[19], exists(m, 4)];",
         arr({arr({1, 3, 5, 7, 9, 11, 13, 15, 17, 19}), 19, 0})},
    });
}

TEST(EscValues, FormatNumber)
{
    // Numbers print with at most ten significant digits. Integers of up to ten digits print in
    // full; anything longer uses an exponent with trailing zeros dropped, so 1234567890123 gives
    // 1.23456789e+12. The exponent has at least two digits, as in 1e-05. 99999999999 rounds to
    // 1.000000000 times 10 to the 11th and so prints as 1e+11.
    const std::pair<double, const char *> cases[] = {
        {3, "3"},
        {0.25, "0.25"},
        {1e20, "1e+20"},
        {-0.5, "-0.5"},
        {1234567890123.0, "1.23456789e+12"},
        {0, "0"},
        {100, "100"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333"},
        {2.0 / 3, "0.6666666667"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {1234567890, "1234567890"},
        {12345678901.0, "1.23456789e+10"},
        {1e10, "1e+10"},
        // rounding to ten digits carries into the exponent
        {99999999999.0, "1e+11"},
        {9999999999.0, "9999999999"},
        {-2.5e-7, "-2.5e-07"},
        {1e100, "1e+100"},
    };
    for (const auto &[v, want] : cases)
        EXPECT_EQ(esc::formatNumber(v), want) << "value " << v;
}

TEST(EscValues, StringsAreArraysOfBytes)
{
    // str builds an array of byte codes: 'H' is 72 and 'i' is 105, and text() turns the codes back
    // into a std::string.
    Value hi = str("Hi");
    ASSERT_TRUE(hi.isArray());
    ASSERT_EQ(hi.items().size(), 2u);
    EXPECT_EQ(hi.items()[0].number(), 72);
    EXPECT_EQ(hi.items()[1].number(), 105);
    EXPECT_EQ(hi.text(), "Hi");

    // UTF-8 is kept as its separate bytes and is not decoded into a single code point.
    Value utf8 = str("\xc3\xa9");
    EXPECT_TRUE(utf8 == arr({0xc3, 0xa9}));
    EXPECT_EQ(utf8.text(), "\xc3\xa9");

    using namespace std::literals;
    // The sv literal keeps the embedded NUL, which a plain character pointer would cut off after
    // "a". The NUL survives as the code 0 in the middle of the array.
    Value nul = str("a\0b"sv);
    EXPECT_TRUE(nul == arr({97, 0, 98}));
    EXPECT_EQ(nul.text(), "a\0b"sv);

    // only the low byte of each code counts
    EXPECT_EQ(arr({256 + 65, 66}).text(), "AB");
    // An empty string is still an array, only with no items.
    EXPECT_TRUE(str("").isArray());
    EXPECT_TRUE(str("").items().empty());
}

TEST(EscValues, CompareIsATotalOrder)
{
    // each value sorts strictly before every later one
    const Value ordered[] = {
        Value(),
        Value(-1e300),
        Value(-1),
        Value(0),
        Value(2.5),
        Value(1e300),
        Value::array(),
        arr({Value()}),
        arr({0}),
        arr({1}),
        arr({1, 0}),
        arr({1, 3}),
        arr({2}),
        str("ab"),
        str("b"),
        Value::map(),
    };
    // The pairwise loop checks both directions of every pair and the diagonal: compare must be
    // negative for i < j, positive for i > j and zero for i == j. Only the sign is tested, folded
    // to -1, 0 or 1. The list puts void first, then numbers, then arrays compared element by
    // element, so [1] comes before [1, 0], before [1, 3], before [2]. "ab" is [97, 98] and so
    // comes after [2]. Maps come last.
    const size_t n = std::size(ordered);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            int c = ordered[i].compare(ordered[j]);
            int want = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ((c > 0) - (c < 0), want) << show(ordered[i]) << " vs " << show(ordered[j]);
        }
}

TEST(EscValues, MapAccessFromCxx)
{
    // get returns null for a missing key, while at creates the entry.
    Value m = Value::map();
    EXPECT_EQ(m.get(str("a")), nullptr);
    m.at(str("z")) = 1;
    m.at(str("a")) = 2;
    m.at(5) = str("five");
    m.at(str("z")) = 3;  // an update keeps the key's place

    const Value *a = m.get(str("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(*a == Value(2));
    // The lookup by 5.0 finds the key 5, but the string "5" is a different key.
    EXPECT_TRUE(*m.get(Value(5.0)) == str("five"));
    EXPECT_EQ(m.get(str("5")), nullptr);

    // entries().list keeps entries in order of first insertion: z stays first although it was
    // updated last.
    const auto &list = m.entries().list;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].key == str("z") && list[0].value == Value(3));
    EXPECT_TRUE(list[1].key == str("a"));
    EXPECT_TRUE(list[2].key == Value(5));

    // at() adds the key with a void value
    Value &fresh = m.at(str("new"));
    EXPECT_TRUE(fresh.isVoid());
    EXPECT_EQ(m.entries().list.size(), 4u);
    EXPECT_NE(m.get(str("new")), nullptr);
}

TEST(EscValues, LargeMapKeepsOrderAcrossRemoval)
{
    // Keys are i * 7 % 40 for i from 0 to 39. Because 7 and 40 share no factor, these are 0 to 39
    // once each, in scrambled order: 0, 7, 14, 21, 28, 35, 2 and so on. Every third insertion (i =
    // 0, 3, 6, ..., 39) is then removed, which is 14 of the 40 and leaves 26.
    Value m = Value::map();
    for (int i = 0; i < 40; ++i)
        m.at(Value(i * 7 % 40)) = Value(i);
    for (int i = 0; i < 40; i += 3)
        m.mutableEntries().remove(Value(i * 7 % 40));
    // expected counts the surviving insertions: the n-th survivor must sit at list index n, so
    // removal must not reorder the rest. The final size check confirms that nothing else remains.
    size_t expected = 0;
    for (int i = 0; i < 40; ++i) {
        const Value *v = m.get(Value(i * 7 % 40));
        if (i % 3 == 0) {
            EXPECT_EQ(v, nullptr) << i;
            continue;
        }
        ASSERT_NE(v, nullptr) << i;
        EXPECT_TRUE(*v == Value(i));
        ASSERT_LT(expected, m.entries().list.size());
        EXPECT_TRUE(m.entries().list[expected].key == Value(i * 7 % 40)) << i;
        ++expected;
    }
    EXPECT_EQ(m.entries().list.size(), expected);
}

TEST(EscValues, CxxCopiesAreIndependent)
{
    // A C++ copy behaves like script assignment: writing through mutableItems on b, at top level
    // or nested, leaves a untouched.
    Value a = arr({1, arr({2})});
    Value b = a;
    b.mutableItems()[0] = 9;
    b.mutableItems()[1].mutableItems()[0] = 8;
    EXPECT_TRUE(a == arr({1, arr({2})})) << show(a);
    EXPECT_TRUE(b == arr({9, arr({8})})) << show(b);

    Value m = mapOf({{str("k"), 1}});
    Value n = m;
    n.at(str("k")) = 2;
    n.at(str("x")) = 3;
    EXPECT_TRUE(m == mapOf({{str("k"), 1}})) << show(m);
    EXPECT_TRUE(n == mapOf({{str("k"), 2}, {str("x"), 3}})) << show(n);

    // moved holds the whole map after the move; n is not read again.
    Value moved = std::move(n);
    EXPECT_TRUE(moved == mapOf({{str("k"), 2}, {str("x"), 3}}));
}

// `s += t` on an array nothing else shares extends it where it is: with room
// left in it, appending needs no second copy (which would not fit here).
TEST(EscValues, AppendingToAnUnsharedArrayDoesNotCopyIt)
{
    // The array's room takes 1 MiB (1.5 MiB while it last grows); a copy would need 0.64 MB more.
    MemoryLimitScope limit(1620000);
    esc::Context cx;
    // main fills s with 40000 bytes one at a time, then appends 100 one-byte strings and then
    // void, which adds nothing, giving 40100 items with an 'x' last. Under the limit above this
    // passes only if each += extends s in place. shared shows that while s is shared, += leaves
    // the other copies as they were: t stays "ab" and u stays "abc".
    cx.scan("main() { s = []; for (i = 0; i < 40000; i++) s[] = 'a'; for (i = 0; i < 100; i++) s += \"x\";"
            " s += void; return [count(s), s[39999], s[40099]]; }"
            "shared() { s = \"ab\"; t = s; s += \"c\"; u = s; s += \"d\"; return [s, t, u]; }");
    // Here the library is registered after scanning, and main still reaches count when it is
    // called.
    esc::registerStdLib(cx);
    Value got = cx.call(*cx.global("main"), {}, 10'000'000);
    EXPECT_TRUE(got == arr({40100, 'a', 'x'})) << show(got);
    got = cx.call(*cx.global("shared"), {}, 10'000'000);
    EXPECT_TRUE(got == arr({str("abcd"), str("ab"), str("abc")})) << show(got);
}

// Contexts over one shared set of globals (as the bridge runs every call):
// whatever a call does to a global, through any l-value, changes its own
// copy; a context started from the set later still sees the original.
TEST(EscValues, SharedGlobalsNeverChange)
{
    // maker defines the globals: helper, bump and clear with by-reference parameters, setup
    // returning a map that holds a function assigning .a and .b.c, and check, which is true only
    // while every global still has its original value.
    esc::Context maker;
    esc::registerStdLib(maker);
    maker.scan("helper() { return 1; }\n"
               "bump(&x) { x[0] = 9; }\n"
               "clear(&x) { x = 0; }\n"
               "setup() { return {\"a\": 1, \"b\": {\"c\": 2}, \"set\": @() { .a = 7; .b.c = 8; }}; }\n"
               "check() { return :g == [1, [2, 3], 4] && :m.a == 1 && :m.b == {\"c\": 2} && count(:m) == 3\n"
               "    && :n == 5 && helper() == 1 && is_void(:fresh) && is_number(1); }\n");
    maker.setGlobal("g", arr({1, arr({2, 3}), 4}));
    maker.setGlobal("m", maker.call(*maker.global("setup"), {}, 1000));
    maker.setGlobal("n", 5);
    // base is the frozen set that every Context below is built from. g and m are taken out of it
    // here so that the last line can confirm these copies never changed either.
    const esc::SharedGlobals base = maker.shareGlobals();
    const Value g = base->values.at("g"), m = base->values.at("m");

    // Each form changes a global through a different l-value: an index, an append, a slice, an
    // increment, a compound assignment, a loop variable, a by-reference argument, a method call on
    // the map, a redefined function or a newly added global.
    const char *forms[] = {
        ":g[0] = 5;", ":g[] = 9;", ":g[5] = 1;", ":g[-1] = 0;", ":g += [4];", ":g << 3;", ":g[0:1] = \"xy\";",
        ":g[1][0] = 7;", ":g[1] << 5;", ":g[1][0:1] = void;", ":g[0]++;", "++:g[0];", ":g[0] += 1;",
        ":g[0:2] += [5];", "for (:g[0] in [5, 6, 7]) ;", "bump(:g);", "bump(:g[1]);", "clear(:g[1]);", ":g = void;",
        ":m.a = 2;", ":m[\"a\"] = void;", ":m.b.c = 3;", ":m.b.c += 1;", ":m[\"b\"][\"c\"]++;", ":m.x.y = 1;",
        "bump(:m.b);", "clear(:m);", ":m.set();", ":n++;", ":n += 1;", ":n = void;", "clear(:n);",
        "#:helper() { return 2; }", ":helper = 0;", "clear(:helper);", ":fresh = 1;", ":is_number = void;",
        "#:is_number(x) { return 0; }",
    };
    // (A check that fails with an error sees a change too: helper() gone.)
    auto unchanged = [](esc::Context &cx) {
        try {
            return cx.call(*cx.global("check"), {}, 1000).truthy();
        } catch (const esc::ScriptError &) {
            return false;
        }
    };
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        try {
            // Each form gets a context of its own. changing must see its own change, so check
            // turns false, while next, built from the same base afterwards, must still see the
            // originals.
            esc::Context changing(base);
            changing.scan("change() { " + std::string(form) + " }");
            changing.call(*changing.global("change"), {}, 1000);
            EXPECT_FALSE(unchanged(changing)) << "the form changes nothing";
            esc::Context next(base);
            EXPECT_TRUE(unchanged(next));
        } catch (const esc::ScriptError &e) {
            ADD_FAILURE() << "script error: " << e.message;
        }
        // After each form, base itself is compared with the literal originals and with the copy of
        // m taken before the loop.
        EXPECT_TRUE(base->values.at("g") == arr({1, arr({2, 3}), 4})) << show(base->values.at("g"));
        EXPECT_TRUE(base->values.at("m") == m);
        EXPECT_EQ(base->values.at("m").entries().list.size(), 3u);
        EXPECT_TRUE(*base->values.at("m").get(str("b")) == mapOf({{str("c"), 2}}));
    }
    EXPECT_TRUE(g == arr({1, arr({2, 3}), 4})) << show(g);
}

TEST(EscValues, MemoryLimitStopsGrowth)
{
    {  // a first context so that anything set up once is already counted
        // Building and dropping one context first means that any one-time allocations are already
        // counted in liveValueBytes before the baseline is read, so they are not taken for a leak.
        esc::Context warm;
        esc::registerStdLib(warm);
    }
    const size_t baseline = esc::liveValueBytes();
    // Each script grows a value far past 1 MiB, whether by doubling an array, repeating a string,
    // storing far beyond an array's end, filling a map or appending a string to itself. The
    // operation limit of a billion is high enough that the memory bound must stop it first.
    const char *scripts[] = {
        "main() { a = [1]; while (1) a = a + a; }",
        "main() { a = [1, 2, 3]; while (1) a += a; }",
        "main() { s = \"x\" * 1000000000; return count(s); }",
        "main() { a = []; a[100000000] = 1; return count(a); }",
        "main() { m = {}; for (i = 0; ; i++) m[i] = i; }",
        "main() { a = \"ab\"; while (1) a << a; }",
    };
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        {
            // The bound is 1 << 20, or 1048576 bytes. It is restored when the inner block closes,
            // before liveValueBytes is compared with the baseline.
            MemoryLimitScope limit(1 << 20);
            esc::Context cx;
            esc::registerStdLib(cx);
            try {
                cx.scan(script);
                // Reaching the next line means the script returned instead of failing.
                Value got = cx.call(*cx.global("main"), {}, 1'000'000'000);
                ADD_FAILURE() << "no error, got " << show(got);
            } catch (const esc::ScriptError &e) {
                EXPECT_EQ(e.message, "out of memory");
            }
        }
        // everything the failed script held has been given back
        EXPECT_EQ(esc::liveValueBytes(), baseline);
    }
    // the old limit is back and a normal script runs
    expectResults({{"a = [1]; for (i = 0; i < 10; i++) a = a + a; return count(a);", 1024}});
}

}  // namespace
