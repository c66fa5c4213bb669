#include "zlkcomp.h"

#include "lexer_api.h"
#include "output_files.h"
#include "parser.hpp"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

void parse(zlk_compile_s &c, zlk_lexer &lexer)
{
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
        if (arg.size() > 4 && arg[0] != '-' && arg.substr(arg.size() - 4) == ".zlk")
            return "";
    }
    return zlk_format("Usage: %s [filename].zlk\n", self);
}

void zlk_compile_stream(zlk_compile_s &c, FILE *in)
{
    zlk_lexer lexer(c, in);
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
        FILE *in = std::fopen(path.c_str(), "r");
        if (!in)
            return {ZLK_EXIT_ERROR, zlk_format("Cannot open input file %s: %s\n", path.c_str(), std::strerror(errno))};
        try {
            zlk_compile_stream(*c, in);
        } catch (...) {
            std::fclose(in);
            throw;
        }
        std::fclose(in);
        write_output_files(*c, path.substr(0, path.size() - 4));
        return {0, ""};
    } catch (const zlk_compile_error &e) {
        return {e.status, e.what()};
    } catch (const std::bad_alloc &) {
        return {ZLK_EXIT_SCANNER, "out of memory\n"};
    }
}
