/*
 * Turns an image back into text. disassemble walks it from offset 0, decoding each byte through
 * the opcode table into one CR LF line of mnemonic and operand. Before an instruction whose offset
 * matches the next symbol in list order, it writes a "$symbol" line. makeHeaderText writes the
 * same image and symbols as the #define lines of the export header, with the bytes listed in
 * decimal. Both place symbol names through firstOffsets, so every entry of a name is written at
 * that name's first offset.
 */
#include "Disassembler.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <new>
#include <string_view>

namespace zelkor {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";

void appendHex(std::string &out, uint32_t value, int digits)
{
    // Writes exactly digits characters, most significant first, so 0x3A with 4 digits gives
    // "003a".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kHexLower[(value >> shift) & 15];
}

void appendOperand(std::string &out, const OpcodeInfo &info, uint16_t value)
{
    out += ' ';
    switch (info.argType) {
    case ARG_UNSIGNED: out += std::to_string(value); break;
    case ARG_HEX:
        out += "0x";
        appendHex(out, value, info.argBytes * 2);
        break;
    default:
        // Signed operands reinterpret the bytes: 0xFF as one byte is -1 and 0x8000 as two is
        // -32768, and the assembler accepts both and stores them back unchanged.
        out += std::to_string(info.argBytes == 1 ? int(int8_t(uint8_t(value))) : int(int16_t(value)));
        break;
    }
}

// Per list entry, the offset of the first symbol of its name: where that name
// is written. An open-addressing table of entry indices costs a few bytes per
// symbol, where a node-based map costs about fifty.
std::vector<uint16_t> firstOffsets(const SymbolList &symbols)
{
    const std::vector<Symbol> &list = symbols.entries();
    constexpr uint32_t kEmpty = UINT32_MAX;
    // Entry indices must stay below the kEmpty marker that flags a free slot.
    if (list.size() >= kEmpty)
        throw std::bad_alloc();
    size_t slots = 16;
    // Keeping at least twice as many slots as entries, and a power of two for the mask, means
    // probing always reaches a matching or empty slot.
    while (slots < 2 * list.size())
        slots *= 2;
    std::vector<uint32_t> table(slots, kEmpty);
    std::vector<uint16_t> first(list.size());
    std::hash<std::string_view> hash;
    for (size_t i = 0; i < list.size(); ++i) {
        size_t slot = hash(list[i].name) & (slots - 1);
        while (table[slot] != kEmpty && list[table[slot]].name != list[i].name)
            slot = (slot + 1) & (slots - 1);
        if (table[slot] == kEmpty)
            table[slot] = uint32_t(i);
        // Entries a at 2, b at 5 and a at 9 give first = 2, 5, 2.
        first[i] = list[table[slot]].offset;
    }
    return first;
}

}  // namespace

DisassembleResult disassemble(const OpcodeTable &opcodes, const std::vector<uint8_t> &image,
                              const SymbolList &symbols)
{
    const std::vector<uint16_t> firstOffset = firstOffsets(symbols);
    DisassembleResult r;
    r.text.reserve(image.size() * 12);
    size_t pos = 0, k = 0;
    const auto &list = symbols.entries();
    while (pos < image.size()) {
        // k advances only on a match, at most once per instruction. A second symbol at the same
        // offset, one inside an argument, or a later duplicate of a name never matches, and every
        // symbol after it then stays unwritten as well, which the message at the end reports.
        if (k < list.size() && firstOffset[k] == pos) {
            r.text += "$symbol ";
            r.text += list[k].name;
            r.text += "\r\n";
            ++k;
        }
        const OpcodeInfo &info = opcodes[image[pos]];
        ++pos;
        r.text += info.mnemonic;
        if (info.argBytes) {
            // The stop offset is just past the opcode byte, and the text ends with the mnemonic
            // and no line end.
            if (image.size() - pos < size_t(info.argBytes)) {
                r.stopOffset = pos;
                r.message = "Truncated opcode argument list!";
                return r;
            }
            // Two-byte operands are read big-endian, as the assembler writes them.
            uint16_t value = info.argBytes == 1 ? image[pos] : uint16_t(image[pos] << 8 | image[pos + 1]);
            appendOperand(r.text, info, value);
            pos += size_t(info.argBytes);
        }
        r.text += "\r\n";
        ++r.lines;
    }
    r.stopOffset = pos;
    if (k < list.size())
        r.message = "Unused symbols at end of ASM file!";
    return r;
}

std::string makeHeaderText(const std::vector<uint8_t> &image, const SymbolList &symbols)
{
    const std::vector<uint16_t> firstOffset = firstOffsets(symbols);
    const std::vector<Symbol> &list = symbols.entries();
    // Reserved once, at most a few bytes per byte too many: the header of many
    // symbols is several times the size of their text.
    size_t size = 160 + 4 * image.size();
    for (const Symbol &s : list)
        size += 32 + s.name.size();
    std::string out;
    out.reserve(size);
    // An image that fills the address space ends at 0x10000, a fifth digit.
    out += "#define ZELKOR_SYM__end 0x";
    appendHex(out, uint32_t(image.size()), image.size() > 0xFFFF ? 5 : 4);
    out += '\n';
    for (size_t k = 0; k < list.size(); ++k) {
        out += "#define ZELKOR_SYM_";
        out += list[k].name;
        out += " 0x";
        // Each entry is written at its name's first offset, so duplicate names repeat the same
        // line.
        appendHex(out, firstOffset[k], 4);
        out += '\n';
    }
    out += "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n#define ZELKOR_SECT_SRAM_END 0xffff\n";
    out += "#define ZELKOR_SECT_SRAM_DATA ";
    char digits[3];
    for (size_t i = 0; i < image.size(); ++i) {
        if (i)
            out += ',';
        // A byte needs at most three decimal digits, so bytes 1 and 200 give the list "1,200".
        out.append(digits, std::to_chars(digits, digits + sizeof digits, image[i]).ptr);
    }
    // An empty image leaves the data define without a line feed.
    if (!image.empty())
        out += '\n';
    return out;
}

}  // namespace zelkor
