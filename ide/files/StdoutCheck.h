#pragma once
// The console programs' last step: standard output must have reached its file.

namespace zelkor::files {

// Flushes standard output. When it could not be written (full disk, closed
// pipe), prints "PROGRAM: cannot write standard output: reason" on standard
// error and returns 1 if `status` was 0; otherwise returns `status`.
int finishStdout(const char *program, int status);

}  // namespace zelkor::files
