#include "ProgramLoader.h"

#include "Assembler.h"
#include "Disassembler.h"
#include "HeaderImport.h"

#include <fstream>
#include <iterator>
#include <optional>

namespace zelkor::sim {

namespace {

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

bool endsWith(const std::string &s, const char *suffix)
{
    std::string_view x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

std::string withExtension(const std::string &path, const char *ext)
{
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path
                                                                                              : path.substr(0, dot);
    return base + ext;
}

// "0012 main (code)" lines of the compiler's symbol list.
void readSymbols(const std::string &text, SymbolList &symbols)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        size_t open = line.rfind(" (");
        if (line.size() < 6 || line[4] != ' ' || open == std::string::npos || open < 5)
            continue;
        unsigned value = 0;
        bool hex = true;
        for (int i = 0; i < 4; ++i) {
            char ch = line[size_t(i)];
            int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
            hex = hex && d >= 0;
            value = value * 16 + unsigned(d < 0 ? 0 : d);
        }
        if (hex)
            symbols.add(line.substr(5, open - 5), uint16_t(value));
    }
}

bool assembleText(const OpcodeTable &opcodes, const std::string &text, AsmState &state, LoadResult &r)
{
    std::string status = assembleAndReport(opcodes, text, state);
    if (!state.lastAsmError.empty()) {
        r.error = status;
        return false;
    }
    return true;
}

}  // namespace

LoadResult loadProgram(const std::string &path, const OpcodeTable &opcodes, AsmState &state)
{
    LoadResult r;
    auto content = readFile(path);
    if (!content) {
        r.error = "cannot read " + path;
        return r;
    }
    if (endsWith(path, ".zlasm")) {
        r.ok = assembleText(opcodes, *content, state, r);
        return r;
    }
    if (endsWith(path, ".hdr")) {
        ImportResult imported = importHeaderText(*content);
        r.messages = imported.messages;
        if (!imported.ok) {
            r.error = imported.messages.empty() ? "import failed" : imported.messages.back();
            r.messages.pop_back();
            return r;
        }
        DisassembleResult d = disassemble(opcodes, imported.image, imported.symbols);
        if (!d.message.empty())
            r.messages.push_back(disasmMessage(d.stopOffset, d.message));
        r.ok = assembleText(opcodes, d.text, state, r);
        return r;
    }
    if (content->size() > 65536) {
        r.error = path + " is larger than 64 KiB";
        return r;
    }
    // A raw image: the listing comes from decoding it without symbols.
    std::vector<uint8_t> image(content->begin(), content->end());
    SymbolList symbols;
    if (auto sym = readFile(withExtension(path, ".sym")))
        readSymbols(*sym, symbols);
    AsmState decoded;
    decoded.target = state.target;
    assemble(opcodes, disassemble(opcodes, image, SymbolList()).text, decoded);
    state.image = std::move(image);
    state.symbols = std::move(symbols);
    state.binTable = std::move(decoded.binTable);
    state.lastAsmError.clear();
    r.ok = true;
    return r;
}

}  // namespace zelkor::sim
