// Script text to syntax tree. Every function body gets its local variables
// resolved to frame slots here, once per scan.
#pragma once

#include "EscAst.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelkor::esc {

struct ParsedScript {
    std::shared_ptr<Program> program;
    // The global definitions in source order, as lambda values.
    std::vector<std::pair<std::string, Value>> definitions;
};

// Raises ScriptError "<file>(<line>): <message>" (or "line <n>: <message>"
// without a file name) at the first error.
ParsedScript parseScript(std::string_view text, std::string_view fileName);

// Parses "Name(a, b, ...)" into the name and parameter names; raises on a
// malformed signature.
void parseSignature(std::string_view signature, std::string &name, std::vector<std::string> &params, bool &variadic);

// Nesting bound of the source (blocks, parentheses, unary chains), and of the
// syntax tree of one function (long operator chains nest only the tree).
constexpr int kMaxSourceNesting = 200;
constexpr int kMaxTreeDepth = 1000;

}  // namespace zelkor::esc
