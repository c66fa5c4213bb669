/* Grammar of the VM language. Semantic actions build the instruction tree
 * while parsing; the layout runs when the start symbol is reduced. */
%define api.pure full
%lex-param {void *scanner}
%parse-param {zlk_compile_s *c} {void *scanner}

%code requires {
#include "grammar_types.h"
}

%code provides {
int yylex(YYSTYPE *yylval_param, void *yyscanner);
}

%code {
#include "compile_state.h"
static void yyerror(zlk_compile_s *c, void *scanner, const char *message);
}

%union {
    int32_t number;
    char *string;
    zlk_insn_s *insn;
    func_call_args_desc_s *fc;
    loopcontext_s *loopctx;
    array_init_s ainit;
    void *vp;
}

%token <number> TOK_NUMBER 258
%token <number> TOK_USERFUNC 259
%token <string> TOK_ID 260
%token <string> TOK_STRINGLIT 261
%token TOK_IF 262 TOK_ELSE 263 TOK_DO 264 TOK_FOR 265 TOK_WHILE 266 TOK_BREAK 267
%token TOK_CONTINUE 268 TOK_GOTO 269 TOK_RETURN 270 TOK_FUNCTION 271 TOK_LOCAL 272
%token TOK_GLOBAL 273 TOK_GLOBAL_8U 274 TOK_GLOBAL_8S 275 TOK_ARRAY_8U 276 TOK_ARRAY_8S 277
%token TOK_ARRAY_16 278 TOK_EXTERN 279 TOK_MEMADDR 280 TOK_SECTION 281 TOK_TRAMPOLINE 282
%token TOK_LINE 283 TOK_VMIP 284 TOK_VMSP 285 TOK_VMSFP 286 TOK_PTR_8U 287 TOK_PTR_8S 288
%token TOK_PTR_16 289 TOK_PTR_F 290
%token TOK_LOR 291 TOK_LAND 292 TOK_NE 293 TOK_EQ 294 TOK_GE 295 TOK_LE 296 TOK_SHR 297 TOK_SHL 298
%token NEG 299
%token TOK_DEC 300 TOK_INC 301
%token TOK_ASSIGN_ADD 302 TOK_ASSIGN_SUB 303 TOK_ASSIGN_MUL 304 TOK_ASSIGN_DIV 305
%token TOK_ASSIGN_MOD 306 TOK_ASSIGN_SHL 307 TOK_ASSIGN_SHR 308 TOK_ASSIGN_AND 309
%token TOK_ASSIGN_OR 310 TOK_ASSIGN_XOR 311

%%

input
    : %empty
    ;

%%

static void yyerror(zlk_compile_s *c, void *scanner, const char *message)
{
    (void)c;
    (void)scanner;
    zlk_fail(ZLK_EXIT_ERROR, "Parser error: %s\n", message);
}
