/*
 * Builds one OpcodeInfo per opcode from zlk_opcode_names, then indexes the mnemonics for find. An
 * entry starting with a digit holds the argument byte count, a type letter and then the mnemonic.
 * Any other entry is the bare mnemonic with no argument bytes.
 */
#include "OpcodeTable.h"

#include "zlk_vm.h"

#include <cctype>

namespace zelkor {

OpcodeTable::OpcodeTable()
{
    extraKeywords2_.push_back("$symbol");
    for (unsigned op = 0; op < 256; ++op) {
        std::string_view entry = zlk_opcode_names[op];
        OpcodeInfo &info = opcodes_[op];
        if (!entry.empty() && std::isdigit(static_cast<unsigned char>(entry[0]))) {
            info.argBytes = entry[0] - '0';
            // Any type letter other than U or H is read as signed.
            info.argType = entry[1] == 'U' ? ARG_UNSIGNED : entry[1] == 'H' ? ARG_HEX : ARG_SIGNED;
            info.mnemonic = std::string(entry.substr(2));
        } else {
            info.mnemonic = std::string(entry);
        }
        // Every opcode gets a keyword entry, so repeated mnemonics appear more than once in the
        // list.
        if (info.mnemonic != "RESERVED")
            extraKeywords_.push_back(info.mnemonic);
    }
    // Indexed after the table is complete: the keys view the stored names.
    for (unsigned op = 0; op < 256; ++op)
        index_.emplace(opcodes_[op].mnemonic, op);  // emplace keeps the first, lowest opcode
}

std::optional<unsigned> OpcodeTable::find(std::string_view mnemonic) const
{
    auto it = index_.find(mnemonic);
    if (it == index_.end())
        return std::nullopt;
    return it->second;
}

}  // namespace zelkor
