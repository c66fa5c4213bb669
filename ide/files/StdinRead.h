#pragma once
// Standard input for the console programs' dialogs, on every system.
#include <cstddef>

namespace zelkor::files {

// Waits at most `timeoutMs` (negative: without a limit) until standard input
// has bytes, is at its end or failed; false when the time ran out first.
bool waitStdinReadable(int timeoutMs);

// Reads what standard input has: the byte count, 0 at its end, -1 on an
// error; -2 when the read was interrupted and may be tried again.
long readStdin(char *buf, size_t size);

}  // namespace zelkor::files
