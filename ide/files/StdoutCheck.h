#pragma once
// The console programs' last step: standard output must have reached its file.

namespace zelkor::files {

// Flushes standard output. When it could not be written (full disk, closed
// pipe), prints "PROGRAM: cannot write standard output: reason" on standard
// error and returns 1 if `status` was 0; otherwise returns `status`.
int finishStdout(const char *program, int status);

// The frame of a console program: a closed pipe on standard output is a write
// error to report (SIGPIPE ignored), running out of memory ends with
// "PROGRAM: out of memory" and `outOfMemoryStatus`, and standard output is
// checked by finishStdout at the end.
int runConsoleProgram(const char *program, int outOfMemoryStatus, int (*run)(int, char **), int argc, char **argv);

}  // namespace zelkor::files
