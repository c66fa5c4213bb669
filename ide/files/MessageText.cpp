/*
 * Copies the text byte by byte, writing each control byte and DEL as a four-character hex escape.
 */
#include "MessageText.h"

namespace zelkor::files {

std::string printable(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            // ESC, 0x1B, has high nibble 1 and low nibble B, so it becomes \x1B.
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace zelkor::files
