#include "lexer_api.h"

#include <climits>

#include "lexer.hpp"

namespace {

void *make_scanner(zlk_compile_s &c)
{
    yyscan_t scanner = nullptr;
    if (yylex_init_extra(&c, &scanner) != 0)
        zlk_fail(ZLK_EXIT_SCANNER, "out of dynamic memory in yylex_init_extra()\n");
    return scanner;
}

}  // namespace

zlk_lexer::zlk_lexer(zlk_compile_s &c, FILE *in, std::string_view name)
{
    ZLK_ASSERT(in != nullptr);
    c.input_name = name;
    scanner_ = make_scanner(c);
    try {
        // Creates the buffer now rather than on the first token, so that
        // lineno() is already 1.
        yyrestart(in, scanner_);
    } catch (...) {
        yylex_destroy(scanner_);
        throw;
    }
}

zlk_lexer::zlk_lexer(zlk_compile_s &c, std::string_view text)
{
    // flex sizes the copy as an int, plus two end markers.
    if (text.size() > size_t(INT_MAX) - 2)
        zlk_fail(ZLK_EXIT_SCANNER, "input too large\n");
    scanner_ = make_scanner(c);
    try {
        yy_scan_bytes(text.data(), int(text.size()), scanner_);
        // yy_scan_bytes leaves the buffer's line count unset.
        yyset_lineno(1, scanner_);
    } catch (...) {
        yylex_destroy(scanner_);
        throw;
    }
}

zlk_lexer::~zlk_lexer()
{
    yylex_destroy(scanner_);
}

int zlk_lexer::next(YYSTYPE &value)
{
    int token = yylex(&value, scanner_);
    if (token == TOK_STRINGLIT)
        last_string_length_ = size_t(yyget_leng(scanner_)) - 2;  // without the quotes
    return token;
}

int zlk_lexer::lineno() const
{
    return yyget_lineno(scanner_);
}

int zlk_scanner_lineno(void *scanner)
{
    return yyget_lineno(scanner);
}
