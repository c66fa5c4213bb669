/*
 * Turns editor text into state.image, state.symbols and, if asked, state.binTable in one pass over
 * its lines, each blanked by a CommentBlanker and split into at most two words. An opcode word
 * emits its byte and big-endian argument bytes; "$symbol name" records the offset the next
 * instruction will take. Every error returns through the stop lambda with the 0-based line index
 * and the bytes kept so far. statusText turns that into a 1-based report, and assembleAndReport
 * stores the message as the last error.
 */
#include "Assembler.h"

#include "AsmText.h"

namespace zelkor {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendHexByte(std::string &out, uint8_t b)
{
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

// At least four upper-case hexadecimal digits.
std::string addressText(uint32_t addr)
{
    std::string out;
    // Beyond 0xFFFF a third byte is written, so 0x10000 shows as "010000" while 0x1234 shows as
    // "1234".
    if (addr > 0xFFFF)
        appendHexByte(out, uint8_t(addr >> 16));
    appendHexByte(out, uint8_t(addr >> 8));
    appendHexByte(out, uint8_t(addr));
    return out;
}

// The 16-bit address space: an image fills at most all of it.
constexpr size_t kImageLimit = 0x10000;

}  // namespace

AssembleResult assemble(const OpcodeTable &opcodes, std::string_view text, AsmState &state, Listing listing)
{
    state.binTable.clear();
    state.image.clear();
    state.symbols.clear();
    // Allocated once: growing the list by doubling would hold up to three
    // times its size at a time.
    state.symbols.entries().reserve(linesContaining(text, "$symbol"));
    AssembleResult result;
    // Listing addresses start at the target's program start, while symbol and row offsets count
    // from image offset 0.
    uint32_t displayAddr = state.target.pgmStart;
    bool haveMain = false;

    // Line by line, so that the text is never copied whole.
    CommentBlanker comments;
    std::string lineBuffer;
    std::string_view rest = text;
    std::vector<std::string_view> words;
    int index = 0;
    // Returns a copy of result holding the message, the stop line and the byte count, so the image
    // keeps every whole instruction before the failing line.
    auto stop = [&](const char *message) {
        result.message = message;
        result.stopLine = index;
        result.byteCount = state.image.size();
        return result;
    };
    for (;; ++index) {
        size_t lf = rest.find('\n');
        // Carriage return is white space to splitWords, so CR LF text splits the same way as LF
        // text.
        splitWords(comments.blankLine(rest.substr(0, lf), lineBuffer), words);
        if (!words.empty()) {
            if (words.size() > 2)
                return stop("Number of words per line exceeds 2!");
            std::optional<unsigned> op = opcodes.find(words[0]);
            if (!op) {
                // A first word that names no opcode must be the $symbol directive.
                if (words[0] != "$symbol")
                    return stop("No matching opcode!");
                if (words.size() != 2)
                    return stop("Wrong number of arguments in $symbol line!");
                // Offsets are 16-bit: after a full image there is no address left to name.
                if (state.image.size() >= kImageLimit)
                    return stop("Symbol beyond address 0xFFFF!");
                haveMain = haveMain || words[1] == "main";
                // A symbol names the offset of the next instruction: after three emitted bytes it
                // gets offset 3. The check above keeps that offset below 0x10000, so it fits
                // uint16_t.
                state.symbols.add(std::string(words[1]), uint16_t(state.image.size()));
            } else {
                const OpcodeInfo &info = opcodes[*op];
                // An opcode with argument bytes takes exactly one argument word; one without takes
                // none.
                if (words.size() != (info.argBytes ? 2u : 1u))
                    return stop("Opcode number of arguments mismatch!");
                size_t at = state.image.size();
                state.image.push_back(uint8_t(*op));
                if (info.argBytes) {
                    std::optional<int32_t> value = parseDecimal(words[1]);
                    if (!value)
                        value = parseHex(words[1]);
                    if (!value) {
                        // The opcode byte pushed above is removed so that byteCount counts whole
                        // instructions only.
                        state.image.pop_back();
                        return stop("Argument is not a number!");
                    }
                    int64_t magnitude = *value < 0 ? -int64_t(*value) : int64_t(*value);
                    // The bound applies to the magnitude, so negatives are allowed: one byte takes
                    // -255 to 255, and -1 is stored as 0xFF through the casts below. Saturated
                    // values always fail here.
                    if (magnitude >= (info.argBytes == 1 ? 0x100 : 0x10000)) {
                        state.image.pop_back();
                        return stop("Argument out of range!");
                    }
                    auto v = uint32_t(*value);
                    // Two bytes go out high byte first, so 0x1234 becomes 12 34.
                    if (info.argBytes == 2)
                        state.image.push_back(uint8_t(v >> 8));
                    state.image.push_back(uint8_t(v));
                }
                // The check comes after emission, so the instruction that crosses 65536 bytes is
                // removed whole by the resize.
                if (state.image.size() > kImageLimit) {
                    state.image.resize(at);
                    return stop("Program exceeds 65536 bytes!");
                }
                if (listing == Listing::Build) {
                    ListingRow row;
                    row.addr = addressText(displayAddr);
                    for (size_t i = at; i < state.image.size(); ++i) {
                        if (i > at)
                            row.bytes += ' ';
                        appendHexByte(row.bytes, state.image[i]);
                    }
                    // Rows store 1-based lines, unlike the 0-based stopLine of the result.
                    row.line = index + 1;
                    row.offset = uint16_t(at);
                    state.binTable.push_back(std::move(row));
                }
                displayAddr += uint32_t(state.image.size() - at);
            }
        }
        if (lf == std::string_view::npos)
            break;
        rest.remove_prefix(lf + 1);
    }
    result.byteCount = state.image.size();
    // Without main the message is set but the image stays complete; stopLine is one past the last
    // line's index.
    if (!haveMain) {
        result.message = "No $symbol main found!";
        result.stopLine = index + 1;
    }
    return result;
}

std::string statusText(const AssembleResult &result)
{
    if (result.message.empty())
        return "CODE OK";
    return "Error at line " + std::to_string(result.stopLine + 1) + ": " + result.message;
}

std::string assembleAndReport(const OpcodeTable &opcodes, std::string_view text, AsmState &state)
{
    AssembleResult result = assemble(opcodes, text, state);
    // Empty on success, which clears any earlier error.
    state.lastAsmError = result.message;
    return statusText(result);
}

}  // namespace zelkor
