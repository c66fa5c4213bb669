#include "output_files.h"

#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

enum class LineEnds { Lf, CrLf };

std::string with_crlf(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char ch : text) {
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

void write_file(const std::string &path, const std::string &content, LineEnds ends)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        zlk_fail(ZLK_EXIT_ERROR, "Cannot create output file %s: %s\n", path.c_str(), std::strerror(errno));
    const std::string &bytes = ends == LineEnds::CrLf ? with_crlf(content) : content;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        zlk_fail(ZLK_EXIT_ERROR, "Cannot write output file %s\n", path.c_str());
}

// Runs a writer; whatever it produced before failing still reaches the file.
template <class Writer>
void write_with(const std::string &path, LineEnds ends, Writer &&writer)
{
    std::string out;
    try {
        writer(out);
    } catch (const zlk_compile_error &) {
        write_file(path, out, ends);
        throw;
    }
    write_file(path, out, ends);
}

}  // namespace

void write_output_files(zlk_compile_s &c, const std::string &prefix)
{
    zlk_insn_s *root = c.codegen_insn;
    write_with(prefix + ".ast", LineEnds::CrLf, [&](std::string &out) { insn_dump(out, root, "ROOT", 0); });
    write_with(prefix + ".dbg", LineEnds::CrLf, [&](std::string &out) {
        out += zlk_format("\nTotal code and data length: %d", int(c.codegen_len));
        write_debug(out, root);
        out += "\n\n";
    });
    write_with(prefix + ".sym", LineEnds::CrLf, [&](std::string &out) { write_symbols(c, out, root); });
    // A failing image leaves ".bin" created and empty.
    write_with(prefix + ".bin", LineEnds::Lf, [&](std::string &out) {
        std::string image;
        write_binfile(c, image, root);
        out = std::move(image);
    });
    if (!c.sections) {
        zlk_section_s *sram = c.arena.make<zlk_section_s>();
        sram->name = "SRAM";
        sram->begin = 0x0000;
        sram->end = 0xFFFF;
        c.sections = sram;
    }
    write_with(prefix + ".hdr", LineEnds::Lf, [&](std::string &out) { write_header(c, out); });
    write_with(prefix + ".ihx", LineEnds::Lf, [&](std::string &out) { write_intelhex(c, out); });
}
