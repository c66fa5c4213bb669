// A small owner of one scanner, so the driver, the tests and the fuzzer can
// scan without touching flex's API.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "compile_state.h"
#include "parser.hpp"

class zlk_lexer {
public:
    // Scans a stream to its end (the driver passes the preprocessed input);
    // a read error names the input as `name`.
    zlk_lexer(zlk_compile_s &c, FILE *in, std::string_view name);
    // Scans a copy of `text`, which may contain NUL bytes.
    zlk_lexer(zlk_compile_s &c, std::string_view text);
    ~zlk_lexer();
    zlk_lexer(const zlk_lexer &) = delete;
    zlk_lexer &operator=(const zlk_lexer &) = delete;

    // The yyscan_t to hand to yyparse.
    void *scanner() { return scanner_; }
    // The next token code, 0 at the end of the input (and for a NUL byte).
    // Calls after the end return 0 again. After a zlk_compile_error the
    // lexer may only be destroyed.
    int next(YYSTYPE &value);
    int lineno() const;
    // Byte length of the last TOK_STRINGLIT value returned by next(); the
    // value itself may contain NUL bytes.
    size_t last_string_length() const { return last_string_length_; }

private:
    void *scanner_ = nullptr;
    size_t last_string_length_ = 0;
};

// The line count of a scanner that the parser drives, for messages.
int zlk_scanner_lineno(void *scanner);
