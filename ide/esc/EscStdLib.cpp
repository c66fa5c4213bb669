// The standard library of the script language: type tests, conversions,
// container helpers, time and math.
#include "EscContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <random>

namespace zelkor::esc {

namespace {

// Script booleans are the numbers 1 and 0, and every type test and predicate below returns its
// answer through this.
Value flag(bool b) { return b ? 1 : 0; }

// Declared ahead because toText and mapText call each other for maps nested in maps.
std::string toText(const Value &v, int depth = 0);

// Builds "{k: v, ...}" in insertion order from the map's entry list, so {1: 2, 3: 4} gives "{1: 2,
// 3: 4}". Each nested map adds one to depth through the two toText calls. Past kMaxValueDepth it
// raises "stack overflow" instead of running the native stack out.
std::string mapText(const Value &m, int depth)
{
    if (depth > kMaxValueDepth)
        raise("stack overflow");
    std::string out = "{";
    bool first = true;
    for (const auto &e : m.entries().list) {
        out += first ? "" : ", ";
        out += toText(e.key, depth + 1) + ": " + toText(e.value, depth + 1);
        first = false;
    }
    return out + "}";
}

// The text form of any value: numbers as %.10g, arrays of codes as text.
std::string toText(const Value &v, int depth)
{
    // Arrays are taken as byte codes, so [104, 105] gives "hi". Lambdas give "lambda " and their
    // name, and void gives "void".
    switch (v.kind()) {
    case Value::Number: return formatNumber(v.number());
    case Value::Array: return v.text();
    case Value::Map: return mapText(v, depth);
    case Value::Lambda: return "lambda " + v.lambdaNode().name;
    default: return "void";
    }
}

// A whole text as a number: decimal with fraction and exponent, or 0x hex.
Value parseNumber(const std::string &text)
{
    // Leading blanks and tabs are skipped. Empty or all-blank text gives void, not 0.
    const char *begin = text.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (!*begin)
        return {};
    char *end = nullptr;
    double v;
    // digits skips one sign so that "-0x10" is still seen as hex. strtoll reads the sign and the
    // 0x prefix itself in base 16, giving -16.
    const char *digits = begin + (*begin == '-' || *begin == '+');
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        v = double(std::strtoll(begin, &end, 16));
    } else {
        // The text must begin with a digit or "." then a digit. This makes strtod's other
        // spellings such as "inf" or "nan" give void, and a lone "." is rejected too.
        if (!(std::isdigit(uint8_t(*digits)) || (*digits == '.' && std::isdigit(uint8_t(digits[1])))))
            return {};
        v = std::strtod(begin, &end);
    }
    // Trailing blanks are allowed. Anything else left over, as in "12ab", or nothing parsed at all
    // gives void.
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end || end == begin)
        return {};
    return v;
}

// Void counts 0, an array its elements, a map its entries, and any other value (number, lambda)
// counts 1.
double count(const Value &v)
{
    switch (v.kind()) {
    case Value::Void: return 0;
    case Value::Array: return double(v.items().size());
    case Value::Map: return double(v.entries().list.size());
    default: return 1;
    }
}

// Raises "array expected for '<fn>'" with the native's name, so the script error names the
// built-in that was misused.
const Value &needArray(const NativeCall &c, size_t i, const char *fn)
{
    if (!c.arg(i).isArray())
        raise(std::string("array expected for '") + fn + "'");
    return c.arg(i);
}

// Only the Number kind passes; a numeric text such as "3" is rejected, not converted.
double needNumber(const NativeCall &c, size_t i, const char *fn)
{
    if (!c.arg(i).isNumber())
        raise(std::string("number expected for '") + fn + "'");
    return c.arg(i).number();
}

// Sorts indexes by comparing the values they point to. The sort is stable, so equal values keep
// ascending indexes. Example: [30, 10, 20] gives [1, 2, 0].
std::vector<size_t> sortOrder(const ValueVector &items)
{
    std::vector<size_t> idx(items.size());
    std::iota(idx.begin(), idx.end(), size_t(0));
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return items[a].compare(items[b]) < 0; });
    return idx;
}

// True only when the key exists and holds a whole number within [lo, hi]. A missing key, a
// non-number or a fraction such as month 2.5 fails.
bool field(const Value &m, const char *name, double lo, double hi)
{
    const Value *v = m.get(Value::string(name));
    return v && v->isNumber() && v->number() >= lo && v->number() <= hi && v->number() == std::floor(v->number());
}

}  // namespace

void registerStdLib(Context &ctx)
{
    ctx.registerNative("is_number(x)", [](NativeCall &c) { return flag(c.arg(0).isNumber()); });
    ctx.registerNative("is_array(x)", [](NativeCall &c) { return flag(c.arg(0).isArray()); });
    ctx.registerNative("is_map(x)", [](NativeCall &c) { return flag(c.arg(0).isMap()); });
    ctx.registerNative("is_void(x)", [](NativeCall &c) { return flag(c.arg(0).isVoid()); });
    // Texts are parsed first, so int(" -3.7 ") is -3. Finite numbers truncate toward zero,
    // infinities and NaN pass through unchanged, and anything unparsable or of another kind gives
    // void.
    ctx.registerNative("int(x)", [](NativeCall &c) -> Value {
        Value v = c.arg(0).isArray() ? parseNumber(c.arg(0).text()) : c.arg(0);
        if (!v.isNumber())
            return {};
        return std::isfinite(v.number()) ? std::trunc(v.number()) : v.number();
    });
    // Arrays already are texts and come back as they are; every other kind goes through toText, so
    // 0.1 becomes "0.1".
    ctx.registerNative("to_string(x)", [](NativeCall &c) -> Value {
        return c.arg(0).isArray() ? c.arg(0) : Value::string(toText(c.arg(0)));
    });
    // Numbers come back unchanged and texts are parsed (void when malformed). Maps, lambdas and
    // void give void.
    ctx.registerNative("to_number(s)", [](NativeCall &c) -> Value {
        if (c.arg(0).isNumber())
            return c.arg(0);
        return c.arg(0).isArray() ? parseNumber(c.arg(0).text()) : Value();
    });
    ctx.registerNative("count(x)", [](NativeCall &c) -> Value { return count(c.arg(0)); });
    ctx.registerNative("len(x)", [](NativeCall &c) -> Value { return count(c.arg(0)); });
    // A non-map argument gives an empty array rather than an error. Keys come in insertion order,
    // matching values(m).
    ctx.registerNative("keys(m)", [](NativeCall &c) -> Value {
        ValueVector out;
        if (c.arg(0).isMap())
            for (const auto &e : c.arg(0).entries().list)
                out.push_back(e.key);
        return Value::array(std::move(out));
    });
    ctx.registerNative("values(m)", [](NativeCall &c) -> Value {
        ValueVector out;
        if (c.arg(0).isMap())
            for (const auto &e : c.arg(0).entries().list)
                out.push_back(e.value);
        return Value::array(std::move(out));
    });
    // pos is clamped into [0, size] and the count into what is left after pos. Without a count the
    // rest is taken. Example: mid("hello", 1, 3) is "ell", and pos 9 gives an empty array.
    // Fractions truncate through the int64_t cast.
    ctx.registerNative("mid(a, pos, ...)", [](NativeCall &c) -> Value {
        const ValueVector &items = needArray(c, 0, "mid").items();
        int64_t size = int64_t(items.size());
        int64_t pos = std::clamp<int64_t>(int64_t(needNumber(c, 1, "mid")), 0, size);
        int64_t n = size - pos;
        if (c.args.size() > 2)
            n = std::clamp<int64_t>(int64_t(needNumber(c, 2, "mid")), 0, size - pos);
        return Value::array(ValueVector(items.begin() + pos, items.begin() + pos + n));
    });
    // For a map it checks for the key. For an array it checks a numeric index against the bounds,
    // so 0.5 counts as present in a non-empty array. Every other pairing gives 0.
    ctx.registerNative("exists(m, key)", [](NativeCall &c) -> Value {
        const Value &m = c.arg(0), &k = c.arg(1);
        if (m.isMap())
            return flag(m.get(k) != nullptr);
        if (m.isArray() && k.isNumber())
            return flag(k.number() >= 0 && k.number() < double(m.items().size()));
        return 0;
    });
    ctx.registerNative("reverse(a)", [](NativeCall &c) -> Value {
        // The items are copied out of the const argument, so the caller's array stays unchanged.
        ValueVector items = needArray(c, 0, "reverse").items();
        std::reverse(items.begin(), items.end());
        return Value::array(std::move(items));
    });
    ctx.registerNative("sort(a)", [](NativeCall &c) -> Value {
        ValueVector items = needArray(c, 0, "sort").items();
        // Uses the total order of Value::compare, so in a mixed array voids come first, then
        // numbers, then arrays, maps and lambdas. The sort is stable.
        std::stable_sort(items.begin(), items.end(), [](const Value &a, const Value &b) { return a.compare(b) < 0; });
        return Value::array(std::move(items));
    });
    // Returns the permutation that would sort the array, not the sorted values.
    ctx.registerNative("order(a)", [](NativeCall &c) -> Value {
        ValueVector out;
        for (size_t i : sortOrder(needArray(c, 0, "order").items()))
            out.push_back(double(i));
        return Value::array(std::move(out));
    });
    ctx.registerNative("rand()", [](NativeCall &) -> Value {
        // One generator for the process, seeded from random_device on the first call only. Results
        // range over 0..32767.
        static std::minstd_rand rng(std::random_device{}());
        return double(rng() % 32768);
    });
    // Local time via POSIX localtime_r. tm_year counts from 1900 and tm_mon from 0, hence the
    // offsets.
    ctx.registerNative("GetSysTime()", [](NativeCall &) -> Value {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        Value m = Value::map();
        m.at(Value::string("year")) = t.tm_year + 1900;
        m.at(Value::string("month")) = t.tm_mon + 1;
        m.at(Value::string("day")) = t.tm_mday;
        m.at(Value::string("hour")) = t.tm_hour;
        m.at(Value::string("minute")) = t.tm_min;
        m.at(Value::string("second")) = t.tm_sec;
        return m;
    });
    ctx.registerNative("IsDate(m)", [](NativeCall &c) -> Value {
        const Value &m = c.arg(0);
        // The range checks come first, so the int casts below only ever see whole numbers in range
        // and days[month - 1] stays in bounds.
        if (!m.isMap() || !field(m, "year", 1, 9999) || !field(m, "month", 1, 12) || !field(m, "day", 1, 31))
            return 0;
        int year = int(m.get(Value::string("year"))->number());
        int month = int(m.get(Value::string("month"))->number());
        int day = int(m.get(Value::string("day"))->number());
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Gregorian rule: 1900 is not a leap year (divisible by 100 but not 400), while 2000 is.
        // So February 29 passes only in leap years.
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return flag(day <= days[month - 1] + (month == 2 && leap ? 1 : 0));
    });
    ctx.registerNative("IsTime(m)", [](NativeCall &c) -> Value {
        const Value &m = c.arg(0);
        // Second 60 is rejected; every field must be whole and within its range.
        return flag(m.isMap() && field(m, "hour", 0, 23) && field(m, "minute", 0, 59) && field(m, "second", 0, 59));
    });

    using Fn1 = double (*)(double);
    // One-argument math functions, each registered by the loop below with a number check on its
    // argument.
    static const std::pair<const char *, Fn1> math1[] = {
        {"sin(x)", [](double x) { return std::sin(x); }},     {"cos(x)", [](double x) { return std::cos(x); }},
        {"tan(x)", [](double x) { return std::tan(x); }},     {"asin(x)", [](double x) { return std::asin(x); }},
        {"acos(x)", [](double x) { return std::acos(x); }},   {"atan(x)", [](double x) { return std::atan(x); }},
        {"sinh(x)", [](double x) { return std::sinh(x); }},   {"cosh(x)", [](double x) { return std::cosh(x); }},
        {"tanh(x)", [](double x) { return std::tanh(x); }},   {"asinh(x)", [](double x) { return std::asinh(x); }},
        {"acosh(x)", [](double x) { return std::acosh(x); }}, {"atanh(x)", [](double x) { return std::atanh(x); }},
        {"exp(x)", [](double x) { return std::exp(x); }},     {"log(x)", [](double x) { return std::log(x); }},
        {"log10(x)", [](double x) { return std::log10(x); }}, {"exp2(x)", [](double x) { return std::exp2(x); }},
        {"log2(x)", [](double x) { return std::log2(x); }},   {"sqrt(x)", [](double x) { return std::sqrt(x); }},
        {"cbrt(x)", [](double x) { return std::cbrt(x); }},
    };
    for (auto [signature, fn] : math1) {
        // The name is the signature up to "(", such as "sqrt". It is captured by value because
        // needNumber takes its c_str at every call, long after this loop ends.
        std::string name(signature, std::string_view(signature).find('('));
        ctx.registerNative(signature,
                           [fn = fn, name](NativeCall &c) -> Value { return fn(needNumber(c, 0, name.c_str())); });
    }
    // Argument order follows std::atan2: y first, then x.
    ctx.registerNative("atan2(y, x)", [](NativeCall &c) -> Value {
        return std::atan2(needNumber(c, 0, "atan2"), needNumber(c, 1, "atan2"));
    });
    ctx.registerNative("pow(x, y)", [](NativeCall &c) -> Value {
        return std::pow(needNumber(c, 0, "pow"), needNumber(c, 1, "pow"));
    });
}

}  // namespace zelkor::esc
