/*
 * Loads a simulator program into an AsmState from one of three file kinds, chosen only by the
 * name's ending. A header is imported, disassembled with its symbols and assembled again. An
 * assembly text is assembled directly. A raw image is kept byte for byte, with symbols from a .sym
 * file beside it and a binTable from decoding it. Each path reports through a LoadResult, where
 * fileError marks errors of reading or of the file itself; loadProgram turns memory exhaustion
 * into an "out of memory" file error.
 */
#include "ProgramLoader.h"

#include "Assembler.h"
#include "Disassembler.h"
#include "FileRead.h"
#include "HeaderImport.h"
#include "MessageText.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace zelkor::sim {

namespace {

enum class Kind { Header, Assembly, Image };

bool endsWith(const std::string &s, const char *suffix)
{
    std::string_view x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

// Matching is case sensitive: a name ending in .BIN is not recognised.
std::optional<Kind> kindOf(const std::string &path)
{
    if (endsWith(path, ".hdr"))
        return Kind::Header;
    if (endsWith(path, ".zlasm"))
        return Kind::Assembly;
    if (endsWith(path, ".bin"))
        return Kind::Image;
    return std::nullopt;
}

std::string withExtension(const std::string &path, const char *ext)
{
    // Only a dot after the last '/' starts an extension, e.g. dir.v2/prog becomes dir.v2/prog.sym
    // while dir/prog.bin becomes dir/prog.sym; a backslash is not treated as a separator.
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path
                                                                                              : path.substr(0, dot);
    return base + ext;
}

// Always returns false, so a caller can return it directly.
bool fileError(LoadResult &r, std::string error)
{
    r.error = std::move(error);
    r.fileError = true;
    return false;
}

std::optional<std::string> readWhole(const std::string &path, LoadResult &r)
{
    std::string error;
    std::optional<std::string> content = files::readRegularFile(path, error);
    // A failed read records a file error naming the path; the empty optional is still returned.
    if (!content)
        fileError(r, "cannot read " + files::printable(path) + ": " + error);
    return content;
}

// "0012 main (code)" lines of the compiler's symbol list.
void readSymbols(std::string_view text, SymbolList &symbols)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        // A line needs four upper-case hex digits, a space, a name and a last " (", e.g. "0012
        // main (code)" adds main at 0x12; lower-case digits, short lines or a missing " (" are
        // skipped.
        size_t open = line.rfind(" (");
        if (line.size() < 6 || line[4] != ' ' || open == std::string_view::npos || open < 5)
            continue;
        unsigned value = 0;
        bool hex = true;
        // Every digit is checked and summed in one pass; a bad digit adds 0 but clears `hex`, so
        // that line's value is dropped.
        for (int i = 0; i < 4; ++i) {
            char ch = line[size_t(i)];
            int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
            hex = hex && d >= 0;
            value = value * 16 + unsigned(d < 0 ? 0 : d);
        }
        if (hex)
            symbols.add(std::string(line.substr(5, open - 5)), uint16_t(value));
    }
}

bool assembleText(const OpcodeTable &opcodes, std::string_view text, AsmState &state, LoadResult &r)
{
    // Success is judged by lastAsmError being empty, not by the status text, which becomes the
    // error only on failure.
    std::string status = assembleAndReport(opcodes, text, state);
    if (!state.lastAsmError.empty()) {
        r.error = status;
        return false;
    }
    return true;
}

bool loadHeader(const std::string &path, const OpcodeTable &opcodes, AsmState &state, LoadResult &r)
{
    ImportResult imported;
    {
        std::optional<std::string> content = readWhole(path, r);
        if (!content)
            return false;
        imported = importHeaderText(*content);
    }  // the text is no longer needed: only one form of the program at a time
    r.messages = std::move(imported.messages);
    if (!imported.ok) {
        // The import's last message is moved into the error and taken out of the messages; with no
        // messages a generic text stands in.
        r.error = r.messages.empty() ? "import failed" : r.messages.back();
        if (!r.messages.empty())
            r.messages.pop_back();
        return false;
    }
    DisassembleResult d = disassemble(opcodes, imported.image, imported.symbols);
    imported = ImportResult();
    // A disassembly that stopped early adds a message with its stop offset, yet what it decoded is
    // still assembled.
    if (!d.message.empty())
        r.messages.push_back(disasmMessage(d.stopOffset, d.message));
    return assembleText(opcodes, d.text, state, r);
}

// A raw image: the listing comes from decoding it without symbols; the
// symbols, and with them `main`, come from the .sym file beside it, when
// there is one.
bool loadImage(const std::string &path, const OpcodeTable &opcodes, AsmState &state, LoadResult &r)
{
    std::vector<uint8_t> image;
    {
        std::optional<std::string> content = readWhole(path, r);
        if (!content)
            return false;
        // 65536 bytes is the whole 16-bit address space; anything larger is refused.
        if (content->size() > 65536)
            return fileError(r, files::printable(path) + " is larger than 64 KiB");
        image.assign(content->begin(), content->end());
    }
    SymbolList symbols;
    std::string symPath = withExtension(path, ".sym");
    struct stat st;
    // Only a clear absence (ENOENT or ENOTDIR) makes the .sym file optional; any other stat
    // failure, such as a denied permission, goes on to readWhole, which reports the error.
    bool symMissing = ::stat(symPath.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
    if (!symMissing) {
        std::optional<std::string> sym = readWhole(symPath, r);
        if (!sym)
            return false;
        readSymbols(*sym, symbols);
    }
    // main must lie inside the image: e.g. main at 0x0400 with a 1024-byte image is refused, since
    // its offsets run from 0 to 0x3FF.
    if (std::optional<uint16_t> main = symbols.find("main"); main && *main >= image.size()) {
        char where[80];
        std::snprintf(where, sizeof where, ": main at 0x%04X lies outside the %zu-byte image", unsigned(*main),
                      image.size());
        return fileError(r, files::printable(symPath) + where);
    }
    // The image is decoded and assembled into a scratch state only for its binTable, with the
    // caller's target copied in; errors of that pass are not checked, and the image and symbols
    // kept are the file's own.
    AsmState decoded;
    decoded.target = state.target;
    assemble(opcodes, disassemble(opcodes, image, SymbolList()).text, decoded);
    state.image = std::move(image);
    state.symbols = std::move(symbols);
    state.binTable = std::move(decoded.binTable);
    // No assembly into the caller's state judged this load, so an error left from before is
    // cleared here.
    state.lastAsmError.clear();
    return true;
}

bool load(const std::string &path, const OpcodeTable &opcodes, AsmState &state, LoadResult &r)
{
    std::optional<Kind> kind = kindOf(path);
    if (!kind)
        return fileError(r, files::printable(path) + ": not a program (the name must end in .hdr, .zlasm or .bin)");
    switch (*kind) {
    case Kind::Header:
        return loadHeader(path, opcodes, state, r);
    case Kind::Assembly: {
        std::optional<std::string> content = readWhole(path, r);
        return content && assembleText(opcodes, *content, state, r);
    }
    case Kind::Image:
        return loadImage(path, opcodes, state, r);
    }
    // Not reached for the three kinds; it keeps every path returning a value.
    return false;
}

}  // namespace

LoadResult loadProgram(const std::string &path, const OpcodeTable &opcodes, AsmState &state)
{
    LoadResult r;
    try {
        r.ok = load(path, opcodes, state, r);
    } catch (const std::bad_alloc &) {
        // A bad_alloc or length_error anywhere in loading discards any partial messages and leaves
        // only the "out of memory" file error.
        r = LoadResult();
        fileError(r, "out of memory");
    } catch (const std::length_error &) {
        r = LoadResult();
        fileError(r, "out of memory");
    }
    return r;
}

}  // namespace zelkor::sim
