// Reading a compiler or exported header back into an image and symbols.
#pragma once

#include "AsmState.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelkor {

struct DefineLine {
    std::string key;
    std::string value;
    bool operator==(const DefineLine &) const = default;
};

// One trimmed, non-empty line to its key and value, or the error message
// ("Could not find #define keyword", ...).
std::variant<DefineLine, std::string> parseDefineLine(std::string_view line);

struct ImportResult {
    bool ok = false;
    std::vector<uint8_t> image;  // on success
    SymbolList symbols;          // on success, sorted by offset (stable)
    // Every message box the import shows, in order: errors ("Error: ...")
    // and the padding warning ("Warning: ...").
    std::vector<std::string> messages;
};

// The end address may be 0x10000: an image that fills the address space.
ImportResult importHeaderText(std::string_view text);

// "(disasm) at bin file byte 0x" offset ": " message, shown after an import
// whose disassembly stopped early.
std::string disasmMessage(size_t offset, const std::string &message);

}  // namespace zelkor
