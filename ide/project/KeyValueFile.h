// The key/value line syntax shared by the settings file and project files,
// and the two ways their numbers are read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelkor::project {

using KeyValueMap = std::map<std::string, std::string, std::less<>>;

// Reads entries: a key is a run of ASCII letters, digits and underscores; the
// blanks and "=" after it are skipped; the value runs to the first control
// character (a CR, LF or tab ends it; trailing blanks belong to it). Anything
// that cannot start a key is skipped, so reading goes on after the control
// character that ended a value. Keys are case-sensitive; the first occurrence
// of a key counts. LF and CR LF files read alike.
KeyValueMap parseKeyValues(std::string_view text);

// The entries of a file; an empty map when it cannot be read.
KeyValueMap readKeyValueFile(const std::string &path);

// The value of `key`, or `fallback` when the key is missing.
std::string valueOr(const KeyValueMap &map, std::string_view key, std::string_view fallback);

// A decimal integer as the settings read it: leading blanks and one sign are
// allowed, reading stops at the first non-digit, no digit at all gives 0.
// Values beyond the range of int are clamped to it.
int readSettingsInteger(std::string_view text);

// A decimal integer as project files read it: the same syntax, but a value
// without digits is no number. Kept modulo 2^64, so the low 16 bits of any
// value, however long, are exact.
struct ProjectNumber {
    bool negative = false;
    uint64_t magnitude = 0;  // modulo 2^64
    bool overflow = false;   // the magnitude did not fit in 63 bits

    uint16_t low16() const { return static_cast<uint16_t>(negative ? 0 - magnitude : magnitude); }
    // The value as a count: negative values are 0, huge ones the largest int64.
    int64_t count() const;
};
std::optional<ProjectNumber> readProjectNumber(std::string_view text);

}  // namespace zelkor::project
