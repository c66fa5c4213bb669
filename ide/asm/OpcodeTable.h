// The mnemonic table of the assembly language, built from the core's opcode
// name table: one record per opcode, and an index from mnemonic to the lowest
// opcode that carries it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelkor {

enum ArgType { ARG_SIGNED = 0, ARG_UNSIGNED = 1, ARG_HEX = 2 };

struct OpcodeInfo {
    std::string mnemonic;
    int argBytes = 0;  // 0, 1 or 2
    int argType = ARG_SIGNED;
};

class OpcodeTable {
public:
    OpcodeTable();

    const OpcodeInfo &operator[](unsigned opcode) const { return opcodes_[opcode & 0xFF]; }
    // Exact, case-sensitive; the lowest opcode with that mnemonic.
    std::optional<unsigned> find(std::string_view mnemonic) const;

    // Word lists for the assembly editor's highlighting: every mnemonic but
    // "RESERVED", and "$symbol".
    const std::vector<std::string> &extraKeywords() const { return extraKeywords_; }
    const std::vector<std::string> &extraKeywords2() const { return extraKeywords2_; }

private:
    std::array<OpcodeInfo, 256> opcodes_;
    std::unordered_map<std::string_view, unsigned> index_;
    std::vector<std::string> extraKeywords_;
    std::vector<std::string> extraKeywords2_;
};

}  // namespace zelkor
