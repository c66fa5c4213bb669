// Shared helpers of the script-interpreter tests: building expected values
// and showing values in failure messages.
#pragma once

#include "EscContext.h"
#include "EscValue.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace zelkor::esc::test {

// Renders a Value for failure messages: numbers through formatNumber, arrays as [a, b] and maps as
// {k: v} in the order of entries().list, recursing into the items. Any kind not named in the
// switch prints as <lambda>.
inline std::string show(const Value &v)
{
    switch (v.kind()) {
    case Value::Void: return "void";
    case Value::Number: return formatNumber(v.number());
    case Value::Array: {
        std::string s = "[";
        for (const Value &item : v.items())
            s += (s.size() > 1 ? ", " : "") + show(item);
        return s + "]";
    }
    case Value::Map: {
        std::string s = "{";
        for (const auto &e : v.entries().list)
            s += (s.size() > 1 ? ", " : "") + show(e.key) + ": " + show(e.value);
        return s + "}";
    }
    default: return "<lambda>";
    }
}

inline Value str(std::string_view s) { return Value::string(s); }
inline Value arr(std::initializer_list<Value> items) { return Value::array(ValueVector(items)); }
// Keys are assigned in order through at(), so a repeated key keeps its last value.
inline Value mapOf(std::initializer_list<std::pair<Value, Value>> entries)
{
    Value m = Value::map();
    for (const auto &[k, v] : entries)
        m.at(k) = v;
    return m;
}

}  // namespace zelkor::esc::test
