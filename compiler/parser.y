/* Grammar of the VM language. The semantic actions build the instruction
 * tree while parsing (gen_*.cpp); the layout runs when the start symbol is
 * reduced. No error recovery: the first error ends the compile. */
%define api.pure full
%lex-param {void *scanner}
%parse-param {zlk_compile_s *c} {void *scanner}
%expect 1 /* the dangling else: shifting binds it to the nearest if */

%code requires {
#include "grammar_types.h"
}

%code provides {
int yylex(YYSTYPE *yylval_param, void *yyscanner);
}

%code {
#include "compile_state.h"
#include "gen.h"
#include "opcodes.h"

/* The parse stack starts with room for 200 entries and doubles up to 10000;
 * deeper nesting ends the compile with "memory exhausted". */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
/* Grown stacks come from the compile's arena: an error leaves the parser by
 * an exception, past the parser's own frees. */
#define YYMALLOC(size) c->arena.alloc(size)
#define YYFREE(ptr) ((void)(ptr))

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

%left TOK_LOR
%left TOK_LAND
%right '?' ':'
%left '|'
%left '^'
%left '&'
%left TOK_NE TOK_EQ
%left '<' '>' TOK_GE TOK_LE
%left TOK_SHR TOK_SHL
%left '+' '-'
%left '*' '/' '%'
%precedence NEG

%type <insn> program meta_statement global_data function_def function_body statement_list statement
%type <insn> core_statement maybe_core_statement ptr_index lvalue func_expression expression
%type <number> array_type global_type ptr_type number maybe_extern function_head
%type <number> function_args function_vars function_var_list combined_assign
%type <ainit> array_init_data array_init
%type <vp> global_var_init
%type <loopctx> loop_body
%type <fc> func_call_args

%%

input
    : program                                   { program_end(*c, $1); }
    ;

program
    : %empty                                    { program_begin(*c); $$ = NULL; }
    | program meta_statement                    { $$ = new_insn(*c, $1, $2); }
    | program global_data                       { $$ = new_insn(*c, $1, $2); }
    | program function_def                      { $$ = new_insn(*c, $1, $2); }
    ;

meta_statement
    : TOK_MEMADDR TOK_NUMBER                    { $$ = gen_memaddr(*c, $2); }
    | TOK_TRAMPOLINE TOK_NUMBER TOK_ID          { $$ = gen_trampoline(*c, $2, $3); }
    | TOK_SECTION TOK_NUMBER TOK_NUMBER TOK_ID  { $$ = gen_section(*c, $2, $3, $4); }
    ;

array_type
    : TOK_ARRAY_8U                              { $$ = VARTYPE_ARRAY_8U; }
    | TOK_ARRAY_8S                              { $$ = VARTYPE_ARRAY_8S; }
    | TOK_ARRAY_16                              { $$ = VARTYPE_ARRAY_16; }
    ;

global_type
    : TOK_GLOBAL                                { $$ = VARTYPE_GLOBAL; }
    | TOK_GLOBAL_8U                             { $$ = VARTYPE_GLOBAL_8U; }
    | TOK_GLOBAL_8S                             { $$ = VARTYPE_GLOBAL_8S; }
    ;

number
    : TOK_NUMBER                                { $$ = $1; }
    | '+' TOK_NUMBER                            { $$ = $2; }
    | '-' TOK_NUMBER                            { $$ = (int32_t)(0u - (uint32_t)$2); }
    ;

array_init_data
    : %empty                                    { $$.len = 0; $$.data = NULL; }
    | number                                    { array_init_s none = {0, NULL}; $$ = ainit_append(*c, none, $1); }
    | array_init_data ',' number                { $$ = ainit_append(*c, $1, $3); }
    ;

array_init
    : %empty                                    { $$.len = -1; $$.data = NULL; }
    | '=' '{' array_init_data '}'               { $$ = $3; }
    | '=' TOK_STRINGLIT                         { $$ = ainit_string(*c, $2); }
    ;

global_var_init
    : %empty                                    { $$ = NULL; }
    | '=' number                                { $$ = scalar_init(*c, $2); }
    ;

maybe_extern
    : %empty                                    { $$ = -1; }
    | TOK_EXTERN TOK_NUMBER                     { $$ = $2; }
    ;

global_data
    : maybe_extern global_type TOK_ID global_var_init ';'
        { $$ = gen_global_scalar(*c, $1, $2, $3, (const uint8_t *)$4); }
    | maybe_extern array_type TOK_ID '[' TOK_NUMBER ']' array_init ';'
        { $$ = gen_global_array(*c, $1, $2, $3, (int64_t)(uint32_t)$5, $7); }
    | maybe_extern array_type TOK_ID '[' ']' array_init ';'
        { $$ = gen_global_array(*c, $1, $2, $3, -1, $6); }
    ;

function_head
    : maybe_extern TOK_FUNCTION                 { gen_function_head(*c); $$ = $1; }
    ;

function_def
    : function_head TOK_ID '(' function_args ')' ';'
        { gen_function_decl(*c, $1, $2, $4); $$ = NULL; }
    | function_head TOK_ID '(' function_args ')' '{' function_vars function_body '}'
        { $$ = gen_function_def(*c, $1, $2, $4, $7, $8); }
    ;

function_args
    : %empty                                    { $$ = 0; }
    | TOK_ID                                    { $$ = gen_argument(*c, $1, 0); }
    | function_args ',' TOK_ID                  { $$ = gen_argument(*c, $3, $1); }
    ;

function_vars
    : %empty                                    { $$ = 0; }
    | function_var_list ';'                     { $$ = $1; }
    ;

function_var_list
    : TOK_LOCAL TOK_ID                          { $$ = gen_local(*c, $2, 0); }
    | function_var_list ',' TOK_ID              { $$ = gen_local(*c, $3, $1); }
    | function_var_list ';' TOK_LOCAL TOK_ID    { $$ = gen_local(*c, $4, $1); }
    ;

function_body
    : %empty                                    { $$ = NULL; }
    | function_body statement                   { $$ = new_insn(*c, $1, $2); }
    ;

statement_list
    : %empty                                    { $$ = NULL; }
    | statement_list statement                  { $$ = new_insn(*c, $1, $2); }
    ;

statement
    : TOK_ID ':' statement                      { $$ = gen_labelled(*c, $1, $3); }
    | TOK_GOTO TOK_ID ';'                       { $$ = gen_goto(*c, $2); }
    | core_statement ';'                        { $$ = $1; }
    | '{' statement_list '}'                    { $$ = $2; }
    | TOK_IF '(' expression ')' statement       { $$ = gen_if(*c, $3, $5, NULL, false); }
    | TOK_IF '(' expression ')' statement TOK_ELSE statement
                                                { $$ = gen_if(*c, $3, $5, $7, true); }
    | TOK_DO loop_body TOK_WHILE '(' expression ')' ';'
                                                { $$ = gen_do_while(*c, $2, $5); }
    | TOK_WHILE '(' expression ')' loop_body    { $$ = gen_while(*c, $3, $5); }
    | TOK_FOR '(' maybe_core_statement ';' expression ';' maybe_core_statement ')' loop_body
                                                { $$ = gen_for(*c, $3, $5, $7, $9); }
    | TOK_FOR '(' maybe_core_statement ';' ';' maybe_core_statement ')' loop_body
                                                { $$ = gen_for(*c, $3, NULL, $6, $8); }
    | TOK_BREAK ';'                             { $$ = gen_break(*c); }
    | TOK_CONTINUE ';'                          { $$ = gen_continue(*c); }
    | TOK_RETURN expression ';'                 { $$ = gen_return(*c, $2); }
    | TOK_RETURN ';'                            { $$ = gen_return(*c, NULL); }
    ;

loop_body
    : { loop_open(*c); } statement
                                                { $$ = loop_close(*c, $2); }
    ;

combined_assign
    : TOK_ASSIGN_ADD                            { $$ = OP_ADD; }
    | TOK_ASSIGN_SUB                            { $$ = OP_SUB; }
    | TOK_ASSIGN_MUL                            { $$ = OP_MUL; }
    | TOK_ASSIGN_DIV                            { $$ = OP_DIV; }
    | TOK_ASSIGN_MOD                            { $$ = OP_MOD; }
    | TOK_ASSIGN_SHL                            { $$ = OP_SHL; }
    | TOK_ASSIGN_SHR                            { $$ = OP_SHR; }
    | TOK_ASSIGN_AND                            { $$ = OP_ANDB; }
    | TOK_ASSIGN_OR                             { $$ = OP_ORB; }
    | TOK_ASSIGN_XOR                            { $$ = OP_XORB; }
    ;

core_statement
    : func_expression                           { $$ = new_insn_op(*c, OP_POP, $1, NULL); }
    | TOK_INC lvalue                            { $$ = generate_pre_post_inc_dec(*c, $2, true, true, false); }
    | TOK_DEC lvalue                            { $$ = generate_pre_post_inc_dec(*c, $2, true, false, false); }
    | lvalue TOK_INC                            { $$ = generate_pre_post_inc_dec(*c, $1, false, true, false); }
    | lvalue TOK_DEC                            { $$ = generate_pre_post_inc_dec(*c, $1, false, false, false); }
    | lvalue combined_assign expression
        { $$ = generate_combined_assign(*c, $1, new_insn_op(*c, (uint8_t)$2, $3, NULL), false, false); }
    | lvalue '=' expression                     { $$ = gen_assign(*c, $1, $3); }
    ;

maybe_core_statement
    : %empty                                    { $$ = NULL; }
    | core_statement                            { $$ = $1; }
    ;

ptr_type
    : TOK_PTR_8U                                { $$ = TOK_PTR_8U; }
    | TOK_PTR_8S                                { $$ = TOK_PTR_8S; }
    | TOK_PTR_16                                { $$ = TOK_PTR_16; }
    ;

ptr_index
    : %empty                                    { $$ = NULL; }
    | ',' expression                            { $$ = $2; }
    ;

lvalue
    : TOK_ID                                    { $$ = gen_lvalue_name(*c, $1); }
    | TOK_ID '[' expression ']'                 { $$ = gen_lvalue_array(*c, $1, $3); }
    | ptr_type '[' expression ptr_index ']'     { $$ = gen_lvalue_ptr(*c, $1, $3, $4); }
    ;

func_expression
    : TOK_ID '(' func_call_args ')'             { $$ = gen_call(*c, $1, $3); }
    | TOK_USERFUNC '(' func_call_args ')'       { $$ = gen_user_call(*c, $1, $3); }
    | TOK_PTR_F '[' expression ']' '(' func_call_args ')'
                                                { $$ = gen_pointer_call(*c, $3, $6); }
    ;

expression
    : func_expression                           { $$ = $1; }
    | '(' expression ')'                        { $$ = $2; }
    | TOK_NUMBER                                { $$ = gen_number(*c, $1); }
    | TOK_STRINGLIT                             { $$ = gen_string(*c, $1); }
    | TOK_LINE                                  { $$ = gen_number(*c, zlk_line(*c)); }
    | TOK_VMIP                                  { $$ = gen_vmip(*c); }
    | TOK_VMSP                                  { $$ = new_insn_op(*c, OP_SP, NULL, NULL); }
    | TOK_VMSFP                                 { $$ = new_insn_op(*c, OP_SFP, NULL, NULL); }
    | lvalue                                    { $$ = lvalue_to_load($1); }
    | '&' TOK_ID                                { $$ = gen_address_of(*c, $2); }
    | '+' expression %prec NEG                  { $$ = $2; }
    | expression '+' expression                 { $$ = gen_binary(*c, OP_ADD, $1, $3); }
    | expression '-' expression                 { $$ = gen_binary(*c, OP_SUB, $1, $3); }
    | expression '*' expression                 { $$ = gen_binary(*c, OP_MUL, $1, $3); }
    | expression '/' expression                 { $$ = gen_binary(*c, OP_DIV, $1, $3); }
    | expression '%' expression                 { $$ = gen_binary(*c, OP_MOD, $1, $3); }
    | expression TOK_SHL expression             { $$ = gen_binary(*c, OP_SHL, $1, $3); }
    | expression TOK_SHR expression             { $$ = gen_binary(*c, OP_SHR, $1, $3); }
    | expression '&' expression                 { $$ = gen_binary(*c, OP_ANDB, $1, $3); }
    | expression '|' expression                 { $$ = gen_binary(*c, OP_ORB, $1, $3); }
    | expression '^' expression                 { $$ = gen_binary(*c, OP_XORB, $1, $3); }
    | expression TOK_LAND expression            { $$ = gen_binary(*c, OP_ANDL, $1, $3); }
    | expression TOK_LOR expression             { $$ = gen_binary(*c, OP_ORL, $1, $3); }
    | '~' expression %prec NEG                  { $$ = gen_unary(*c, OP_NOTB, $2); }
    | '-' expression %prec NEG                  { $$ = gen_unary(*c, OP_INV, $2); }
    | '!' expression %prec NEG                  { $$ = gen_unary(*c, OP_NOTL, $2); }
    | expression '<' expression                 { $$ = gen_binary(*c, OP_CL, $1, $3); }
    | expression TOK_LE expression              { $$ = gen_binary(*c, OP_CLE, $1, $3); }
    | expression TOK_EQ expression              { $$ = gen_binary(*c, OP_CE, $1, $3); }
    | expression TOK_NE expression              { $$ = gen_binary(*c, OP_CNE, $1, $3); }
    | expression TOK_GE expression              { $$ = gen_binary(*c, OP_CGE, $1, $3); }
    | expression '>' expression                 { $$ = gen_binary(*c, OP_CG, $1, $3); }
    | TOK_INC lvalue                            { $$ = generate_pre_post_inc_dec(*c, $2, true, true, true); }
    | TOK_DEC lvalue                            { $$ = generate_pre_post_inc_dec(*c, $2, true, false, true); }
    | lvalue TOK_INC                            { $$ = generate_pre_post_inc_dec(*c, $1, false, true, true); }
    | lvalue TOK_DEC                            { $$ = generate_pre_post_inc_dec(*c, $1, false, false, true); }
    | expression '?' expression ':' expression  { $$ = gen_conditional(*c, $1, $3, $5); }
    ;

func_call_args
    : %empty                                    { $$ = call_args(*c, NULL, NULL); }
    | expression                                { $$ = call_args(*c, NULL, $1); }
    | func_call_args ',' expression             { $$ = call_args(*c, $1, $3); }
    ;

%%

static void yyerror(zlk_compile_s *c, void *scanner, const char *message)
{
    (void)scanner;
    zlk_fail(ZLK_EXIT_ERROR, "Parser error in line %d: %s\n", zlk_line(*c), message);
}
