// The ASM IDE's program state, shared by the window, the assembler, the
// disassembler, the header import and the simulator: the byte image, the
// symbols, the listing and the last assembler message.
#pragma once

#include "TargetDescription.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

struct Symbol {
    std::string name;
    uint16_t offset = 0;  // image offset, whatever the program start
    bool operator==(const Symbol &) const = default;
};

// Ordered name and offset pairs; duplicates allowed, lookups find the first.
class SymbolList {
public:
    void add(std::string name, uint16_t offset) { entries_.push_back({std::move(name), offset}); }
    void clear() { entries_.clear(); }
    std::optional<uint16_t> find(std::string_view name) const;
    const std::vector<Symbol> &entries() const { return entries_; }
    std::vector<Symbol> &entries() { return entries_; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Symbol> entries_;
};

enum class Marker { NoArrow, ArrowRight, ArrowRightRed };

// One listing row per assembled instruction.
struct ListingRow {
    Marker marker = Marker::NoArrow;
    std::string addr;   // "Addr\n(hex)": TARGET_PGM_START + offset, at least 4 upper-case digits
    std::string bytes;  // "Opcode\n(hex)": the bytes as "9A 12 34"
    int line = 0;       // "Line\n(dec)": 1-based source line
    uint16_t offset = 0;  // image offset of the instruction
};

struct AsmState {
    std::vector<uint8_t> image;
    SymbolList symbols;
    std::vector<ListingRow> binTable;
    std::string lastAsmError;
    TargetDescription target;  // the project's, assigned on every project load
};

}  // namespace zelkor
