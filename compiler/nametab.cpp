/*
 * Keeps the parser's three name tables, each as a list of arena entries plus a hash index by name,
 * and reports redeclarations and frame overflows through zlk_fail. push_entry both prepends an
 * entry and indexes it, so the two views stay in step. clear_function_scope empties the local and
 * goto tables together, while the globals persist.
 */
#include "nametab.h"

#include "lexer_api.h"

namespace {

using Index = std::unordered_map<std::string_view, nametab_entry_s *>;

nametab_entry_s *find_in(const Index &index, const char *name)
{
    // The index keys are views of the entry names. Each name string must therefore stay alive and
    // unchanged for as long as its entry is indexed.
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

nametab_entry_s *push_entry(zlk_compile_s &c, nametab_entry_s *&table, Index &index, const char *name,
                            int type)
{
    nametab_entry_s *e = c.arena.make<nametab_entry_s>();
    e->name = name;
    e->type = type;
    e->next = table;
    table = e;
    index[name] = e;
    return e;
}

[[noreturn]] void redeclared(const zlk_compile_s &c, const char *name)
{
    zlk_fail(ZLK_EXIT_ERROR, "Error in line %d: Re-declaration of identifier `%s'\n", zlk_line(c), name);
}

}  // namespace

int zlk_line(const zlk_compile_s &c)
{
    return c.scanner ? zlk_scanner_lineno(c.scanner) : 0;
}

nametab_entry_s *find_global_nametab_entry(const zlk_compile_s &c, const char *name)
{
    return find_in(c.global_index, name);
}

nametab_entry_s *find_nametab_entry(const zlk_compile_s &c, const char *name)
{
    nametab_entry_s *e = find_in(c.local_index, name);
    return e ? e : find_in(c.global_index, name);
}

nametab_entry_s *find_nametab_goto(const zlk_compile_s &c, const char *name)
{
    return find_in(c.goto_index, name);
}

nametab_entry_s *add_nametab_global(zlk_compile_s &c, const char *name, int type, zlk_insn_s *record)
{
    if (find_global_nametab_entry(c, name))
        redeclared(c, name);
    nametab_entry_s *e = push_entry(c, c.global_ids, c.global_index, name, type);
    e->addr = record;
    return e;
}

nametab_entry_s *add_nametab_local(zlk_compile_s &c, const char *name, int index)
{
    // This lookup also searches the globals, so a local or argument that has a global's name is
    // refused rather than shadowing it.
    if (find_nametab_entry(c, name))
        redeclared(c, name);
    // Frame slots reach 32 locals and 32 arguments; more would alias.
    if (index >= 32 || index < -32)
        zlk_fail(ZLK_EXIT_ERROR, "Error in line %d: Too many %s: `%s' (at most 32)\n", zlk_line(c),
                 index < 0 ? "arguments" : "locals", name);
    nametab_entry_s *e = push_entry(c, c.local_ids, c.local_index, name, VARTYPE_LOCAL);
    e->index = index;
    return e;
}

nametab_entry_s *add_nametab_goto(zlk_compile_s &c, const char *name)
{
    if (find_nametab_goto(c, name))
        zlk_fail(ZLK_EXIT_ERROR, "Error in line %d: Re-declaration of goto label `%s'\n", zlk_line(c), name);
    nametab_entry_s *e = push_entry(c, c.goto_ids, c.goto_index, name, VARTYPE_LOCAL);
    // The label's position is an empty record. Gotos jump to it, and gen_labelled places it before
    // the labelled statement.
    e->addr = new_insn(c, nullptr, nullptr);
    return e;
}

void clear_function_scope(zlk_compile_s &c)
{
    c.local_ids = nullptr;
    c.goto_ids = nullptr;
    c.local_index.clear();
    c.goto_index.clear();
}
