// The assembler: the editor text to the image, the symbols and the listing,
// in one pass; the first error ends the run and keeps what was built before.
#pragma once

#include "AsmState.h"
#include "OpcodeTable.h"

#include <string>
#include <string_view>

namespace zelkor {

struct AssembleResult {
    std::string message;   // empty on success
    int stopLine = 0;      // 0-based index of the line at which the run stopped
    size_t byteCount = 0;  // bytes emitted
};

// Replaces state.image, state.symbols and state.binTable (also on failure).
AssembleResult assemble(const OpcodeTable &opcodes, std::string_view text, AsmState &state);

// "CODE OK", or "Error at line " N ": " message.
std::string statusText(const AssembleResult &result);

// Assemble, then store the message in state.lastAsmError; returns the status
// text. The caller then restarts the simulation and refreshes its views.
std::string assembleAndReport(const OpcodeTable &opcodes, std::string_view text, AsmState &state);

}  // namespace zelkor
