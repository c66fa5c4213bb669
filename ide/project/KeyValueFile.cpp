/*
 * Implements the key/value reader and the two number readers declared with it. parseKeyValues
 * makes one forward pass with no backtracking, each key run followed by its value;
 * readKeyValueFile feeds it a file's bytes. Both number readers share scanDecimal and differ only
 * in how they report a text without digits and a value out of range.
 */
#include "KeyValueFile.h"

#include "FileRead.h"

#include <climits>
#include <limits>

namespace zelkor::project {

namespace {

bool isKeyChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Bytes from 0x80 up are not control characters, so UTF-8 text stays inside a value.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The common syntax of both number readers: blanks, one sign, digits.
struct DecimalScan {
    bool negative = false;
    bool anyDigit = false;
    uint64_t magnitude = 0;  // modulo 2^64
    // Once set it stays set, even though later digits keep wrapping magnitude.
    bool overflow = false;   // beyond 2^63 - 1
};

DecimalScan scanDecimal(std::string_view text)
{
    DecimalScan scan;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        scan.negative = text[i++] == '-';
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; i < text.size() && isDigit(text[i]); ++i) {
        scan.anyDigit = true;
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Checked before multiplying: magnitude * 10 + digit exceeds kLimit exactly when magnitude
        // > (kLimit - digit) / 10. Example: with magnitude 922337203685477580, digit 7 still fits
        // (the maximum) but digit 8 sets overflow.
        if (scan.magnitude > (kLimit - digit) / 10)
            scan.overflow = true;
        scan.magnitude = scan.magnitude * 10 + digit;  // unsigned: wraps, keeps the low bits
    }
    return scan;
}

}  // namespace

KeyValueMap parseKeyValues(std::string_view text)
{
    KeyValueMap map;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (!isKeyChar(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        size_t keyStart = i;
        while (i < n && isKeyChar(static_cast<unsigned char>(text[i])))
            ++i;
        std::string_view key = text.substr(keyStart, i - keyStart);
        // Blanks and '=' are skipped in any mix, so "KEY==  v" gives "v"; a key followed directly
        // by a line end gets an empty value.
        while (i < n && (text[i] == ' ' || text[i] == '='))
            ++i;
        size_t valueStart = i;
        while (i < n && !isControl(static_cast<unsigned char>(text[i])))
            ++i;
        // A later duplicate key is skipped.
        if (map.find(key) == map.end())
            map.emplace(std::string(key), std::string(text.substr(valueStart, i - valueStart)));
    }
    return map;
}

KeyValueMap readKeyValueFile(const std::string &path)
{
    std::string error;
    std::optional<std::string> text = files::readRegularFile(path, error);
    return text ? parseKeyValues(*text) : KeyValueMap{};
}

std::string valueOr(const KeyValueMap &map, std::string_view key, std::string_view fallback)
{
    auto it = map.find(key);
    return std::string(it != map.end() ? std::string_view(it->second) : fallback);
}

int readSettingsInteger(std::string_view text)
{
    DecimalScan scan = scanDecimal(text);
    if (!scan.anyDigit)
        return 0;
    // A negative value may reach INT_MAX + 1: "-2147483648" gives INT_MIN exactly, while
    // "2147483648" is clamped to INT_MAX.
    if (scan.overflow || scan.magnitude > static_cast<uint64_t>(INT_MAX) + (scan.negative ? 1 : 0))
        return scan.negative ? INT_MIN : INT_MAX;
    int64_t value = static_cast<int64_t>(scan.magnitude);
    // The magnitude is at most INT_MAX + 1 here, so it fits in int64 and the negated result fits
    // in int.
    return static_cast<int>(scan.negative ? -value : value);
}

int64_t ProjectNumber::count() const
{
    // Any negative value, "-0" included, counts as 0.
    if (negative)
        return 0;
    return overflow ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
}

std::optional<ProjectNumber> readProjectNumber(std::string_view text)
{
    DecimalScan scan = scanDecimal(text);
    if (!scan.anyDigit)
        return std::nullopt;
    return ProjectNumber{scan.negative, scan.magnitude, scan.overflow};
}

}  // namespace zelkor::project
