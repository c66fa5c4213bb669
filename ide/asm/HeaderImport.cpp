#include "HeaderImport.h"

#include "AsmText.h"

#include <algorithm>
#include <cstdio>

namespace zelkor {

std::variant<DefineLine, std::string> parseDefineLine(std::string_view line)
{
    std::string text(line);
    for (char &ch : text)
        if (isAsmSpace(ch))
            ch = ' ';
    size_t at = text.find("#define");
    if (at == std::string::npos)
        return std::string("Could not find #define keyword");
    if (text.find_first_not_of(' ') < at)
        return std::string("Invalid chars before #define line!");
    std::string_view rest = std::string_view(text).substr(at + 7);
    if (rest.empty())
        return std::string("Nothing follows #define keyword!");
    if (rest[0] != ' ')
        return std::string("No space following #define keyword!");
    rest.remove_prefix(rest.find_first_not_of(' ') == std::string_view::npos ? rest.size()
                                                                              : rest.find_first_not_of(' '));
    size_t blank = rest.find(' ');
    if (blank == std::string_view::npos)
        return std::string("No macro following key following #define keyword!");
    return DefineLine{std::string(rest.substr(0, blank)), std::string(trimAsmSpace(rest.substr(blank + 1)))};
}

namespace {

constexpr std::string_view kSymPrefix = "ZELKOR_SYM_";

struct Pairs {
    std::vector<DefineLine> items;
    std::vector<bool> used;

    // The first pair with this key not yet consumed.
    const DefineLine *take(std::string_view key)
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (!used[i] && items[i].key == key) {
                used[i] = true;
                return &items[i];
            }
        return nullptr;
    }
};

ImportResult fail(ImportResult &r, std::string message)
{
    r.messages.push_back(std::move(message));
    r.ok = false;
    r.image.clear();
    r.symbols.clear();
    return r;
}

enum class HexCheck { Ok, NotHex, OutOfRange };

HexCheck readAddress(std::string_view value, uint16_t &out)
{
    std::optional<int32_t> v = parseHex(value);
    if (!v)
        return HexCheck::NotHex;
    if (*v > 0xFFFF)
        return HexCheck::OutOfRange;
    out = uint16_t(*v);
    return HexCheck::Ok;
}

}  // namespace

ImportResult importHeaderText(std::string_view text)
{
    ImportResult r;
    Pairs pairs;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view piece = trimAsmSpace(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (piece.empty())
            continue;
        auto parsed = parseDefineLine(piece);
        if (auto *error = std::get_if<std::string>(&parsed))
            return fail(r, "Error: " + *error);
        pairs.items.push_back(std::get<DefineLine>(std::move(parsed)));
    }
    pairs.used.assign(pairs.items.size(), false);

    const DefineLine *data = pairs.take("ZELKOR_SECT_SRAM_DATA");
    if (!data)
        return fail(r, "Error: could not find keyword ZELKOR_SECT_SRAM_DATA!");
    std::string_view list = data->value;
    size_t item = 0;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view word = trimAsmSpace(list.substr(0, comma));
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        if (word.empty())
            continue;
        std::optional<int32_t> v = parseDecimal(word);
        if (!v)
            return fail(r, "Error: at byte " + std::to_string(item) + " in byte list: not a decimal number!");
        if (*v > 255 || *v < -255)
            return fail(r, "Error: at byte " + std::to_string(item) + " in byte list: number not within (0-255) range!");
        r.image.push_back(uint8_t(*v));
        ++item;
    }

    const DefineLine *end = pairs.take("ZELKOR_SYM__end");
    if (!end)
        return fail(r, "Error: could not find keyword ZELKOR_SYM__end!");
    uint16_t e = 0;
    switch (readAddress(end->value, e)) {
    case HexCheck::NotHex: return fail(r, "Error: keyword ZELKOR_SYM__end macro is not a HEX number!");
    case HexCheck::OutOfRange:
        return fail(r, "Error: keyword ZELKOR_SYM__end macro is not a number within range (0x0000-0xFFFF)!");
    case HexCheck::Ok: break;
    }
    if (r.image.size() > e)
        return fail(r, "Error: number of data bytes read is greater than ZEL_KOR_SYM__end!");
    if (r.image.size() < e) {
        size_t padding = e - r.image.size();
        r.image.resize(e, 0);
        r.messages.push_back("Warning: number of data bytes read was smaller than ZEL_KOR_SYM__end. " +
                             std::to_string(padding) +
                             " padding bytes have been appended. Please check for stray uninitialized globals at "
                             "end of source file...");
    }
    pairs.take("ZELKOR_SECT_SRAM_BEGIN");
    pairs.take("ZELKOR_SECT_SRAM_END");

    for (size_t i = 0; i < pairs.items.size(); ++i) {
        if (pairs.used[i])
            continue;
        const DefineLine &d = pairs.items[i];
        // A second pair of a key consumed above is no symbol either.
        bool known = d.key == "ZELKOR_SECT_SRAM_DATA" || d.key == "ZELKOR_SYM__end" ||
                     d.key == "ZELKOR_SECT_SRAM_BEGIN" || d.key == "ZELKOR_SECT_SRAM_END";
        if (known || d.key.compare(0, kSymPrefix.size(), kSymPrefix) != 0)
            return fail(r, "Error: found unexpected #define line!");
        std::string name = d.key.substr(kSymPrefix.size());
        if (name.empty())
            return fail(r, "Error: empty symbol name found on a #define ZELKOR_SYM_ item!");
        uint16_t offset = 0;
        switch (readAddress(d.value, offset)) {
        case HexCheck::NotHex: return fail(r, "Error: keyword " + d.key + " macro is not a HEX number!");
        case HexCheck::OutOfRange:
            return fail(r, "Error: keyword " + d.key + " macro is not a number within range (0x0000-0xFFFF)!");
        case HexCheck::Ok: break;
        }
        if (offset >= r.image.size())
            return fail(r, "Error: keyword " + d.key + " macro is not an address smaller than number of bytes read!");
        r.symbols.add(std::move(name), offset);
    }
    std::stable_sort(r.symbols.entries().begin(), r.symbols.entries().end(),
                     [](const Symbol &a, const Symbol &b) { return a.offset < b.offset; });
    r.ok = true;
    return r;
}

std::string disasmMessage(size_t offset, const std::string &message)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04zx", offset);
    return "(disasm) at bin file byte 0x" + std::string(hex) + ": " + message;
}

}  // namespace zelkor
