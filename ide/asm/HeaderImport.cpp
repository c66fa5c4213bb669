/*
 * Reads an export header back into an image and symbols. importHeaderText parses every non-empty
 * line as a #define into views of the text. It then consumes the data list, the end address and
 * the two section bounds by key through Pairs::take, and treats each pair left over as a
 * ZELKOR_SYM_ symbol. Any failure goes through fail, leaving ok false, the image and symbols
 * empty, and the error as the last message. A success carries at most the padding warning.
 */
#include "HeaderImport.h"

#include "AsmText.h"
#include "MessageText.h"

#include <algorithm>
#include <cstdio>

namespace zelkor {

namespace {

struct DefineView {
    std::string_view key, value;
};

// Parses a define line in place: white space is recognised where it stands,
// so that no line is copied.
std::variant<DefineView, const char *> parseDefine(std::string_view line)
{
    // The keyword may stand anywhere in the line, provided only white space precedes it.
    size_t at = line.find("#define");
    if (at == std::string_view::npos)
        return "Could not find #define keyword";
    if (!trimAsmSpace(line.substr(0, at)).empty())
        return "Invalid chars before #define line!";
    // Seven is the length of "#define".
    std::string_view rest = line.substr(at + 7);
    if (rest.empty())
        return "Nothing follows #define keyword!";
    if (!isAsmSpace(rest[0]))
        return "No space following #define keyword!";
    while (!rest.empty() && isAsmSpace(rest.front()))
        rest.remove_prefix(1);
    size_t blank = 0;
    while (blank < rest.size() && !isAsmSpace(rest[blank]))
        ++blank;
    // The key must be followed by white space; the value is what follows that one character,
    // trimmed, and it keeps any inner white space.
    if (blank == rest.size())
        return "No macro following key following #define keyword!";
    // Both views point into line and stay valid only while its storage does.
    return DefineView{rest.substr(0, blank), trimAsmSpace(rest.substr(blank + 1))};
}

}  // namespace

std::variant<DefineLine, std::string> parseDefineLine(std::string_view line)
{
    auto parsed = parseDefine(line);
    if (auto *error = std::get_if<const char *>(&parsed))
        return std::string(*error);
    const DefineView &d = std::get<DefineView>(parsed);
    DefineLine out{std::string(d.key), std::string(d.value)};
    for (char &ch : out.value)
        if (isAsmSpace(ch))
            ch = ' ';
    return out;
}

namespace {

constexpr std::string_view kSymPrefix = "ZELKOR_SYM_";

struct Pairs {
    std::vector<DefineView> items;
    std::vector<bool> used;

    // The first pair with this key not yet consumed.
    const DefineView *take(std::string_view key)
    {
        // Marking the pair used lets a second take of the same key find the next pair with that
        // key.
        for (size_t i = 0; i < items.size(); ++i)
            if (!used[i] && items[i].key == key) {
                used[i] = true;
                return &items[i];
            }
        return nullptr;
    }
};

// Returns a copy. Earlier messages such as the padding warning stay, so the error is always the
// last message.
ImportResult fail(ImportResult &r, std::string message)
{
    r.messages.push_back(std::move(message));
    r.ok = false;
    r.image.clear();
    r.symbols.clear();
    return r;
}

enum class HexCheck { Ok, NotHex, OutOfRange };

HexCheck readAddress(std::string_view value, uint32_t limit, uint32_t &out)
{
    std::optional<int32_t> v = parseHex(value);
    if (!v)
        return HexCheck::NotHex;
    // parseHex takes no sign and saturates, so an over-long number reads as INT32_MAX and fails
    // the limit as out of range.
    if (uint32_t(*v) > limit)
        return HexCheck::OutOfRange;
    out = uint32_t(*v);
    return HexCheck::Ok;
}

}  // namespace

ImportResult importHeaderText(std::string_view text)
{
    ImportResult r;
    Pairs pairs;
    // Allocated once: growing the list by doubling would hold up to three
    // times its size at a time. The pairs view the text, which outlives them.
    pairs.items.reserve(linesContaining(text, "#define"));
    // Every non-empty line must hold a define once it is trimmed; the first line that does not
    // ends the import.
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view piece = trimAsmSpace(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (piece.empty())
            continue;
        auto parsed = parseDefine(piece);
        if (auto *error = std::get_if<const char *>(&parsed))
            return fail(r, std::string("Error: ") + *error);
        // Every pushed line contains "#define", so the reserved count is never exceeded. The items
        // therefore never reallocate, and the pointers take returns stay valid.
        pairs.items.push_back(std::get<DefineView>(parsed));
    }
    // This is sized only after all lines are read, so that used stays parallel to items.
    pairs.used.assign(pairs.items.size(), false);

    const DefineView *data = pairs.take("ZELKOR_SECT_SRAM_DATA");
    if (!data)
        return fail(r, "Error: could not find keyword ZELKOR_SECT_SRAM_DATA!");
    std::string_view list = data->value;
    size_t item = 0;
    // Empty items are skipped, so "1,,2," gives two bytes; item counts only the accepted bytes,
    // for the error text.
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view word = trimAsmSpace(list.substr(0, comma));
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
        if (word.empty())
            continue;
        std::optional<int32_t> v = parseDecimal(word);
        if (!v)
            return fail(r, "Error: at byte " + std::to_string(item) + " in byte list: not a decimal number!");
        // Values from -255 to 255 are accepted and wrap into a byte, so -1 is stored as 255.
        if (*v > 255 || *v < -255)
            return fail(r, "Error: at byte " + std::to_string(item) + " in byte list: number not within (0-255) range!");
        r.image.push_back(uint8_t(*v));
        ++item;
    }

    // The end may be 0x10000: an image that fills the address space.
    const DefineView *end = pairs.take("ZELKOR_SYM__end");
    if (!end)
        return fail(r, "Error: could not find keyword ZELKOR_SYM__end!");
    uint32_t e = 0;
    // Only the end may be 0x10000; symbol offsets are limited to 0xFFFF below.
    switch (readAddress(end->value, 0x10000, e)) {
    case HexCheck::NotHex: return fail(r, "Error: keyword ZELKOR_SYM__end macro is not a HEX number!");
    case HexCheck::OutOfRange:
        return fail(r, "Error: keyword ZELKOR_SYM__end macro is not a number within range (0x0000-0x10000)!");
    case HexCheck::Ok: break;
    }
    if (r.image.size() > e)
        return fail(r, "Error: number of data bytes read is greater than ZEL_KOR_SYM__end!");
    // Fewer bytes than the end are padded with zeros and a warning: an end of 0x0010 with 12 bytes
    // read appends 4.
    if (r.image.size() < e) {
        size_t padding = e - r.image.size();
        r.image.resize(e, 0);
        r.messages.push_back("Warning: number of data bytes read was smaller than ZEL_KOR_SYM__end. " +
                             std::to_string(padding) +
                             " padding bytes have been appended. Please check for stray uninitialized globals at "
                             "end of source file...");
    }
    // The section bounds are optional and their values go unchecked; taking them only keeps them
    // out of the symbol pass.
    pairs.take("ZELKOR_SECT_SRAM_BEGIN");
    pairs.take("ZELKOR_SECT_SRAM_END");

    // Every remaining pair becomes at most one symbol, so a single allocation suffices.
    r.symbols.entries().reserve(pairs.items.size());
    for (size_t i = 0; i < pairs.items.size(); ++i) {
        if (pairs.used[i])
            continue;
        const DefineView &d = pairs.items[i];
        // A second pair of a key consumed above is no symbol either.
        bool known = d.key == "ZELKOR_SECT_SRAM_DATA" || d.key == "ZELKOR_SYM__end" ||
                     d.key == "ZELKOR_SECT_SRAM_BEGIN" || d.key == "ZELKOR_SECT_SRAM_END";
        // ZELKOR_SYM__end itself begins with the symbol prefix, so without the known check a
        // second one would become a symbol named _end.
        if (known || d.key.substr(0, kSymPrefix.size()) != kSymPrefix)
            return fail(r, "Error: found unexpected #define line!");
        std::string_view name = d.key.substr(kSymPrefix.size());
        if (name.empty())
            return fail(r, "Error: empty symbol name found on a #define ZELKOR_SYM_ item!");
        uint32_t offset = 0;
        switch (readAddress(d.value, 0xFFFF, offset)) {
        case HexCheck::NotHex:
            return fail(r, "Error: keyword " + files::printable(d.key) + " macro is not a HEX number!");
        case HexCheck::OutOfRange:
            return fail(r, "Error: keyword " + files::printable(d.key) +
                               " macro is not a number within range (0x0000-0xFFFF)!");
        case HexCheck::Ok: break;
        }
        // A symbol must name a byte of the image, padding included: with 16 bytes the highest
        // valid offset is 0x000f.
        if (offset >= r.image.size())
            return fail(r, "Error: keyword " + files::printable(d.key) +
                               " macro is not an address smaller than number of bytes read!");
        r.symbols.add(std::string(name), uint16_t(offset));
    }
    auto byOffset = [](const Symbol &a, const Symbol &b) { return a.offset < b.offset; };
    std::vector<Symbol> &symbols = r.symbols.entries();
    // The stable sort keeps header order among equal offsets, and a list that is already sorted is
    // left untouched.
    if (!std::is_sorted(symbols.begin(), symbols.end(), byOffset))
        std::stable_sort(symbols.begin(), symbols.end(), byOffset);
    r.ok = true;
    return r;
}

std::string disasmMessage(size_t offset, const std::string &message)
{
    char hex[16];
    // At least four lower-case digits are written, so offset 26 gives "0x001a" in front of the
    // message.
    std::snprintf(hex, sizeof hex, "%04zx", offset);
    return "(disasm) at bin file byte 0x" + std::string(hex) + ": " + message;
}

}  // namespace zelkor
