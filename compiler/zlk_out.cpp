/*
 * Empties the pending text into the file, turning each LF into CR LF when asked, and keeps the
 * errno of the first failed write.
 */
#include "zlk_out.h"

#include <cerrno>

void zlk_out::flush()
{
    if (!file || text.empty())
        return;
    errno = 0;
    bool ok = true;
    if (!crlf) {
        ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    } else {
        size_t at = 0;
        while (ok && at < text.size()) {
            size_t lf = text.find('\n', at);
            size_t end = lf == std::string::npos ? text.size() : lf;
            ok = std::fwrite(text.data() + at, 1, end - at, file) == end - at;
            if (ok && lf != std::string::npos)
                ok = std::fwrite("\r\n", 1, 2, file) == 2;
            at = end + 1;
        }
    }
    // Only the first failure is recorded, and the text is cleared even when a write failed.
    if (!ok && !failed) {
        failed = true;
        error = errno;
    }
    text.clear();
}
