// The three name tables of the parser: globals (whole file), locals and
// arguments of the current function, and its goto labels. Each name appears
// at most once per table, so an index by name finds the same entry as a walk
// of the list would.
#pragma once

#include "compile_state.h"
#include "insn.h"

enum zlk_var_type {
    VARTYPE_LOCAL = 0,
    VARTYPE_GLOBAL = 1,
    VARTYPE_GLOBAL_8U = 2,
    VARTYPE_GLOBAL_8S = 3,
    VARTYPE_ARRAY_8U = 4,
    VARTYPE_ARRAY_8S = 5,
    VARTYPE_ARRAY_16 = 6,
    VARTYPE_FUNC = 7,
};

struct nametab_entry_s {
    const char *name;
    int type;
    int index;     // frame index of a local (0, 1, ..) or an argument (-1, -2, ..)
    int num_args;  // functions
    zlk_insn_s *addr;
    nametab_entry_s *next;
    bool is_forward_decl;
};

// The scanner's current line, for messages.
int zlk_line(const zlk_compile_s &c);

nametab_entry_s *find_global_nametab_entry(const zlk_compile_s &c, const char *name);
nametab_entry_s *find_nametab_entry(const zlk_compile_s &c, const char *name);
nametab_entry_s *find_nametab_goto(const zlk_compile_s &c, const char *name);
nametab_entry_s *add_nametab_global(zlk_compile_s &c, const char *name, int type, zlk_insn_s *record);
nametab_entry_s *add_nametab_local(zlk_compile_s &c, const char *name, int index);
nametab_entry_s *add_nametab_goto(zlk_compile_s &c, const char *name);

// Empties the tables of the current function (at every function head).
void clear_function_scope(zlk_compile_s &c);
