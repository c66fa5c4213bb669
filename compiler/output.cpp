#include "output.h"

#include <algorithm>

namespace {

const char *symbol_kind(const zlk_insn_s *insn)
{
    if (insn->data_len != 0)
        return "data";
    if (insn->opcode != 0)
        return "code";
    if (insn->set_addr != 0)
        return "address";
    return "other";
}

// Pre-order: the record, its left sub-tree, then its right chain.
template <class Visit>
void walk_preorder(zlk_insn_s *root, Visit &&visit)
{
    walk_insn_tree(
        root, [&](zlk_insn_s *insn, const char *, unsigned) { visit(insn); },
        [](zlk_insn_s *, const char *, unsigned) {});
}

// The used extent of a section: from begin up to the highest written byte
// inside it. Returns the number of bytes, 0 when nothing inside was written.
uint32_t used_extent(const zlk_compile_s &c, const zlk_section_s *s)
{
    if (s->end < s->begin)
        return 0;
    for (uint32_t a = s->end + 1u; a-- > s->begin;)
        if (c.bindata_written[a])
            return a - s->begin + 1u;
    return 0;
}

}  // namespace

void write_debug(std::string &out, zlk_insn_s *chain)
{
    walk_insn_tree(
        chain,
        [&](zlk_insn_s *insn, const char *, unsigned) {
            if (insn->symbol)
                out += zlk_format("\n\n%s @ %04X:", insn->symbol, unsigned(insn->addr));
        },
        [&](zlk_insn_s *insn, const char *, unsigned) {
            if (!insn->has_opcode && insn->data_len == 0)
                return;
            if (insn->data_len)
                out += zlk_format(" D[%d]", int(insn->data_len));
            if (insn->initdata) {
                out += '=';
                for (unsigned i = 0; i < insn->data_len; ++i)
                    out += zlk_format("%02X", unsigned(insn->initdata[i]));
            }
            if (insn->has_opcode)
                out += zlk_format(" %02X", unsigned(insn->opcode));
            if (insn->has_arg_data == 1)
                out += zlk_format(".%02X", unsigned(uint8_t(insn->arg_val)));
            else if (insn->has_arg_data == 2)
                out += zlk_format(".%04X", unsigned(uint16_t(insn->arg_val)));
            if (insn->arg_is_relative)
                out += 'r';
            else if (insn->arg_addr)
                out += 'a';
        });
}

void write_symbols(zlk_compile_s &c, std::string &out, zlk_insn_s *chain)
{
    walk_preorder(chain, [&](zlk_insn_s *insn) {
        if (!insn->symbol)
            return;
        out += zlk_format("%04X %s (%s)\n", unsigned(insn->addr), insn->symbol, symbol_kind(insn));
        symbol_s *s = c.arena.make<symbol_s>();
        s->name = insn->symbol;
        s->addr = insn->addr;
        s->next = c.symbols;
        c.symbols = s;
    });
}

void write_bindata(zlk_compile_s &c, uint16_t address, uint8_t byte)
{
    if (c.bindata_written[address])
        zlk_fail(ZLK_EXIT_ERROR, "Double-write on memory cell 0x%04x!\n", unsigned(address));
    c.bindata_data[address] = byte;
    c.bindata_written[address] = 1;
    c.bindata_len = std::max(c.bindata_len, uint32_t(address) + 1u);
}

void prep_bindata(zlk_compile_s &c, zlk_insn_s *chain, uint16_t address)
{
    uint16_t cursor = address;
    walk_insn_tree(
        chain,
        [&](zlk_insn_s *insn, const char *, unsigned) {
            if (insn->has_set_addr)
                cursor = insn->set_addr;
            ZLK_ASSERT(cursor == insn->addr);
        },
        [&](zlk_insn_s *insn, const char *, unsigned) {
            ZLK_ASSERT(cursor == insn->inner_addr);
            if (insn->initdata) {
                for (unsigned i = 0; i < insn->data_len; ++i)
                    write_bindata(c, cursor++, insn->initdata[i]);
            } else {
                cursor = uint16_t(cursor + insn->data_len);
            }
            if (insn->has_opcode)
                write_bindata(c, cursor++, insn->opcode);
            if (insn->has_arg_data == 2) {
                write_bindata(c, cursor++, uint8_t(uint16_t(insn->arg_val) >> 8));
                write_bindata(c, cursor++, uint8_t(insn->arg_val));
            } else if (insn->has_arg_data == 1) {
                write_bindata(c, cursor++, uint8_t(insn->arg_val));
            }
        });
}

void write_binfile(zlk_compile_s &c, std::string &out, zlk_insn_s *chain)
{
    std::fill(c.bindata_data.begin(), c.bindata_data.end(), 0);
    std::fill(c.bindata_written.begin(), c.bindata_written.end(), 0);
    c.bindata_len = 0;
    prep_bindata(c, chain, 0);
    out.assign(c.bindata_data.begin(), c.bindata_data.begin() + c.bindata_len);
}

void write_header(zlk_compile_s &c, std::string &out)
{
    std::fill(c.bindata_covered.begin(), c.bindata_covered.end(), 0);
    for (const symbol_s *s = c.symbols; s; s = s->next)
        out += zlk_format("#define ZELKOR_SYM_%s 0x%04x\n", s->name, unsigned(s->addr));
    for (const zlk_section_s *s = c.sections; s; s = s->next) {
        out += zlk_format("#define ZELKOR_SECT_%s_BEGIN 0x%04x\n", s->name, unsigned(s->begin));
        out += zlk_format("#define ZELKOR_SECT_%s_END 0x%04x\n", s->name, unsigned(s->end));
        out += zlk_format("#define ZELKOR_SECT_%s_DATA", s->name);
        uint32_t n = used_extent(c, s);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t a = s->begin + i;
            out += zlk_format("%c%u", i ? ',' : ' ', unsigned(c.bindata_data[a]));
            c.bindata_covered[a] = 1;
        }
        out += '\n';
    }
    for (uint32_t a = 0; a < 65536; ++a)
        if (c.bindata_written[a] && !c.bindata_covered[a])
            zlk_fail(ZLK_EXIT_ERROR, "Data at 0x%04x is not covered by any section!\n", unsigned(a));
}

void ihex_line(std::string &out, uint8_t length, uint16_t address, uint8_t type, const uint8_t *bytes)
{
    uint8_t head[4] = {length, uint8_t(address >> 8), uint8_t(address), type};
    unsigned sum = 0;
    out += ':';
    for (uint8_t b : head) {
        out += zlk_format("%02x", unsigned(b));
        sum += b;
    }
    for (unsigned i = 0; i < length; ++i) {
        out += zlk_format("%02x", unsigned(bytes[i]));
        sum += bytes[i];
    }
    out += zlk_format("%02x\n", unsigned(uint8_t(0u - sum)));
}

void write_intelhex(zlk_compile_s &c, std::string &out)
{
    for (const zlk_section_s *s = c.sections; s; s = s->next) {
        uint32_t n = used_extent(c, s);
        for (uint32_t off = 0; off < n; off += 32) {
            uint32_t len = std::min<uint32_t>(32, n - off);
            ihex_line(out, uint8_t(len), uint16_t(s->begin + off), 0, &c.bindata_data[s->begin + off]);
        }
    }
    ihex_line(out, 0, 0, 1, nullptr);
}
