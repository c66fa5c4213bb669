// Writers of the compiler's output files, from the laid-out tree. Text
// writers produce LF line ends; a sink set to CR LF converts them where the
// file format asks for it.
#pragma once

#include "insn.h"

#include <string>

void write_debug(zlk_out &out, zlk_insn_s *chain);
void write_symbols(zlk_compile_s &c, zlk_out &out, zlk_insn_s *chain);
void write_binfile(zlk_compile_s &c, zlk_out &out, zlk_insn_s *chain);
void prep_bindata(zlk_compile_s &c, zlk_insn_s *chain, uint16_t address);
void write_bindata(zlk_compile_s &c, uint16_t address, uint8_t byte);
// With no $section in the source, the header and hex file cover the whole
// space as the single section "SRAM".
void ensure_default_section(zlk_compile_s &c);
void write_header(zlk_compile_s &c, zlk_out &out);
void write_intelhex(zlk_compile_s &c, zlk_out &out);
void ihex_line(zlk_out &out, uint8_t length, uint16_t address, uint8_t type, const uint8_t *bytes);
