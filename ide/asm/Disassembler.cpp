#include "Disassembler.h"

#include <unordered_map>

namespace zelkor {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";

void appendHex(std::string &out, uint32_t value, int digits)
{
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
        out += std::to_string(info.argBytes == 1 ? int(int8_t(uint8_t(value))) : int(int16_t(value)));
        break;
    }
}

// The offset of the first symbol of each name: where that name is written.
std::unordered_map<std::string_view, uint16_t> firstOffsets(const SymbolList &symbols)
{
    std::unordered_map<std::string_view, uint16_t> first;
    for (const Symbol &s : symbols.entries())
        first.emplace(s.name, s.offset);
    return first;
}

}  // namespace

DisassembleResult disassemble(const OpcodeTable &opcodes, const std::vector<uint8_t> &image,
                              const SymbolList &symbols)
{
    auto firstOffset = firstOffsets(symbols);
    DisassembleResult r;
    r.text.reserve(image.size() * 12);
    size_t pos = 0, k = 0;
    const auto &list = symbols.entries();
    while (pos < image.size()) {
        if (k < list.size() && firstOffset.at(list[k].name) == pos) {
            r.text += "$symbol ";
            r.text += list[k].name;
            r.text += "\r\n";
            ++k;
        }
        const OpcodeInfo &info = opcodes[image[pos]];
        ++pos;
        r.text += info.mnemonic;
        if (info.argBytes) {
            if (image.size() - pos < size_t(info.argBytes)) {
                r.stopOffset = pos;
                r.message = "Truncated opcode argument list!";
                return r;
            }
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
    auto firstOffset = firstOffsets(symbols);
    std::string out = "#define ZELKOR_SYM__end 0x";
    appendHex(out, uint32_t(image.size()), 4);
    out += '\n';
    for (const Symbol &s : symbols.entries()) {
        out += "#define ZELKOR_SYM_";
        out += s.name;
        out += " 0x";
        appendHex(out, firstOffset.at(s.name), 4);
        out += '\n';
    }
    out += "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n#define ZELKOR_SECT_SRAM_END 0xffff\n";
    out += "#define ZELKOR_SECT_SRAM_DATA ";
    for (size_t i = 0; i < image.size(); ++i) {
        if (i)
            out += ',';
        out += std::to_string(image[i]);
    }
    if (!image.empty())
        out += '\n';
    return out;
}

}  // namespace zelkor
