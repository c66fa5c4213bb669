/*
 * Turns the laid-out record tree into the compiler's output files. prep_bindata replays the layout
 * byte by byte into the compile state's image, and write_bindata refuses any cell written twice.
 * write_header and write_intelhex read that image, the section list and the symbol list that
 * write_symbols collects. They therefore need write_symbols and write_binfile to have run first.
 */
#include "output.h"

#include "text_append.h"

#include <algorithm>

namespace {

const char *symbol_kind(const zlk_insn_s *insn)
{
    // Precedence decides mixed records: any data makes a record data, then a nonzero opcode byte
    // makes it code, then a nonzero fixed address.
    if (insn->data_len != 0)
        return "data";
    if (insn->opcode != 0)
        return "code";
    if (insn->set_addr != 0)
        return "address";
    return "other";
}

// The used extent of a section: from begin up to the highest written byte
// inside it. Returns the number of bytes, 0 when nothing inside was written.
uint32_t used_extent(const zlk_compile_s &c, const zlk_section_s *s)
{
    if (s->end < s->begin)
        return 0;
    // Counting down from end+1 in 32 bits visits end through begin without wrapping, even for
    // begin 0 or end 0xFFFF. For example, begin 0x100, end 0x1FF and a highest written byte at
    // 0x120 give 0x21 bytes; unwritten cells below that top are included.
    for (uint32_t a = s->end + 1u; a-- > s->begin;)
        if (c.bindata_written[a])
            return a - s->begin + 1u;
    return 0;
}

}  // namespace

void write_debug(zlk_out &sink, zlk_insn_s *chain)
{
    std::string &out = sink.text;
    walk_insn_tree(
        chain,
        [&](zlk_insn_s *insn, const char *, unsigned) {
            // The symbol heading is written on entry, before the record's left sub-tree, so it
            // precedes every byte that the symbol covers.
            if (insn->symbol) {
                out += "\n\n";
                out += insn->symbol;
                out += " @ ";
                append_hex(out, insn->addr, 4, true);
                out += ':';
            }
        },
        [&](zlk_insn_s *insn, const char *, unsigned) {
            // Only records with an opcode or data add text; joins and labels add nothing.
            if (!insn->has_opcode && insn->data_len == 0)
                return;
            if (insn->data_len) {
                out += " D[";
                append_dec(out, insn->data_len);
                out += ']';
            }
            if (insn->initdata) {
                out += '=';
                for (unsigned i = 0; i < insn->data_len; ++i)
                    append_hex(out, insn->initdata[i], 2, true);
            }
            if (insn->has_opcode) {
                out += ' ';
                append_hex(out, insn->opcode, 2, true);
            }
            if (insn->has_arg_data) {
                out += '.';
                if (insn->has_arg_data == 1)
                    append_hex(out, uint8_t(insn->arg_val), 2, true);
                else
                    append_hex(out, uint16_t(insn->arg_val), 4, true);
            }
            if (insn->arg_is_relative)
                out += 'r';
            else if (insn->arg_addr)
                out += 'a';
            sink.flush_if_large();
        });
}

void write_symbols(zlk_compile_s &c, zlk_out &sink, zlk_insn_s *chain)
{
    std::string &out = sink.text;
    for_each_insn(chain, [&](zlk_insn_s *insn) {
        if (!insn->symbol)
            return;
        append_hex(out, insn->addr, 4, true);
        out += ' ';
        out += insn->symbol;
        out += " (";
        out += symbol_kind(insn);
        out += ")\n";
        // Besides the text, each symbol is prepended to c.symbols, which write_header reads. The
        // header therefore lists symbols in reverse tree order.
        symbol_s *s = c.arena.make<symbol_s>();
        s->name = insn->symbol;
        s->addr = insn->addr;
        s->next = c.symbols;
        c.symbols = s;
        sink.flush_if_large();
    });
}

void write_bindata(zlk_compile_s &c, uint16_t address, uint8_t byte)
{
    // Each cell may be written only once per image, which catches overlapping records, such as a
    // fixed address that points back into code already placed.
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
            // A fixed-address marker moves the cursor. The assertions then check that the byte
            // replay agrees with the addresses the layout stored.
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
                // Reserved data only advances the cursor, so its cells stay unwritten.
                cursor = uint16_t(cursor + insn->data_len);
            }
            if (insn->has_opcode)
                write_bindata(c, cursor++, insn->opcode);
            if (insn->has_arg_data == 2) {
                // A two-byte operand is written high byte first: arg_val -2 becomes 0xFF, then
                // 0xFE.
                write_bindata(c, cursor++, uint8_t(uint16_t(insn->arg_val) >> 8));
                write_bindata(c, cursor++, uint8_t(insn->arg_val));
            } else if (insn->has_arg_data == 1) {
                write_bindata(c, cursor++, uint8_t(insn->arg_val));
            }
        });
}

void write_binfile(zlk_compile_s &c, zlk_out &out, zlk_insn_s *chain)
{
    // The image is reset first so that a repeated call does not trip the double-write check. Gaps
    // between written bytes come out as zeros.
    std::fill(c.bindata_data.begin(), c.bindata_data.end(), 0);
    std::fill(c.bindata_written.begin(), c.bindata_written.end(), 0);
    c.bindata_len = 0;
    prep_bindata(c, chain, 0);
    out.text.assign(c.bindata_data.begin(), c.bindata_data.begin() + c.bindata_len);
}

void ensure_default_section(zlk_compile_s &c)
{
    if (c.sections)
        return;
    zlk_section_s *sram = c.arena.make<zlk_section_s>();
    *sram = {"SRAM", 0x0000, 0xFFFF, nullptr};
    c.sections = sram;
}

void write_header(zlk_compile_s &c, zlk_out &sink)
{
    std::string &out = sink.text;
    // Every written byte must fall inside some section's used extent. Coverage is marked as the
    // DATA lists are written and checked at the end.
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
            out += i ? ',' : ' ';
            append_dec(out, c.bindata_data[a]);
            c.bindata_covered[a] = 1;
            sink.flush_if_large();
        }
        out += '\n';
    }
    for (uint32_t a = 0; a < 65536; ++a)
        if (c.bindata_written[a] && !c.bindata_covered[a])
            zlk_fail(ZLK_EXIT_ERROR, "Data at 0x%04x is not covered by any section!\n", unsigned(a));
}

void ihex_line(zlk_out &sink, uint8_t length, uint16_t address, uint8_t type, const uint8_t *bytes)
{
    std::string &out = sink.text;
    uint8_t head[4] = {length, uint8_t(address >> 8), uint8_t(address), type};
    unsigned sum = 0;
    out += ':';
    for (uint8_t b : head) {
        append_hex(out, b, 2, false);
        sum += b;
    }
    for (unsigned i = 0; i < length; ++i) {
        append_hex(out, bytes[i], 2, false);
        sum += bytes[i];
    }
    // The checksum is the two's complement of the byte sum, kept to eight bits. The end record 00
    // 0000 01 sums to 1 and gets FF.
    append_hex(out, uint8_t(0u - sum), 2, false);
    out += '\n';
    sink.flush_if_large();
}

void write_intelhex(zlk_compile_s &c, zlk_out &out)
{
    for (const zlk_section_s *s = c.sections; s; s = s->next) {
        uint32_t n = used_extent(c, s);
        // Each record carries at most 32 data bytes: a used extent of 70 bytes gives lengths 32,
        // 32 and 6.
        for (uint32_t off = 0; off < n; off += 32) {
            uint32_t len = std::min<uint32_t>(32, n - off);
            ihex_line(out, uint8_t(len), uint16_t(s->begin + off), 0, &c.bindata_data[s->begin + off]);
        }
    }
    // The type 1 end-of-file record closes the file. With no section list, it is the only line.
    ihex_line(out, 0, 0, 1, nullptr);
}
