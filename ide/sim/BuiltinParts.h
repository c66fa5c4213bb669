// What the three groups of the built-in library (general, dialogs and files,
// serial link) share: the argument tests and the registration hooks through
// which registerBuiltins keeps one order over all of them.
#pragma once

#include "ScriptBuiltins.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelkor::sim::builtins {

// A number in the signed 32-bit range; fractions pass, NaN does not.
bool isInteger(const esc::Value &v);
// The integer value of a value that passed isInteger, truncated toward zero.
int32_t integerValue(const esc::Value &v);

esc::Value flag(bool b);

// The interpreter's own string conversion: every element that is an integer
// 0 .. 65535 is one character (0 .. 255 as that byte, above as UTF-8),
// everything else is skipped.
std::string scriptText(const esc::Value &v);

// Raises the interpreter's "out of memory" when a text of `bytes` bytes
// could not become a script string, before any of it is built.
void checkScriptSize(size_t bytes);

// The script name of a signature text: what stands before the parenthesis.
std::string_view builtinName(std::string_view signature);

// Each registers the built-in of `signature` when it belongs to its group and
// answers whether it did.
bool registerDialogBuiltin(esc::Context &context, BuiltinEnv &env, std::string_view signature);
bool registerSerialBuiltin(esc::Context &context, BuiltinEnv &env, std::string_view signature);

}  // namespace zelkor::sim::builtins
