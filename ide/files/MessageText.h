#pragma once
// Quoting input inside messages.
#include <string>
#include <string_view>

namespace zelkor::files {

// The text with control bytes (and DEL) written as \xNN, so a NUL or an escape
// sequence in the input cannot cut a message short or drive the terminal.
std::string printable(std::string_view text);

}  // namespace zelkor::files
