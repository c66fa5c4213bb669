// Imports arbitrary header text and, when that succeeds, disassembles the
// result as the import command does. Besides crashes it checks the shape of
// a successful import, that the export of it reads back the same, and that
// the disassembled text assembles to the image again.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "Assembler.h"
#include "Disassembler.h"
#include "HeaderImport.h"

namespace {

using namespace zelkor;

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool startsWith(const std::string &s, std::string_view prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

const OpcodeTable &opcodes()
{
    static const OpcodeTable table;
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    ImportResult r = importHeaderText(text);
    if (!r.ok) {
        check(!r.messages.empty() && startsWith(r.messages.back(), "Error: "));
        return 0;
    }
    check(r.messages.size() <= 1);
    if (!r.messages.empty())
        check(startsWith(r.messages[0], "Warning: "));
    check(r.image.size() <= 0x10000);

    const std::vector<Symbol> &symbols = r.symbols.entries();
    std::set<std::string> names;
    bool slash = false;
    for (size_t i = 0; i < symbols.size(); ++i) {
        check(!symbols[i].name.empty());
        check(symbols[i].offset < r.image.size());
        if (i > 0)
            check(symbols[i - 1].offset <= symbols[i].offset);
        names.insert(symbols[i].name);
        slash |= symbols[i].name.find('/') != std::string::npos;
    }

    DisassembleResult d = disassemble(opcodes(), r.image, r.symbols);
    check(d.stopOffset <= r.image.size());
    check(startsWith(disasmMessage(d.stopOffset, d.message), "(disasm) at bin file byte 0x"));
    if (d.message == "Truncated opcode argument list!") {
        check(!d.text.empty() && d.text.back() != '\n');
    } else {
        check(d.message.empty() || d.message == "Unused symbols at end of ASM file!");
        check(d.stopOffset == r.image.size());
        // A name with a slash may open a comment in the text, so only names
        // without one are sure to read back.
        if (!slash) {
            AsmState state;
            check(assemble(opcodes(), "$symbol main\r\n" + d.text, state).message.empty());
            check(state.image.size() == r.image.size());
            check(static_cast<int>(state.binTable.size()) == d.lines);
            // Same bytes, except that every unused code reads back as the
            // lowest code of that name.
            for (const ListingRow &row : state.binTable) {
                uint8_t op = r.image[row.offset];
                check(state.image[row.offset] == (opcodes()[op].mnemonic == "RESERVED" ? 0x8F : op));
                for (int j = 1; j <= opcodes()[op].argBytes; ++j)
                    check(state.image[row.offset + j] == r.image[row.offset + j]);
            }
        }
    }

    if (!r.image.empty()) {
        ImportResult again = importHeaderText(makeHeaderText(r.image, r.symbols));
        check(again.ok && again.messages.empty());
        check(again.image == r.image);
        if (names.size() == symbols.size())
            check(again.symbols.entries() == symbols);
    }
    return 0;
}
