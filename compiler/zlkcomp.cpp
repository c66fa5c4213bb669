/*
 * Opens, checks and compiles one input and writes its output files, turning compile errors and
 * memory exhaustion into a status and a message instead of an exception. zlk_compile_file opens
 * the input with open_input, which refuses anything but a regular file. It hands the stream to the
 * lexer and parser, closes it whether the compile returns or throws, and only then writes the
 * outputs. The compile state points at the lexer's scanner only while yyparse runs.
 */
#include "zlkcomp.h"

#include "lexer_api.h"
#include "output_files.h"
#include "parser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <new>

namespace {

#ifdef _WIN32
// Messages end in LF as on POSIX: the C library must not add a CR to them.
const bool binary_streams = [] {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    return true;
}();
#endif

[[noreturn]] void cannot_open(const std::string &path, const char *reason)
{
    zlk_fail(ZLK_EXIT_ERROR, "Cannot open input file %s: %s\n", path.c_str(), reason);
}

#ifdef _WIN32
// No FIFOs there to wait on; the input is read without CR LF translation,
// as on POSIX.
FILE *open_input(const std::string &path)
{
    struct stat dir;  // opening a folder fails there with a reason that does not say so
    if (::stat(path.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode))
        cannot_open(path, std::strerror(EISDIR));
    int fd = ::open(path.c_str(), O_RDONLY | O_BINARY);
    if (fd < 0)
        cannot_open(path, std::strerror(errno));
    struct stat st;
    const char *refused = nullptr;
    if (::fstat(fd, &st) != 0)
        refused = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refused = "not a regular file";
    // When fstat fails or the file is not regular, the descriptor is closed before cannot_open,
    // which never returns, so it does not leak.
    FILE *in = refused ? nullptr : ::fdopen(fd, "rb");
    if (!in) {
        if (!refused)
            refused = std::strerror(errno);
        ::close(fd);
        cannot_open(path, refused);
    }
    return in;
}
#else
// Only a regular file is compiled. O_NONBLOCK: opening a FIFO must not wait
// for a writer before it can be refused.
FILE *open_input(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        cannot_open(path, std::strerror(errno));
    struct stat st;
    const char *refused = nullptr;
    if (::fstat(fd, &st) != 0)
        refused = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        refused = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        refused = "not a regular file";
    else if (int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        refused = std::strerror(errno);
    // By this point O_NONBLOCK has been cleared from the descriptor, so reads through the stream
    // block as usual.
    FILE *in = refused ? nullptr : ::fdopen(fd, "r");
    if (!in) {
        if (!refused)
            refused = std::strerror(errno);
        ::close(fd);
        cannot_open(path, refused);
    }
    return in;
}
#endif

void parse(zlk_compile_s &c, zlk_lexer &lexer)
{
    // The scanner is cleared again whether yyparse returns or throws, so c never keeps a pointer
    // into the lexer, which is destroyed when the caller returns.
    c.scanner = lexer.scanner();
    try {
        yyparse(&c, lexer.scanner());
    } catch (...) {
        c.scanner = nullptr;
        throw;
    }
    c.scanner = nullptr;
}

}  // namespace

std::string zlk_check_command_line(int argc, const char *const *argv)
{
    const char *self = argc > 0 && argv[0] ? argv[0] : "zlkcomp2";
    if (argc == 2) {
        std::string_view arg = argv[1];
        // Exactly one argument is accepted: "a.zlk" passes, while ".zlk", "-x.zlk" and "a.zl" all
        // get the usage message.
        if (arg.size() > 4 && arg[0] != '-' && arg.substr(arg.size() - 4) == ".zlk")
            return "";
    }
    return zlk_message("Usage: %s [filename].zlk\n", self);
}

void zlk_compile_stream(zlk_compile_s &c, FILE *in, std::string_view name)
{
    zlk_lexer lexer(c, in, name);
    parse(c, lexer);
}

void zlk_compile_text(zlk_compile_s &c, std::string_view source)
{
    zlk_lexer lexer(c, source);
    parse(c, lexer);
}

zlk_compile_result zlk_compile_file(const std::string &path)
{
    try {
        auto c = std::make_unique<zlk_compile_s>();
        FILE *in = open_input(path);
        try {
            zlk_compile_stream(*c, in, path);
        } catch (...) {
            std::fclose(in);
            throw;
        }
        std::fclose(in);
        // Dropping the four characters of ".zlk" gives the prefix, so "dir/a.zlk" becomes "dir/a";
        // the path must therefore end in ".zlk".
        write_output_files(*c, path.substr(0, path.size() - 4));
        return {0, ""};
    } catch (const zlk_compile_error &e) {
        return {e.status, e.what()};
    } catch (const std::bad_alloc &) {
        // Memory exhaustion anywhere in the compile or the writers is reported with the scanner's
        // exit status.
        return {ZLK_EXIT_SCANNER, "out of memory\n"};
    }
}
