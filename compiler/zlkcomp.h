// The compiler as a library: what zlkcomp2 does, callable in-process.
#pragma once

#include "compile_state.h"

#include <cstdio>
#include <string>
#include <string_view>

struct zlk_compile_result {
    int status;           // 0, or the exit status of the failure
    std::string message;  // what goes to standard error ("" on success)
};

// Checks a command line as zlkcomp2 does; returns the usage message for a bad
// one, or "" when `argv[1]` is a name ending in ".zlk".
std::string zlk_check_command_line(int argc, const char *const *argv);

// Parses the whole input and lays the program out (no files written); a read
// error names the input as `name`.
void zlk_compile_stream(zlk_compile_s &c, FILE *in, std::string_view name);
void zlk_compile_text(zlk_compile_s &c, std::string_view source);

// Compiles `path` (ending in ".zlk") and writes its six output files next to it.
zlk_compile_result zlk_compile_file(const std::string &path);
