// Every compiler message, letter for letter, with its line and exit status.
#include "CompileHelpers.h"
#include "gen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zelkor::test {
namespace {

// Each case pairs a source with the exact text the thrown error must carry, including every
// newline. The status defaults to 1, and the over-long token entry is the one case that expects 2.
struct ErrorCase {
    const char *name;
    std::string source;
    std::string message;
    int status = 1;
};

// Gives gtest the case name to print for a parameter, so failure reports name the case instead of
// dumping the struct's bytes.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class CompileErrors : public ::testing::TestWithParam<ErrorCase> {};

// compileText must throw zlk_compile_error for every entry. Reaching FAIL means the source
// compiled. An exception of any other type is not caught here, and gtest reports it as an uncaught
// exception. what() is compared whole, so an extra or missing trailing newline counts as a
// mismatch.
TEST_P(CompileErrors, Message)
{
    const ErrorCase &k = GetParam();
    try {
        compileText(k.source);
        // FAIL returns from the test body, so the catch comparisons below run only when the
        // compiler actually threw.
        FAIL() << "compiled without error";
    } catch (const zlk_compile_error &e) {
        EXPECT_EQ(std::string(e.what()), k.message);
        EXPECT_EQ(e.status, k.status);
    }
}

// Wraps the literal 1 in depth pairs of parentheses. For example, nested(2) gives "function f() {
// return ((1)); }". The table uses depth 10000 to reach the parser's "memory exhausted" message.
std::string nested(int depth)
{
    return "function f() { return " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; }";
}

// The message shape depends on where the compiler stops. Parser failures read "Parser error in
// line N", and declaration checks start with "Error in line N:". Lookups during code generation
// put the line at the end. Whole-program checks such as a forward declaration with no
// implementation, or a double write, carry no line. The expected strings copy the compiler's
// wording letter for letter.
const ErrorCase kErrors[] = {
    {"syntax error", "function f() {\n  local x; x = ;\n}", "Parser error in line 2: syntax error\n"},
    {"syntax error at the end of the input", "function f() {\n", "Parser error in line 2: syntax error\n"},
    {"chained assignment", "function f() { local x, y; x = y = 1; }", "Parser error in line 1: syntax error\n"},
    {"bare expression statement", "function f() { local x; x; }", "Parser error in line 1: syntax error\n"},
    {"empty statement", "function f() { ; }", "Parser error in line 1: syntax error\n"},
    {"semicolon after $memaddr", "$memaddr 0x10;", "Parser error in line 1: syntax error\n"},
    {"local after a statement", "function f() { local a; a = 1; local b; }", "Parser error in line 1: syntax error\n"},
    {"global inside a function", "function f() { global g; }", "Parser error in line 1: syntax error\n"},
    {"trailing comma in initialiser", "array8u a[] = {1, 2,};", "Parser error in line 1: syntax error\n"},
    {"unknown byte", "function f() {}\n\xE9\nfunction g() {}", "Parser error in line 2: syntax error\n"},
    {"$uf9 is no user function", "function f() { $uf9(); }", "Parser error in line 1: syntax error\n"},
    {"nesting beyond the parse stack", nested(10000), "Parser error in line 1: memory exhausted\n"},
    {"global declared twice", "global a;\nglobal8u a;", "Error in line 2: Re-declaration of identifier `a'\n"},
    {"local named like an earlier global", "global a; function f() { local a; }",
     "Error in line 1: Re-declaration of identifier `a'\n"},
    {"argument repeated", "function f(a, a) {}", "Error in line 1: Re-declaration of identifier `a'\n"},
    {"function defined twice", "function f() {}\nfunction f() {}", "Error in line 2: Re-declaration of identifier `f'\n"},
    {"label defined twice", "function f() { L: return; L: return; }",
     "Error in line 1: Re-declaration of goto label `L'\n"},
    {"extern with initializer", "$extern 0x10 global io = 1;",
     "Error in line 1: Extern declaration of `io' with initializer!\n"},
    {"empty array", "\narray8u e[];", "Error in line 2: empty array 'e'\n"},
    {"extern with implementation", "$extern 0x10 function f() {}",
     "Error in line 1: Extern declaration of `f' with implementation!\n"},
    {"argument count differs from the declaration", "function f(a);\nfunction f(a, b) {\n}",
     "Error in line 3: Declaration and implementation of `f'\nhave a different number of arguments!\n"},
    {"goto without label", "function f() {\n  goto nowhere;\n}",
     "Error in line 3: Goto label `nowhere' used but not declared!\n"},
    {"forward declaration never implemented", "function f();\nfunction g() {}",
     "Got forward declaration but no implementation for function `f'!\n"},
    {"trampoline to an unknown function", "global g;\n$trampoline 0x10 g", "Unkown function `g' in line 2!\n"},
    {"call of an unknown function", "function f() { g(); }", "Unkown function `g' in line 1!\n"},
    {"recursion without declaration", "function f() { return f(); }", "Unkown function `f' in line 1!\n"},
    {"break outside a loop", "function f() {\n  break;\n}", "Fond break outside loop in line 2!\n"},
    {"continue outside a loop", "function f() { continue; }", "Fond continue outside loop in line 1!\n"},
    {"unknown identifier", "function f() { x = 1; }", "Unkown identifier `x' in line 1!\n"},
    {"line of the token after the name", "function f() {\n  x\n  = 1;\n}", "Unkown identifier `x' in line 3!\n"},
    {"array used as a variable", "array8u a[2]; function f() { a = 1; }",
     "Identifier `a' used incorrectly in line 1!\n"},
    {"function used as a variable", "function g() {} function f() { return g; }",
     "Identifier `g' used incorrectly in line 1!\n"},
    {"scalar used as an array", "global g; function f() { g[0] = 1; }",
     "Identifier `g' used incorrectly in line 1!\n"},
    {"brackets after a local", "function f(x) { x[0] = 1; }", "Unkown global identifier `x' in line 1!\n"},
    {"address of an unknown name", "function f() { return &nope; }", "Unkown global identifier `nope' in line 1!\n"},
    {"wrong argument count in a call", "function g(a) {}\nfunction f() { g(); }",
     "Call of function `g' with incorrect number of arguments in line 2!\n"},
    {"too many locals",
     "function f() { local a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, c0, c1, "
     "c2, c3, c4, c5, c6, c7, c8, c9, d0, d1, d2; }",
     "Error in line 1: Too many locals: `d2' (at most 32)\n"},
    {"double write", "$memaddr 0 global8u a = 1; $memaddr 0 global8u b = 2;", "Double-write on memory cell 0x0000!\n"},
    {"token longer than 16384 bytes", "global " + std::string(16385, 'x') + ";",
     "token too long, exceeds 16384 bytes\n", 2},
};

// Each entry of kErrors becomes one Message instance under the Sources prefix, named in output
// through PrintTo.
INSTANTIATE_TEST_SUITE_P(Sources, CompileErrors, ::testing::ValuesIn(kErrors));

// Covers two cases that the table cannot hold. Data outside every declared section is rejected: w
// is placed at 0, while the only section spans 0x100 to 0x1FF. Exactly 32 arguments plus 32 locals
// compile, which is one local under the count that the "too many locals" entry exceeds.
TEST(CompileErrors, UncoveredDataAndThirtyTwoLocalsAreFine)
{
    try {
        compileText("global8u w = 2; $section 0x100 0x1FF S global8u v = 1;");
        FAIL();
    } catch (const zlk_compile_error &e) {
        EXPECT_EQ(std::string(e.what()), "Data at 0x0000 is not covered by any section!\n");
    }
    // Builds "function f(a0, ..., a31) { local l0, ..., l31; l31 = a31; }", so the assignment uses
    // both the highest-numbered local and the highest-numbered argument.
    std::string locals = "function f(";
    for (int i = 0; i < 32; ++i)
        locals += (i ? ", a" : "a") + std::to_string(i);
    locals += ") { local l0";
    for (int i = 1; i < 32; ++i)
        locals += ", l" + std::to_string(i);
    locals += "; l31 = a31; }";
    EXPECT_NO_THROW(compileText(locals));
}

// Names reach messages as stored; a control byte in one (only the library's
// callers can make such a name) shows as \xNN instead of garbling the line.
TEST(CompileErrors, ControlBytesInNamesShowAsEscapes)
{
    // The name holds 0x01, 0x1F and 0x7F between printable characters. In shown, each control byte
    // becomes \xNN with uppercase hex digits, while the printable '~' stays as it is.
    static const char name[] = "a\x01\x1f\x7f~";
    const std::string shown = "a\\x01\\x1F\\x7F~";
    struct Case {
        const char *what;
        void (*raise)(zlk_compile_s &);
        std::string message;
    };
    const Case cases[] = {
        {"re-declaration",
         [](zlk_compile_s &c) {
             // The first declaration succeeds and the second, with the same name, raises the
             // re-declaration error.
             gen_global_scalar(c, -1, VARTYPE_GLOBAL, name, nullptr);
             gen_global_scalar(c, -1, VARTYPE_GLOBAL, name, nullptr);
         },
         "Error in line 0: Re-declaration of identifier `" + shown + "'\n"},
        {"label",
         [](zlk_compile_s &c) {
             add_nametab_goto(c, name);
             add_nametab_goto(c, name);
         },
         "Error in line 0: Re-declaration of goto label `" + shown + "'\n"},
        {"empty array", [](zlk_compile_s &c) { gen_global_array(c, -1, VARTYPE_ARRAY_8U, name, -1, {-1, nullptr}); },
         "Error in line 0: empty array '" + shown + "'\n"},
        {"call", [](zlk_compile_s &c) { gen_call(c, name, call_args(c, nullptr, nullptr)); },
         "Unkown function `" + shown + "' in line 0!\n"},
        {"variable", [](zlk_compile_s &c) { gen_lvalue_name(c, name); },
         "Unkown identifier `" + shown + "' in line 0!\n"},
        {"address", [](zlk_compile_s &c) { gen_address_of(c, name); },
         "Unkown global identifier `" + shown + "' in line 0!\n"},
        {"forward declaration",
         [](zlk_compile_s &c) {
             // The missing-implementation check fires from program_end, so the forward declaration
             // has to sit between program_begin and program_end.
             program_begin(c);
             gen_function_decl(c, -1, name, 0);
             program_end(c, nullptr);
         },
         "Got forward declaration but no implementation for function `" + shown + "'!\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a fresh compile state, so names declared by one case cannot trigger a
        // re-declaration error in the next one.
        auto c = std::make_unique<zlk_compile_s>();
        try {
            k.raise(*c);
            ADD_FAILURE() << "no error";
        } catch (const zlk_compile_error &e) {
            EXPECT_EQ(std::string(e.what()), k.message);
            // Every case here expects ZLK_EXIT_ERROR, unlike the token-length entry in the table.
            EXPECT_EQ(e.status, ZLK_EXIT_ERROR);
        }
    }
}

}  // namespace
}  // namespace zelkor::test
