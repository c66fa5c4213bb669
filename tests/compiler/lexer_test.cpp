// Scanner tests: token tables worked out from the lexical rules (longest
// match, earlier rule on a tie), plus the fatal conditions.
#include "lexer_api.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace std::literals;

namespace {

// One scanned token in a form gtest can compare and print; only the field its code uses is filled,
// and the others keep their defaults.
struct Tok {
    int code = 0;
    int32_t number = 0;  // TOK_NUMBER, TOK_USERFUNC
    std::string text;    // TOK_ID, TOK_STRINGLIT (byte for byte)

    // The defaulted comparison works because take and the helpers below always leave unused fields
    // at 0 and empty.
    bool operator==(const Tok &) const = default;
};

// gtest finds this overload by argument-dependent lookup when printing a failed comparison. The
// byte count is printed because literals may hold NUL or high bytes that do not show in the text.
void PrintTo(const Tok &t, std::ostream *os)
{
    *os << "{" << t.code;
    if (t.code == TOK_NUMBER || t.code == TOK_USERFUNC)
        *os << ", " << t.number;
    if (t.code == TOK_ID || t.code == TOK_STRINGLIT)
        *os << ", \"" << t.text << "\" (" << t.text.size() << " bytes)";
    *os << "}";
}

// Shorthands for writing the expected tokens in the tables; each fills only the field its code
// uses.
Tok tok(int code) { return {code, 0, {}}; }
Tok num(int32_t value) { return {TOK_NUMBER, value, {}}; }
Tok uf(int32_t n) { return {TOK_USERFUNC, n, {}}; }
Tok id(std::string name) { return {TOK_ID, 0, std::move(name)}; }
Tok str(std::string value) { return {TOK_STRINGLIT, 0, std::move(value)}; }

// Reads one token and copies out only the value field that its code carries, so Tok comparisons
// ignore stale union contents.
Tok take(zlk_lexer &lexer)
{
    YYSTYPE value{};
    int code = lexer.next(value);
    switch (code) {
    case TOK_NUMBER:
    case TOK_USERFUNC:
        return {code, value.number, {}};
    case TOK_ID:
        // Identifiers are copied as C strings, up to their terminating NUL.
        return {code, 0, value.string};
    case TOK_STRINGLIT:
        // String literals may contain NUL bytes, so their length comes from last_string_length
        // instead of the terminator.
        return {code, 0, std::string(value.string, lexer.last_string_length())};
    default:
        return tok(code);
    }
}

// Takes one token more than expected, which must be the end of the input,
// so that extra tokens show.
std::vector<Tok> scan(zlk_lexer &lexer, size_t expected)
{
    std::vector<Tok> out;
    // Runs expected + 1 times, i from 0 through expected, so one token past the listed ones is
    // always read.
    for (size_t i = 0; i <= expected; ++i)
        out.push_back(take(lexer));
    return out;
}

struct Case {
    const char *name;
    std::string input;
    std::vector<Tok> tokens;
    // Defaults to 1, the line the lexer starts on, for inputs without line feeds.
    int line_after = 1;  // lineno() once the input is used up
};

// Lets gtest show each parameterised case by its name field instead of its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class LexerTable : public ::testing::TestWithParam<Case> {};

TEST_P(LexerTable, TokensAndLine)
{
    const Case &c = GetParam();
    zlk_compile_s state;
    zlk_lexer lexer(state, c.input);
    std::vector<Tok> expected = c.tokens;
    // The extra token 0 is the end of input that scan reads beyond the listed tokens; a leftover
    // real token would show up in its place.
    expected.push_back(tok(0));
    EXPECT_EQ(scan(lexer, c.tokens.size()), expected);
    // Checks the line count reached once the whole input, including trailing comments and line
    // feeds, has been consumed.
    EXPECT_EQ(lexer.lineno(), c.line_after);
}

// 16384 bytes, the longest token the tables below expect to scan; LexerTooLong expects one byte
// more to be fatal.
const std::string k16 = std::string(16384, 'a');

// Keyword cases. A word that only starts with a keyword, differs in case or runs on into
// identifier characters scans as one identifier by longest match. A $-keyword instead ends where
// the keyword ends, e.g. "$line2" gives TOK_LINE then 2. $uf takes exactly one digit from 0 to 8,
// so "$uf10" gives user function 1 then 0, and "$uf9" falls back to '$' and the identifier uf9.
INSTANTIATE_TEST_SUITE_P(Keywords, LexerTable, ::testing::Values(
    Case{"all_words",
         "if else do for while break continue goto return function local global "
         "global8u global8s array8u array8s array16",
         {tok(TOK_IF), tok(TOK_ELSE), tok(TOK_DO), tok(TOK_FOR), tok(TOK_WHILE), tok(TOK_BREAK),
          tok(TOK_CONTINUE), tok(TOK_GOTO), tok(TOK_RETURN), tok(TOK_FUNCTION), tok(TOK_LOCAL),
          tok(TOK_GLOBAL), tok(TOK_GLOBAL_8U), tok(TOK_GLOBAL_8S), tok(TOK_ARRAY_8U),
          tok(TOK_ARRAY_8S), tok(TOK_ARRAY_16)}},
    Case{"all_dollar_words",
         "$ptr8u $ptr8s $ptr16 $ptrf $line $vmip $vmsp $vmsfp $extern $memaddr "
         "$section $trampoline",
         {tok(TOK_PTR_8U), tok(TOK_PTR_8S), tok(TOK_PTR_16), tok(TOK_PTR_F), tok(TOK_LINE),
          tok(TOK_VMIP), tok(TOK_VMSP), tok(TOK_VMSFP), tok(TOK_EXTERN), tok(TOK_MEMADDR),
          tok(TOK_SECTION), tok(TOK_TRAMPOLINE)}},
    Case{"words_that_only_start_with_a_keyword",
         "iffy truex global8 array8 array16x Global falsey global8u8 If doo _if",
         {id("iffy"), id("truex"), id("global8"), id("array8"), id("array16x"),
          id("Global"), id("falsey"), id("global8u8"), id("If"), id("doo"), id("_if")}},
    Case{"identifier_characters", "a_1 _ Z9z __x9",
         {id("a_1"), id("_"), id("Z9z"), id("__x9")}},
    Case{"keywords_need_no_blank_around_them", "if(x)else{",
         {tok(TOK_IF), tok('('), id("x"), tok(')'), tok(TOK_ELSE), tok('{')}},
    // Nothing longer matches after "$", so the keyword is taken and the rest
    // scans on its own.
    Case{"dollar_word_then_more", "$line2 $linex $vmspx $ptr8ux",
         {tok(TOK_LINE), num(2), tok(TOK_LINE), id("x"), tok(TOK_VMSP), id("x"),
          tok(TOK_PTR_8U), id("x")}},
    Case{"dollar_without_keyword", "$ptr8 $VMIP $ x",
         {tok('$'), id("ptr8"), tok('$'), id("VMIP"), tok('$'), id("x")}},
    Case{"userfunc_digits", "$uf0 $uf1 $uf2 $uf3 $uf4 $uf5 $uf6 $uf7 $uf8",
         {uf(0), uf(1), uf(2), uf(3), uf(4), uf(5), uf(6), uf(7), uf(8)}},
    Case{"userfunc_9_is_not_one", "$uf9", {tok('$'), id("uf9")}},
    Case{"userfunc_takes_one_digit", "$uf10 $uf08", {uf(1), num(0), uf(0), num(8)}},
    Case{"userfunc_without_digit", "$uf", {tok('$'), id("uf")}}),
    [](const auto &info) { return std::string(info.param.name); });

// Number cases. A leading 0 means octal, and only lower-case 0b and 0x are prefixes. A prefix with
// no valid digit after it leaves 0 as the number and the rest as an identifier, e.g. "0xg" gives 0
// then xg. A digit outside the base ends the number, e.g. "0778" gives 077 = 63 then 8, and
// "0b102" gives 0b10 = 2 then 2. true and false come back as numbers 1 and 0.
INSTANTIATE_TEST_SUITE_P(Numbers, LexerTable, ::testing::Values(
    Case{"decimal", "1 42 9 10", {num(1), num(42), num(9), num(10)}},
    Case{"octal", "0777 007 0 00 01", {num(511), num(7), num(0), num(0), num(1)}},
    Case{"binary", "0b1010 0b0 0b1", {num(10), num(0), num(1)}},
    Case{"hex", "0x1aF 0x0 0xff 0xFF 0x10", {num(431), num(0), num(255), num(255), num(16)}},
    Case{"true_false", "true false", {num(1), num(0)}},
    Case{"hex_prefix_alone", "0x", {num(0), id("x")}},
    Case{"upper_case_prefix_is_not_a_prefix", "0XFF 0B1", {num(0), id("XFF"), num(0), id("B1")}},
    Case{"binary_prefix_alone", "0b 0b2", {num(0), id("b"), num(0), id("b2")}},
    Case{"hex_prefix_without_hex_digit", "0xg", {num(0), id("xg")}},
    Case{"octal_stops_at_8", "08 0778", {num(0), num(8), num(63), num(8)}},
    Case{"binary_stops_at_2", "0b102", {num(2), num(2)}},
    Case{"hex_stops_at_g", "0x1fg", {num(31), id("g")}},
    Case{"number_then_word", "123abc", {num(123), id("abc")}},
    Case{"largest_positive", "2147483647 0x7fffffff", {num(2147483647), num(2147483647)}},
    // Values wrap modulo 2^32 into the signed range.
    Case{"just_past_int32", "2147483648 0x80000000", {num(INT32_MIN), num(INT32_MIN)}},
    Case{"all_ones", "4294967295 0xFFFFFFFF 037777777777 0b" + std::string(32, '1'),
         {num(-1), num(-1), num(-1), num(-1)}},
    Case{"two_to_the_32", "4294967296 0x100000000 040000000000", {num(0), num(0), num(0)}},
    // 10^20 - 1 = 1661992959 (mod 2^32)
    Case{"twenty_nines", "99999999999999999999", {num(1661992959)}},
    Case{"minus_is_an_operator", "-1", {tok('-'), num(1)}}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Strings, LexerTable, ::testing::Values(
    Case{"plain", "\"abc\"", {str("abc")}},
    Case{"empty", "\"\"", {str("")}},
    Case{"adjacent_literals_stay_apart", "\"a\" \"b\"\"c\"", {str("a"), str("b"), str("c")}},
    Case{"escaped_quote_kept_with_backslash", R"("a\"b")", {str(R"(a\"b)")}},
    // quote, a, backslash, quote: one literal, value a and a backslash.
    Case{"backslash_before_closing_quote", R"("a\")", {str(R"(a\)")}},
    // Longest match: the second backslash escapes the middle quote.
    Case{"double_backslash_then_quote", R"("a\\"b")", {str(R"(a\\"b)")}},
    Case{"escapes_not_translated", R"("\n\t\0\\")", {str(R"(\n\t\0\\)")}},
    Case{"line_feed_inside", "\"a\nb\" x", {str("a\nb"), id("x")}, 2},
    Case{"escaped_line_feed", "\"a\\\nb\"", {str("a\\\nb")}, 2},
    Case{"nul_and_high_bytes_inside", "\"a\0b\xE9\xFF\"x"s, {str("a\0b\xE9\xFF"s), id("x")}},
    Case{"comment_text_inside", "\"/* x */ // y\"", {str("/* x */ // y")}},
    Case{"unterminated", "x \"ab", {id("x"), tok('"'), id("ab")}},
    Case{"unterminated_after_backslash", R"("\)", {tok('"'), tok('\\')}},
    Case{"longest_allowed", "\"" + k16.substr(2) + "\"", {str(k16.substr(2))}}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Comments, LexerTable, ::testing::Values(
    Case{"block_over_three_lines", "a /* x\ny\nz */ b", {id("a"), id("b")}, 3},
    Case{"block_touching_tokens", "a/**/b", {id("a"), id("b")}},
    Case{"block_does_not_nest", "/* /* */ x */", {id("x"), tok('*'), tok('/')}},
    Case{"block_slash_inside", "/*/ x */y", {id("y")}},
    Case{"block_stars", "/*** x **/z", {id("z")}},
    Case{"block_unterminated_ends_input", "a /* b\nc", {id("a")}, 2},
    Case{"block_nul_and_high_bytes", "/*\0\xE9*/x"s, {id("x")}},
    Case{"block_of_any_length", "/*" + std::string(40000, 'c') + "*/x", {id("x")}},
    Case{"line", "a // b c\nd", {id("a"), id("d")}, 2},
    Case{"line_empty", "//\n//\n", {}, 3},
    Case{"line_hides_block_start", "// /*\nx", {id("x")}, 2},
    Case{"line_without_final_line_feed", "x // c", {id("x"), tok('/'), tok('/'), id("c")}},
    Case{"slash_slash_equals_at_end", "//=", {tok('/'), tok(TOK_ASSIGN_DIV)}},
    Case{"block_inside_line_comment_text", "/* // */x", {id("x")}}),
    [](const auto &info) { return std::string(info.param.name); });

// Operator cases. Operators scan by longest match from the left, e.g. "a---b" gives -- then -, and
// "<<=<<<" gives <<=, << and <. Pairs outside the set, such as "<>" and "=>", split into single
// characters. Any other ASCII byte comes back as its own code.
INSTANTIATE_TEST_SUITE_P(Operators, LexerTable, ::testing::Values(
    Case{"two_char", "<< >> && || <= == != >= ++ --",
         {tok(TOK_SHL), tok(TOK_SHR), tok(TOK_LAND), tok(TOK_LOR), tok(TOK_LE), tok(TOK_EQ), tok(TOK_NE),
          tok(TOK_GE), tok(TOK_INC), tok(TOK_DEC)}},
    Case{"assignments", "+= -= *= /= %= <<= >>= &= |= ^=",
         {tok(TOK_ASSIGN_ADD), tok(TOK_ASSIGN_SUB), tok(TOK_ASSIGN_MUL), tok(TOK_ASSIGN_DIV),
          tok(TOK_ASSIGN_MOD), tok(TOK_ASSIGN_SHL), tok(TOK_ASSIGN_SHR), tok(TOK_ASSIGN_AND),
          tok(TOK_ASSIGN_OR), tok(TOK_ASSIGN_XOR)}},
    Case{"single_chars", "! % & ( ) * + , - / : ; < = > ? [ ] ^ { } ~ |",
         {tok('!'), tok('%'), tok('&'), tok('('), tok(')'), tok('*'), tok('+'), tok(','), tok('-'), tok('/'),
          tok(':'), tok(';'), tok('<'), tok('='), tok('>'), tok('?'), tok('['), tok(']'), tok('^'), tok('{'),
          tok('}'), tok('~'), tok('|')}},
    Case{"minus_minus_minus", "a---b", {id("a"), tok(TOK_DEC), tok('-'), id("b")}},
    Case{"not_equal_equal", "!==", {tok(TOK_NE), tok('=')}},
    Case{"equal_greater", "=>", {tok('='), tok('>')}},
    Case{"greedy_shift_assign", "<<=<<<>>=>>>", {tok(TOK_ASSIGN_SHL), tok(TOK_SHL), tok('<'),
                                                tok(TOK_ASSIGN_SHR), tok(TOK_SHR), tok('>')}},
    Case{"bars", "|||=|", {tok(TOK_LOR), tok(TOK_ASSIGN_OR), tok('|')}},
    Case{"plus_run", "+++=", {tok(TOK_INC), tok(TOK_ASSIGN_ADD)}},
    Case{"equal_run", "===", {tok(TOK_EQ), tok('=')}},
    Case{"not_a_pair", "<>", {tok('<'), tok('>')}},
    Case{"other_ascii", "@#`.\\'", {tok('@'), tok('#'), tok('`'), tok('.'), tok('\\'), tok('\'')}}),
    [](const auto &info) { return std::string(info.param.name); });

// Line and byte cases. Only the line feed counts lines, so a CR alone does not, and CRLF counts
// once. A NUL byte yields token 0 in mid-input, yet scanning goes on afterwards. Bytes above 127
// come back as their unsigned value, e.g. 0xE9 as 233.
INSTANTIATE_TEST_SUITE_P(LinesAndBytes, LexerTable, ::testing::Values(
    Case{"empty_input", "", {}},
    Case{"blank_lines", "\n\n\na", {id("a")}, 4},
    Case{"crlf", "a\r\nb\r\n", {id("a"), id("b")}, 3},
    Case{"cr_alone_is_no_line", "a\rb\t c", {id("a"), id("b"), id("c")}},
    Case{"line_comment_crlf", "a // x\r\nb", {id("a"), id("b")}, 2},
    Case{"string_and_comment_lines", "\"\n\n\" /*\n*/ //\n", {str("\n\n")}, 5},
    Case{"nul_byte", "a\0b"s, {id("a"), tok(0), id("b")}},
    Case{"nul_byte_first", "\0"s, {tok(0)}},
    Case{"high_bytes", "a\xE9" "b\x80\xFF", {id("a"), tok(233), id("b"), tok(128), tok(255)}},
    Case{"high_byte_on_its_line", "x;\n\xE9\ny;", {id("x"), tok(';'), tok(233), id("y"), tok(';')}, 3},
    Case{"longest_allowed_identifier", k16, {id(k16)}},
    Case{"long_whitespace_run", std::string(40000, ' ') + "x", {id("x")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Lexer, LineNumberIsThatOfTheLastMatch)
{
    zlk_compile_s state;
    zlk_lexer lexer(state, "a\n\nb \"x\ny\" /*\n*/ c"sv);
    EXPECT_EQ(lexer.lineno(), 1);  // before the first token
    EXPECT_EQ(take(lexer), id("a"));
    EXPECT_EQ(lexer.lineno(), 1);
    EXPECT_EQ(take(lexer), id("b"));
    EXPECT_EQ(lexer.lineno(), 3);
    EXPECT_EQ(take(lexer), str("x\ny"));  // counted when the literal is matched
    EXPECT_EQ(lexer.lineno(), 4);
    EXPECT_EQ(take(lexer), id("c"));
    EXPECT_EQ(lexer.lineno(), 5);
}

TEST(Lexer, EndOfInputRepeats)
{
    // Covers input that ends cleanly, input that ends inside an open block comment, and empty
    // input; after the end, every later call must return 0 again.
    for (std::string_view input : {"x"sv, "x /* open"sv, ""sv}) {
        SCOPED_TRACE(input);
        zlk_compile_s state;
        zlk_lexer lexer(state, input);
        if (!input.empty()) {
            EXPECT_EQ(take(lexer), id("x"));
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(take(lexer), tok(0));
    }
}

// The input is overwritten and the lexer destroyed before the values are read, so the values must
// point into neither; only the state object is still alive.
TEST(Lexer, ValuesAreCopiesThatOutliveTheLexer)
{
    zlk_compile_s state;
    const char *name = nullptr;
    const char *text = nullptr;
    {
        std::string input = "abc+\"de\"f";
        zlk_lexer lexer(state, input);
        YYSTYPE value{};
        ASSERT_EQ(lexer.next(value), TOK_ID);
        name = value.string;
        ASSERT_EQ(lexer.next(value), '+');
        ASSERT_EQ(lexer.next(value), TOK_STRINGLIT);
        text = value.string;
        ASSERT_EQ(lexer.next(value), TOK_ID);
        // Every input byte becomes '#', so name and text would change if they pointed into the
        // input.
        input.assign(input.size(), '#');
    }
    EXPECT_STREQ(name, "abc");
    EXPECT_STREQ(text, "de");
}

TEST(Lexer, StringLengthCountsNulBytes)
{
    zlk_compile_s state;
    // A literal holding two NUL bytes, the identifier x, then an empty literal.
    zlk_lexer lexer(state, "\"\0\0\" x \"\""sv);
    YYSTYPE value{};
    ASSERT_EQ(lexer.next(value), TOK_STRINGLIT);
    EXPECT_EQ(lexer.last_string_length(), 2u);
    EXPECT_EQ(std::memcmp(value.string, "\0\0\0", 3), 0);  // terminated too
    ASSERT_EQ(lexer.next(value), TOK_ID);
    EXPECT_EQ(lexer.last_string_length(), 2u);  // only strings change it
    ASSERT_EQ(lexer.next(value), TOK_STRINGLIT);
    EXPECT_EQ(lexer.last_string_length(), 0u);
}

TEST(Lexer, ScannerDrivesYylexDirectly)
{
    zlk_compile_s state;
    zlk_lexer lexer(state, "global8u 7"sv);
    YYSTYPE value{};
    // scanner() exposes the handle yylex takes, and calling yylex with it must give the same
    // tokens and values as next.
    EXPECT_EQ(yylex(&value, lexer.scanner()), TOK_GLOBAL_8U);
    EXPECT_EQ(yylex(&value, lexer.scanner()), TOK_NUMBER);
    EXPECT_EQ(value.number, 7);
    EXPECT_EQ(yylex(&value, lexer.scanner()), 0);
}

// Runs the lexer to the end and returns the status it failed with, 0 if none.
int fail_status(zlk_lexer &lexer)
{
    try {
        YYSTYPE value{};
        // The guard bounds the loop at a million tokens, so a lexer that never reaches the end
        // fails the test instead of hanging.
        for (int guard = 0; guard < 1000000; ++guard)
            if (lexer.next(value) == 0)
                return 0;
        ADD_FAILURE() << "no end of input";
        return 0;
    } catch (const zlk_compile_error &e) {
        std::string message = e.what();
        EXPECT_FALSE(message.empty());
        // Every fatal message is expected to be non-empty and to end with a line feed.
        EXPECT_EQ(message.back(), '\n');
        return e.status;
    }
}

// One input that must stop the lexer with ZLK_EXIT_SCANNER, named for the test output.
struct TooLong {
    const char *name;
    std::string input;
};

void PrintTo(const TooLong &c, std::ostream *os) { *os << c.name; }

class LexerTooLong : public ::testing::TestWithParam<TooLong> {};

TEST_P(LexerTooLong, IsFatal)
{
    zlk_compile_s state;
    zlk_lexer lexer(state, GetParam().input);
    EXPECT_EQ(fail_status(lexer), ZLK_EXIT_SCANNER);
}

// One byte over the limit; the same texts one byte shorter scan above.
INSTANTIATE_TEST_SUITE_P(Lexer, LexerTooLong, ::testing::Values(
    TooLong{"identifier", "x " + k16 + "a"},
    TooLong{"string", "\"" + k16.substr(1) + "\""},
    TooLong{"number", std::string(16385, '7')},
    TooLong{"line_comment", "//" + k16.substr(2) + "\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A stream holding `content`, read from the start.
FILE *stream_with(const std::string &content)
{
    // A null result is returned as is, for the caller to assert on.
    FILE *f = std::tmpfile();
    if (f) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::rewind(f);
    }
    return f;
}

TEST(LexerStream, ScansLikeTheBuffer)
{
    // Large enough that tokens straddle flex's buffer refills.
    std::string input;
    // Each chunk holds two line feeds, one inside the literal and one ending the line comment. The
    // tail adds a 16384-byte identifier and a user function, so the longest token also crosses the
    // stream reader.
    for (int i = 0; i < 5000; ++i)
        input += "x" + std::to_string(i) + " = \"s\n\" /* c */ 0x1F; // d\r\n";
    input += k16 + " $uf3";

    zlk_compile_s state_buffer, state_stream;
    zlk_lexer from_buffer(state_buffer, input);
    FILE *f = stream_with(input);
    ASSERT_NE(f, nullptr);
    zlk_lexer from_stream(state_stream, f, "in.zlk");
    for (;;) {
        Tok a = take(from_buffer);
        Tok b = take(from_stream);
        // Tokens and line numbers are compared in step, so the first divergence stops the test
        // where it happens.
        ASSERT_EQ(a, b);
        ASSERT_EQ(from_buffer.lineno(), from_stream.lineno());
        if (a.code == 0)
            break;
    }
    EXPECT_EQ(from_stream.lineno(), 10001);
    std::fclose(f);
}

TEST(LexerStream, UnterminatedStringScansAhead)
{
    // The literal is looked for to the end before '"' is taken alone.
    std::string input = "\"" + std::string(100000, ' ') + "x";
    FILE *f = stream_with(input);
    ASSERT_NE(f, nullptr);
    {
        zlk_compile_s state;
        zlk_lexer lexer(state, f, "in.zlk");
        // With 100000 spaces and no closing quote, '"' must still come out alone; the spaces are
        // then skipped and x follows.
        EXPECT_EQ(take(lexer), tok('"'));
        EXPECT_EQ(take(lexer), id("x"));
        EXPECT_EQ(take(lexer), tok(0));
    }
    std::fclose(f);
}

TEST(LexerStream, RunawayStringIsFatal)
{
    // Scanning ahead for the closing quote stops long before flex's sizes
    // could overflow.
    FILE *f = stream_with("\"" + std::string(3 << 20, ' '));
    // The stream holds a quote followed by 3 << 20 = 3145728 spaces and no closing quote.
    ASSERT_NE(f, nullptr);
    {
        zlk_compile_s state;
        zlk_lexer lexer(state, f, "in.zlk");
        EXPECT_EQ(fail_status(lexer), ZLK_EXIT_SCANNER);
    }
    std::fclose(f);
}

TEST(LexerStream, TokenTooLongIsFatal)
{
    // An identifier of 16385 bytes read through a stream, one more than the buffer case accepts.
    FILE *f = stream_with("a " + k16 + "b");
    ASSERT_NE(f, nullptr);
    {
        zlk_compile_s state;
        zlk_lexer lexer(state, f, "in.zlk");
        EXPECT_EQ(fail_status(lexer), ZLK_EXIT_SCANNER);
    }
    std::fclose(f);
}

TEST(LexerStream, ReadErrorIsReportedWithTheInputName)
{
    // A directory opens for reading but fails on read; /dev/null opened for
    // writing refuses reads.
    struct Case {
        std::string path;
        const char *mode;
        int error;
    };
    // Both cases open successfully but fail only when read, each with the errno the message is
    // expected to name.
    for (const Case &k : {Case{::testing::TempDir(), "r", EISDIR}, Case{"/dev/null", "w", EBADF}}) {
        SCOPED_TRACE(k.path);
        FILE *f = std::fopen(k.path.c_str(), k.mode);
        if (!f)
            continue;  // the platform refuses to open it at all
        try {
            zlk_compile_s state;
            zlk_lexer lexer(state, f, "in.zlk");
            YYSTYPE value{};
            while (lexer.next(value) != 0) {
            }
            ADD_FAILURE() << "no read error";
        } catch (const zlk_compile_error &e) {
            EXPECT_EQ(e.status, ZLK_EXIT_ERROR);
            // The message uses the name given to the lexer, not the path that was opened, followed
            // by strerror of the expected errno.
            EXPECT_EQ(std::string(e.what()), "Cannot read input file in.zlk: "s + std::strerror(k.error) + "\n");
        }
        std::fclose(f);
    }
}

}  // namespace
