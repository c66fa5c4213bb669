// Assembles arbitrary text. Besides crashes it checks that comment blanking
// keeps the text's shape, that the listing accounts for every byte, and that
// whatever assembles comes back unchanged through the disassembler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "AsmText.h"
#include "Assembler.h"
#include "Disassembler.h"

namespace {

using namespace zelkor;

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

const OpcodeTable &opcodes()
{
    static const OpcodeTable table;
    return table;
}

bool knownMessage(const std::string &m)
{
    return m.empty() || m == "Number of words per line exceeds 2!" || m == "No matching opcode!" ||
           m == "Wrong number of arguments in $symbol line!" || m == "Opcode number of arguments mismatch!" ||
           m == "Argument is not a number!" || m == "Argument out of range!" || m == "No $symbol main found!" ||
           m == "Program exceeds 65536 bytes!" || m == "Symbol beyond address 0xFFFF!";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);

    std::string blanked = blankComments(text);
    check(blanked.size() == text.size());
    int lines = 1;
    for (size_t i = 0; i < size; ++i) {
        check((text[i] == '\n') == (blanked[i] == '\n'));
        lines += text[i] == '\n';
    }

    AsmState state;
    AssembleResult r = assemble(opcodes(), text, state);
    check(knownMessage(r.message));
    check(r.byteCount == state.image.size());
    if (r.message == "No $symbol main found!")
        check(r.stopLine == lines);
    else if (!r.message.empty())
        check(r.stopLine >= 0 && r.stopLine < lines);
    // Rows are contiguous, in line order, and stop before the failing line.
    size_t offset = 0;
    int lastLine = 0;
    for (const ListingRow &row : state.binTable) {
        check(row.offset == static_cast<uint16_t>(offset));
        check(row.line > lastLine && row.line <= lines);
        if (!r.message.empty())
            check(row.line <= r.stopLine);
        lastLine = row.line;
        size_t n = (row.bytes.size() + 1) / 3;
        check(n >= 1 && n <= 3 && static_cast<int>(n) == 1 + opcodes()[state.image[offset]].argBytes);
        offset += n;
    }
    check(offset == state.image.size());
    for (const Symbol &s : state.symbols.entries())
        check(s.offset <= state.image.size() || state.image.size() > 0xFFFF);

    if (!r.message.empty() || state.image.size() > 0xFFFF)
        return 0;

    // An assembled image holds whole instructions, so only misplaced symbols
    // (shared offsets, at the very end, repeated names) can stop the
    // disassembler.
    DisassembleResult d = disassemble(opcodes(), state.image, state.symbols);
    check(d.message.empty() || d.message == "Unused symbols at end of ASM file!");
    check(d.stopOffset == state.image.size());
    check(d.lines == static_cast<int>(state.binTable.size()));

    std::string canonical = d.text;
    if (!d.message.empty())
        canonical += "$symbol main\r\n";
    AsmState again;
    check(assemble(opcodes(), canonical, again).message.empty());
    check(again.image == state.image);
    if (d.message.empty()) {
        check(again.symbols.entries() == state.symbols.entries());
        // Canonical text is a fixed point.
        check(disassemble(opcodes(), again.image, again.symbols).text == d.text);
    }
    return 0;
}
