// Builds instruction trees the way the grammar does: every item hangs to the
// right of a new node whose left is the program so far, and `_end` closes it.
#pragma once

#include "codegen.h"
#include "insn.h"

#include <initializer_list>

namespace zelkor::test {

struct TreeBuilder {
    zlk_compile_s c;
    zlk_insn_s *program = nullptr;

    zlk_insn_s *add(zlk_insn_s *item)
    {
        program = new_insn(c, program, item);
        return item;
    }
    zlk_insn_s *data(std::initializer_list<uint8_t> bytes, const char *symbol = nullptr)
    {
        zlk_insn_s *d = new_insn_data(c, uint16_t(bytes.size()), nullptr, nullptr);
        d->initdata = c.arena.bytes(bytes.size());
        size_t i = 0;
        for (uint8_t b : bytes)
            d->initdata[i++] = b;
        d->symbol = symbol;
        return add(d);
    }
    zlk_insn_s *reserved(uint16_t n, const char *symbol = nullptr)
    {
        zlk_insn_s *d = new_insn_data(c, n, nullptr, nullptr);
        d->symbol = symbol;
        return add(d);
    }
    zlk_insn_s *fixed(uint16_t addr, const char *symbol = nullptr)
    {
        zlk_insn_s *m = new_insn(c, nullptr, nullptr);
        m->has_set_addr = true;
        m->set_addr = addr;
        m->symbol = symbol;
        return add(m);
    }
    void section(const char *name, uint16_t begin, uint16_t end)
    {
        auto *s = c.arena.make<zlk_section_s>();
        *s = {name, begin, end, c.sections};
        c.sections = s;
    }
    // Appends `_end` and lays the tree out.
    zlk_insn_s *finish()
    {
        zlk_insn_s *end = new_insn(c, nullptr, nullptr);
        end->symbol = "_end";
        zlk_insn_s *root = new_insn(c, program, end);
        codegen(c, root);
        return root;
    }
};

}  // namespace zelkor::test
