#include "output_files.h"

#include "output.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

enum class LineEnds { Lf, CrLf };

[[noreturn]] void cannot_create(const std::string &path, int error)
{
    zlk_fail(ZLK_EXIT_ERROR, "Cannot create output file %s: %s\n", path.c_str(), std::strerror(error));
}

#ifdef _WIN32
// No FIFOs there to wait on: opened as fopen's "wb" would.
FILE *create_output(const std::string &path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0666);
    if (fd < 0)
        cannot_create(path, errno);
    FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        ::close(fd);
        cannot_create(path, error);
    }
    return file;
}
#else
// Opened as fopen's "wb" would, but a FIFO without a reader is refused
// (ENXIO) instead of waiting for one.
FILE *create_output(const std::string &path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        cannot_create(path, errno);
    int flags = ::fcntl(fd, F_GETFL);
    FILE *file = nullptr;
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        file = ::fdopen(fd, "wb");
    if (!file) {
        int error = errno;
        ::close(fd);
        cannot_create(path, error);
    }
    return file;
}
#endif

// Runs one writer into its file. Whatever the writer produced before a
// failure still reaches the file.
template <class Writer>
void write_file(const std::string &path, LineEnds ends, Writer &&writer)
{
    zlk_out out;
    out.file = create_output(path);
    out.crlf = ends == LineEnds::CrLf;
    try {
        writer(out);
    } catch (const zlk_compile_error &) {
        out.flush();
        std::fclose(out.file);
        throw;
    }
    out.flush();
    errno = 0;
    bool closed = std::fclose(out.file) == 0;
    int error = out.failed ? out.error : errno;
    if (out.failed || !closed)
        zlk_fail(ZLK_EXIT_ERROR, "Cannot write output file %s: %s\n", path.c_str(),
                 error ? std::strerror(error) : "write failed");
}

}  // namespace

void write_output(zlk_compile_s &c, zlk_output_kind kind, zlk_out &out)
{
    zlk_insn_s *root = c.codegen_insn;
    switch (kind) {
    case ZLK_OUT_AST: insn_dump(out, root, "ROOT", 0); break;
    case ZLK_OUT_DBG:
        out.text += zlk_format("\nTotal code and data length: %d", int(c.codegen_len));
        write_debug(out, root);
        out.text += "\n\n";
        break;
    case ZLK_OUT_SYM: write_symbols(c, out, root); break;
    // A failing image leaves ".bin" created and empty: its bytes are only
    // handed over once the whole image is assembled.
    case ZLK_OUT_BIN: write_binfile(c, out, root); break;
    case ZLK_OUT_HDR:
        ensure_default_section(c);
        write_header(c, out);
        break;
    case ZLK_OUT_IHX: write_intelhex(c, out); break;
    }
}

void write_output_files(zlk_compile_s &c, const std::string &prefix)
{
    static const char *const extensions[ZLK_OUTPUT_COUNT] = {".ast", ".dbg", ".sym", ".bin", ".hdr", ".ihx"};
    for (int k = 0; k < ZLK_OUTPUT_COUNT; ++k) {
        auto kind = zlk_output_kind(k);
        bool text = kind == ZLK_OUT_AST || kind == ZLK_OUT_DBG || kind == ZLK_OUT_SYM;
        write_file(prefix + extensions[k], text ? LineEnds::CrLf : LineEnds::Lf,
                   [&](zlk_out &out) { write_output(c, kind, out); });
    }
}
