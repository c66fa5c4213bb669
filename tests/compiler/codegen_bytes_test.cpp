// Small programs and the exact image each compiles to. The expected bytes are
// worked out by hand from the code shapes of the language and the layout's
// narrowing; the comments give the instructions.
#include "CompileHelpers.h"

#include <gtest/gtest.h>

namespace zelkor::test {
namespace {

struct BytesCase {
    const char *name;
    const char *source;
    const char *bin;          // hex
    const char *sym = nullptr;  // exact .sym text (LF), when it matters
};

void PrintTo(const BytesCase &c, std::ostream *os) { *os << c.name; }

class CodegenBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(CodegenBytes, Image)
{
    const BytesCase &k = GetParam();
    Compiled prog = compileText(k.source);
    EXPECT_EQ(toHex(prog.bin), toHex(hexBytes(k.bin))) << k.source;
    if (k.sym) {
        EXPECT_EQ(prog.sym, k.sym);
    }
}

const BytesCase kCases[] = {
    {"empty function gets ret", "function f() {}", "9C", "0000 f (code)\n0001 _end (other)\n"},
    {"return needs no second ret", "function f() { return 1; }", "91 9B", "0000 f (other)\n0002 _end (other)\n"},
    // pushz_2; push8u 5; poplv_0; push8s -5; poplv_1; ret
    {"locals and narrowed constants", "function f() { local a, b; a = 5; b = -5; }", "F1 98 05 40 99 FB 41 9C"},
    {"nine locals", "function f() { local a, b, c, d, e, g, h, i, j; }", "F7 F0 9C"},
    {"two local groups", "function f() { local a; local b; b = a; }", "F1 00 41 9C"},
    // a slot 63, b 62, c 61: a, b, c, mul, add
    {"multiplication binds tighter", "function f(a, b, c) { return a + b * c; }", "3F 3E 3D 82 80 9B"},
    {"unary minus binds tightest", "function f(a, b) { return -a * b; }", "3F 8D 3E 82 9B"},
    {"not before equality", "function f(a, b) { return !a == b; }", "3F 8E 3E AA 9B"},
    {"logical and evaluates both", "function f(a, b) { return a && b; }", "3F 3E 8A 9B"},
    // a, [b, rjnif8 +5, c, rjmp8 +3, d], orl
    {"conditional binds tighter than ||", "function f(a, b, c, d) { return a || b ? c : d; }",
     "3F 3E A6 05 3D A0 03 3C 8B 9B"},
    // a, rjnif8 +5, b, rjmp8 +9, [c, rjnif8 +5, d, rjmp8 +3, e], retw
    {"conditional is right-associative", "function f(a, b, c, d, e) { return a ? b : c ? d : e; }",
     "3F A6 05 3E A0 09 3D A6 05 3C A0 03 3B 9B"},
    // a, rjnif8 +11 (past everything), b, rjnif8 +6 (else), 1 retw, rjmp8 +4, 2 retw, 3 retw
    {"else binds to the nearest if",
     "function f(a, b) { if (a) if (b) return 1; else return 2; return 3; }",
     "3F A6 0B 3E A6 06 91 9B A0 04 92 9B 93 9B"},
    {"if with empty body", "function f(x) { if (x) {} }", "3F A6 02 9C"},
    {"for (;;) {} is one rjmp8 0", "function f() { for (;;) {} }", "A0 00 9C"},
    // CONTINUE: c, rjnif8 +6, rjmp8 -3 (continue), rjmp8 -5 (loop), END: ret
    {"while: continue goes to the condition", "function f(c) { while (c) { continue; } }",
     "3F A6 06 A0 FD A0 FB 9C"},
    // TOP: rjmp8 +2 (continue), CONTINUE: c, rjif8 -3
    {"do: continue goes to the condition", "function f(c) { do { continue; } while (c); }", "A0 02 3F A4 FD 9C"},
    // pushz_1, i = 0, COND: i < 3, rjnif8 +10, rjmp8 +2 (continue), CONTINUE: i++, rjmp8 -11, BREAK: ret
    {"for: continue goes to the step", "function f() { local i; for (i = 0; i < 3; i++) { continue; } }",
     "F0 90 40 00 93 A8 A6 0A A0 02 00 91 80 40 A0 F5 9C"},
    {"for: break leaves the loop", "function f() { for (;;) break; }", "A0 04 A0 FE 9C"},
    {"goto forward", "function f() { goto L; L: return 1; }", "A0 02 91 9B"},
    {"goto backward", "function f() { L: goto L; }", "A0 00 9C"},
    // args pushed last first: 2, 1; rcall8 +4; popm_2; retw. g follows at 6.
    {"argument order and cleanup", "function g(a, b); function f() { return g(1, 2); } function g(a, b) { return a - b; }",
     "92 91 A2 04 F9 9B 3F 3E 81 9B", "0000 f (other)\n0006 g (other)\n000A _end (other)\n"},
    // 10 .. 4 as push8u, 3 2 1 as pushi; rcall8 -19; popm_8; popm_2; pop; ret
    {"ten arguments: popm_8, popm_2",
     "function h(a, b, c, d, e, f, g, i, j, k) { return 0; } function m() { h(1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }",
     "90 9B 98 0A 98 09 98 08 98 07 98 06 98 05 98 04 93 92 91 A2 ED FF F9 9D 9C"},
    {"call without arguments as a statement", "function g(); function f() { g(); } function g() {}",
     "A2 04 9D 9C 9C"},
    // pushz_1; push16s DATA (never narrowed); rjmp8 +5; "ab" 0; poplv_0; ret
    {"string literal inline", "function f() { local s; s = \"ab\"; }", "F0 9A 00 06 A0 05 61 62 00 40 9C"},
    {"string literal keeps escapes", "function f() { return \"a\\\"\"; }", "9A 00 05 A0 06 61 5C 22 00 9B"},
    {"folding", "function f() { local y; y = -5; y = !0; y = ~0; y = - -5; y = -y; y = !7; }",
     "F0 99 FB 40 91 40 97 40 98 05 40 00 8D 40 90 40 9C"},
    {"folding keeps 16 bits", "function f() { return -0x8000; }", "9A 80 00 9B"},
    // &a = sfp - (-4), &x = sfp - 2
    {"address of argument and local", "function f(a) { local x; return &a + &x; }", "F0 AF 94 81 AF 92 81 80 9B"},
    {"address of a global never narrows", "global8u g; function f() { return &g; }", "00 9A 00 00 9B"},
    // g at 0, a at 2, f at 4; see the combined-assignment shapes
    {"combined assignments and increments",
     "global g; array8u a[2]; function f(i, e) { local x, y; x += e; g -= e; a[i] <<= e; y = x++; y = a[i]--; "
     "y = --a[i]; }",
     "00 00 00 00 F1 00 3E 80 40 E0 00 3E 81 E8 00 3F C5 C3 02 3E 85 C6 CB 02 00 C5 91 80 40 41 3F C5 C3 02 CD "
     "91 81 C6 CB 02 41 3F C5 C3 02 91 81 CD C6 CB 02 41 9C"},
    {"pre-increment as a value", "function f() { local x, y; y = ++x; }", "F1 00 91 80 C5 40 41 9C"},
    {"increments as statements", "function f() { local x; x++; ++x; x--; }", "F0 00 91 80 40 00 91 80 40 00 91 81 40 9C"},
    {"every combined operator",
     "function f(e) { local x; x *= e; x /= e; x %= e; x >>= e; x &= e; x |= e; x ^= e; }",
     "F0 00 3F 82 40 00 3F 83 40 00 3F 84 40 00 3F 86 40 00 3F 87 40 00 3F 88 40 00 3F 89 40 9C"},
    {"array16 element", "array16 t[2]; function f(i) { t[i] += 1; }", "00 00 00 00 3F C5 E3 00 91 80 C6 EB 00 9C"},
    {"array8s load", "array8s t[1]; function f() { return t[0]; }", "00 90 D3 00 9B"},
    {"array above 255 keeps ap16", "$extern 0x100 array8u t[1]; function f() { return t[0]; }",
     "90 C4 01 00 9B"},
    {"8-bit globals", "global8u u; global8s s; function f() { u = s; }", "00 00 D0 01 C8 00 9C"},
    // value 7, then p, 3, pushi_p1, shl, add, st16s_ap
    {"$ptr16 with a word index", "function f(p) { $ptr16[p, 3] = 7; }", "98 07 3F 93 91 85 80 EA 9C"},
    {"$ptr8u without index", "function f(p) { $ptr8u[p] = 1; }", "91 3F CA 9C"},
    {"$ptr8s load with byte index", "function f(p) { return $ptr8s[p, 2]; }", "3F 92 80 D2 9B"},
    {"$ptr16 load", "function f(p) { return $ptr16[p]; }", "3F E2 9B"},
    {"registers and line", "function f() { local x; x = $vmip; x = $vmsp;\nx = $vmsfp; x = $line; }",
     "F0 9A 00 01 40 AE 40 AF 40 92 40 9C"},
    {"user function", "function f() { $uf3(1, 2); }", "92 91 92 B3 9D 9C"},
    {"user function 8 as a value", "function f() { return $uf8(); }", "90 B8 9B"},
    // g: a retw; f: 5, push16s &g, call, popm_1, retw
    {"function pointer call", "function g(a) { return a; } function f() { return $ptrf[&g](5); }",
     "3F 9B 98 05 9A 00 00 9E F8 9B"},
    {"global initialisers",
     "global x = 0x1234; global8u y = 0x1234; global8s z = -1; array16 t[3] = {1, -2}; array16 u[] = {1000, 2000};",
     "12 34 34 FF 00 01 FF FE 00 00 03 E8 07 D0"},
    {"string initialisers", "array8u s[] = \"hi\"; array8u s2[2] = \"hi\"; array8u s5[5] = \"hi\";",
     "68 69 00 68 69 68 69 00 00 00"},
    {"empty initialiser list", "array8u e[] = {}; global8u after = 1;", "01",
     "0000 e (other)\n0000 after (data)\n0001 _end (other)\n"},
    {"extern data is not placed", "$extern 0x4000 global io; function f() { io = 1; }", "91 E9 40 00 9C",
     "0000 f (code)\n0005 _end (other)\n"},
    {"extern function is called at its address", "$extern 0x0010 function rom(a); function f() { return rom(1); }",
     "91 A2 0F F8 9B"},
    {"memaddr places what follows", "$memaddr 0x4 function f() {}", "00 00 00 00 9C",
     "0004 _memaddr_0004 (address)\n0004 f (code)\n0005 _end (other)\n"},
    {"trampoline", "function f() {} $trampoline 0x10 f global8u after = 7;",
     "9C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 A0 F0 07",
     "0000 f (code)\n0010 _trampoline_f (code)\n0012 after (data)\n0013 _end (other)\n"},
    {"section at 0 is other", "$section 0 0xFF LOW global8u v = 1;", "01",
     "0000 _section_LOW (other)\n0000 v (data)\n0001 _end (other)\n"},
};

INSTANTIATE_TEST_SUITE_P(Programs, CodegenBytes, ::testing::ValuesIn(kCases));

TEST(CodegenHeader, SectionsAndSymbols)
{
    Compiled prog = compileText("$section 0x10 0x1F LOW global8u a = 1; $section 0x20 0x2F HIGH global b = 2;");
    EXPECT_EQ(prog.hdr,
              "#define ZELKOR_SYM__end 0x0022\n"
              "#define ZELKOR_SYM_b 0x0020\n"
              "#define ZELKOR_SYM__section_HIGH 0x0020\n"
              "#define ZELKOR_SYM_a 0x0010\n"
              "#define ZELKOR_SYM__section_LOW 0x0010\n"
              "#define ZELKOR_SECT_HIGH_BEGIN 0x0020\n"
              "#define ZELKOR_SECT_HIGH_END 0x002f\n"
              "#define ZELKOR_SECT_HIGH_DATA 0,2\n"
              "#define ZELKOR_SECT_LOW_BEGIN 0x0010\n"
              "#define ZELKOR_SECT_LOW_END 0x001f\n"
              "#define ZELKOR_SECT_LOW_DATA 1\n");
}

}  // namespace
}  // namespace zelkor::test
