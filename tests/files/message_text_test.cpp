/*
 * Checks that printable writes NUL, tab, escape and DEL as \xHH with upper-case hex digits, while
 * plain text and UTF-8 bytes pass unchanged.
 */
#include "MessageText.h"

#include <gtest/gtest.h>

using zelkor::files::printable;

TEST(MessageText, ControlBytesBecomeEscapes)
{
    struct {
        std::string in, out;
    } cases[] = {
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\there", "tab\\x09here"},
        {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
        {"plain text, \xc3\xa4 stays", "plain text, \xc3\xa4 stays"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printable(c.in), c.out);
}
