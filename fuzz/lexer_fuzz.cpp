// Scans arbitrary bytes to the end. Besides crashes and leaks it checks what
// every token must satisfy whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "compile_state.h"
#include "lexer_api.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool is_word_start(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(data), size);
    int max_line = 1;
    for (char ch : input)
        max_line += ch == '\n';

    zlk_compile_s state;
    try {
        zlk_lexer lexer(state, input);
        int line = lexer.lineno();
        check(line == 1);
        // Each call takes at least one byte until the end, a NUL byte returning
        // 0 as well, so size + 1 calls always reach the end.
        for (size_t i = 0; i <= size; ++i) {
            YYSTYPE value;
            int token = lexer.next(value);
            check((token >= 0 && token <= 255) || (token >= TOK_NUMBER && token <= TOK_ASSIGN_XOR));
            check(token != NEG);
            if (token == TOK_USERFUNC)
                check(value.number >= 0 && value.number <= 8);
            if (token == TOK_ID)
                check(is_word_start(value.string[0]) && input.find(value.string) != input.npos);
            if (token == TOK_STRINGLIT) {
                size_t length = lexer.last_string_length();
                check(length + 2 <= size && value.string[length] == '\0');
                check(input.find(std::string_view(value.string, length)) != input.npos);
            }
            check(lexer.lineno() >= line && lexer.lineno() <= max_line);
            line = lexer.lineno();
        }
    } catch (const zlk_compile_error &e) {
        check(e.status == ZLK_EXIT_SCANNER);
    }
    return 0;
}
