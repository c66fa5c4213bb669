// Writers of the compiler's output files, from the laid-out tree. Text
// writers produce LF line ends; output_files.cpp turns them into CR LF where
// the file format asks for it.
#pragma once

#include "insn.h"

#include <string>

void write_debug(std::string &out, zlk_insn_s *chain);
void write_symbols(zlk_compile_s &c, std::string &out, zlk_insn_s *chain);
void write_binfile(zlk_compile_s &c, std::string &out, zlk_insn_s *chain);
void prep_bindata(zlk_compile_s &c, zlk_insn_s *chain, uint16_t address);
void write_bindata(zlk_compile_s &c, uint16_t address, uint8_t byte);
void write_header(zlk_compile_s &c, std::string &out);
void write_intelhex(zlk_compile_s &c, std::string &out);
void ihex_line(std::string &out, uint8_t length, uint16_t address, uint8_t type, const uint8_t *bytes);
