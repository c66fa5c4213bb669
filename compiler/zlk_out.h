// Where a writer's text goes. Without a file it all stays in `text`; with a
// file it is written out piece by piece (each LF as CR LF when asked), so a
// large dump never sits whole in memory and a failing writer leaves in the
// file exactly what it produced before the failure.
#pragma once

#include <cstdio>
#include <string>

struct zlk_out {
    std::string text;      // pending text (all of it without a file)
    FILE *file = nullptr;
    bool crlf = false;
    bool failed = false;   // a write to the file failed
    int error = 0;         // errno of the first failed write

    // Writers call this between records.
    void flush_if_large()
    {
        if (file && text.size() >= (1u << 16))
            flush();
    }
    void flush();
};
