#include "output_files.h"

#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

enum class LineEnds { Lf, CrLf };

// Runs one writer into its file. Whatever the writer produced before a
// failure still reaches the file.
template <class Writer>
void write_file(const std::string &path, LineEnds ends, Writer &&writer)
{
    zlk_out out;
    out.file = std::fopen(path.c_str(), "wb");
    if (!out.file)
        zlk_fail(ZLK_EXIT_ERROR, "Cannot create output file %s: %s\n", path.c_str(), std::strerror(errno));
    out.crlf = ends == LineEnds::CrLf;
    try {
        writer(out);
    } catch (const zlk_compile_error &) {
        out.flush();
        std::fclose(out.file);
        throw;
    }
    out.flush();
    bool closed = std::fclose(out.file) == 0;
    if (out.failed || !closed)
        zlk_fail(ZLK_EXIT_ERROR, "Cannot write output file %s\n", path.c_str());
}

}  // namespace

void write_output_files(zlk_compile_s &c, const std::string &prefix)
{
    zlk_insn_s *root = c.codegen_insn;
    write_file(prefix + ".ast", LineEnds::CrLf, [&](zlk_out &out) { insn_dump(out, root, "ROOT", 0); });
    write_file(prefix + ".dbg", LineEnds::CrLf, [&](zlk_out &out) {
        out.text += zlk_format("\nTotal code and data length: %d", int(c.codegen_len));
        write_debug(out, root);
        out.text += "\n\n";
    });
    write_file(prefix + ".sym", LineEnds::CrLf, [&](zlk_out &out) { write_symbols(c, out, root); });
    // A failing image leaves ".bin" created and empty: its bytes are only
    // handed over once the whole image is assembled.
    write_file(prefix + ".bin", LineEnds::Lf, [&](zlk_out &out) { write_binfile(c, out, root); });
    ensure_default_section(c);
    write_file(prefix + ".hdr", LineEnds::Lf, [&](zlk_out &out) { write_header(c, out); });
    write_file(prefix + ".ihx", LineEnds::Lf, [&](zlk_out &out) { write_intelhex(c, out); });
}
