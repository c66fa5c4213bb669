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

// Whether a run fills state.binTable; the console assembler shows no listing.
enum class Listing { Build, Skip };

// Replaces state.image, state.symbols and state.binTable (also on failure).
// The image holds at most 65536 bytes: the line that would go past them is an
// error, and so is a symbol line after a full image.
AssembleResult assemble(const OpcodeTable &opcodes, std::string_view text, AsmState &state,
                        Listing listing = Listing::Build);

// "CODE OK", or "Error at line " N ": " message.
std::string statusText(const AssembleResult &result);

// Assemble, then store the message in state.lastAsmError; returns the status
// text. The caller then restarts the simulation and refreshes its views.
std::string assembleAndReport(const OpcodeTable &opcodes, std::string_view text, AsmState &state);

}  // namespace zelkor
