// Image and symbols back to text: the canonical assembly text, and the header
// file of the export.
#pragma once

#include "AsmState.h"
#include "OpcodeTable.h"

#include <string>

namespace zelkor {

struct DisassembleResult {
    std::string text;       // CR LF line ends
    int lines = 0;          // instruction lines written
    size_t stopOffset = 0;  // image offset at which it stopped
    std::string message;    // empty on success
};

DisassembleResult disassemble(const OpcodeTable &opcodes, const std::vector<uint8_t> &image,
                              const SymbolList &symbols);

// The export header: the compiler's header format with one section SRAM. The
// end of an image that fills the address space is written 0x10000.
std::string makeHeaderText(const std::vector<uint8_t> &image, const SymbolList &symbols);

}  // namespace zelkor
