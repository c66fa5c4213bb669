// The dialog and file built-ins: message boxes, input dialogs, and saving and
// loading byte texts, with or without a file selector.
#include "BuiltinParts.h"
#include "FileRead.h"
#include "FileReplace.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace zelkor::sim::builtins {

namespace {

using esc::NativeCall;
using esc::Value;

const Value &promptArg(const NativeCall &c, std::string_view name)
{
    if (!c.arg(0).isArray())
        esc::raise("invalid argument to '" + std::string(name) + "': expected a string (array)");
    return c.arg(0);
}

const Value &stringArg(const NativeCall &c, size_t i, std::string_view name)
{
    if (!c.arg(i).isArray())
        esc::raise("invalid argument " + std::to_string(i + 1) + " to '" + std::string(name) + "': expected a string");
    return c.arg(i);
}

bool isSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

int digitValue(char ch, int base)
{
    int d = ch >= '0' && ch <= '9' ? ch - '0'
            : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                     : 99;
    return d < base ? d : -1;
}

// Digits of `base` to a magnitude, or nullopt when `digits` is empty or holds
// anything else. Saturates just past the 32-bit range, which is clamped later.
std::optional<int64_t> magnitude(std::string_view digits, int base)
{
    if (digits.empty())
        return std::nullopt;
    int64_t v = 0;
    for (char ch : digits) {
        int d = digitValue(ch, base);
        if (d < 0)
            return std::nullopt;
        v = std::min<int64_t>(v * base + d, int64_t(1) << 32);
    }
    return v;
}

// One piece of InputIntArray's text. A piece that is neither decimal nor
// hexadecimal counts as 0, so every piece still gives one element.
double pieceValue(std::string_view piece)
{
    std::optional<int64_t> v;
    bool negative = false;
    std::string_view digits = piece;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    v = magnitude(digits, 10);
    if (!v) {
        negative = false;
        if (piece.size() >= 3 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X'))
            v = magnitude(piece.substr(2), 16);
    }
    if (!v)
        return 0;
    int64_t value = negative ? -*v : *v;
    return double(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

Value parseIntArray(std::string_view text)
{
    esc::ValueVector out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = std::min(text.find(' ', pos), text.size());
        std::string_view piece = text.substr(pos, end - pos);
        pos = end + 1;
        if (piece.empty())
            continue;
        while (!piece.empty() && isSpace(piece.front()))
            piece.remove_prefix(1);
        while (!piece.empty() && isSpace(piece.back()))
            piece.remove_suffix(1);
        out.emplace_back(pieceValue(piece));
    }
    return Value::array(std::move(out));
}

// A drop-list entry as the interpreter shows the element.
std::string choiceText(const Value &v)
{
    if (v.isNumber())
        return esc::formatNumber(v.number());
    return scriptText(v);  // strings; other kinds give an empty entry, keeping the indexes
}

bool validPath(const std::string &path) { return !path.empty() && path.find('\0') == std::string::npos; }

// The new content is written beside the file and then takes its place, so a
// write that fails part way (a full disk, a size limit) leaves the old content
// as it was. Only a regular file is replaced: a device or FIFO at the path is
// never swapped for a file.
bool writeFile(const std::string &path, const std::string &bytes)
{
    if (!validPath(path))
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return false;
    std::string error;
    return files::replaceFile(path, bytes, error);
}

// The whole file as a script string; the empty string when it cannot be read,
// also when it is a directory, a FIFO or a device (never waited on).
Value readFile(const std::string &path)
{
    if (!validPath(path))
        return BytesScript({});
    std::string error;
    std::optional<std::string> bytes = files::readRegularFile(path, error);
    if (!bytes) {
        if (error == "out of memory")
            esc::raise(error);
        return BytesScript({});
    }
    checkScriptSize(bytes->size());
    return BytesScript(*bytes);
}

// The selector opens in lastScriptDir, which only a confirmed selection moves.
std::optional<std::string> selectFile(BuiltinEnv &env, bool forSaving, const std::string &title,
                                      const std::string &extList)
{
    std::string folder = env.state.lastScriptDir;
    std::optional<std::string> path = env.dialogs.selectFile(forSaving, title, extList, folder);
    if (path)
        env.state.lastScriptDir = folder;
    return path;
}

}  // namespace

bool registerDialogBuiltin(esc::Context &cx, BuiltinEnv &env, std::string_view signature)
{
    const std::string_view name = builtinName(signature);
    auto add = [&](esc::NativeFunction fn) {
        cx.registerNative(signature, std::move(fn));
        return true;
    };

    // Message boxes.
    if (name == "Exclamation")
        return add([&env](NativeCall &c) -> Value {
            env.dialogs.exclamation(ScriptBytes(promptArg(c, "Exclamation")));
            return {};
        });
    if (name == "PromptOK")
        return add([&env](NativeCall &c) -> Value {
            env.dialogs.promptOK(ScriptBytes(promptArg(c, "PromptOK")));
            return {};
        });
    if (name == "PromptYesNo")
        return add([&env](NativeCall &c) -> Value {
            return env.dialogs.promptYesNo(ScriptBytes(promptArg(c, "PromptYesNo")));
        });
    if (name == "PromptYesNoCancel")
        return add([&env](NativeCall &c) -> Value {
            return env.dialogs.promptYesNoCancel(ScriptBytes(promptArg(c, "PromptYesNoCancel")));
        });

    // Input dialogs.
    if (name == "InputString")
        return add([&env](NativeCall &c) -> Value {
            std::string prompt = ScriptBytes(promptArg(c, "InputString"));
            return BytesScript(env.dialogs.inputString("Input string...", prompt));
        });
    if (name == "InputInt")
        return add([&env](NativeCall &c) -> Value {
            std::string prompt = ScriptBytes(promptArg(c, "InputInt"));
            std::optional<int64_t> v = env.dialogs.inputInt("Input integer...", prompt);
            return v ? Value(*v) : Value();
        });
    if (name == "InputDouble")
        return add([&env](NativeCall &c) -> Value {
            std::string prompt = ScriptBytes(promptArg(c, "InputDouble"));
            std::optional<double> v = env.dialogs.inputDouble("Input floating-point number...", prompt);
            return v ? Value(*v) : Value();
        });
    if (name == "InputIntArray")
        return add([&env](NativeCall &c) -> Value {
            std::string prompt = ScriptBytes(promptArg(c, "InputIntArray"));
            return parseIntArray(env.dialogs.inputText("Input int array (hex format/dec format)", prompt));
        });
    if (name == "InputDropList")
        return add([&env](NativeCall &c) -> Value {
            std::string prompt = ScriptBytes(stringArg(c, 0, "InputDropList"));
            if (!c.arg(1).isArray())
                esc::raise("invalid argument 2 to 'InputDropList': expected an array");
            std::vector<std::string> choices;
            for (const Value &item : c.arg(1).items())
                choices.push_back(choiceText(item));
            return env.dialogs.inputDropList("Input drop list...", prompt, choices);
        });

    // Files.
    if (name == "SaveFile")
        return add([](NativeCall &c) -> Value {
            std::string path = ScriptBytes(stringArg(c, 0, "SaveFile"));
            std::string data = ScriptBytes(stringArg(c, 1, "SaveFile"));
            return flag(writeFile(path, data));
        });
    if (name == "SaveFileAsk")
        return add([&env](NativeCall &c) -> Value {
            std::string extList = ScriptBytes(stringArg(c, 0, "SaveFileAsk"));
            std::string data = ScriptBytes(stringArg(c, 1, "SaveFileAsk"));
            std::optional<std::string> path = selectFile(env, true, "Save file selection window...", extList);
            return flag(path && writeFile(*path, data));
        });
    if (name == "LoadFile")
        return add([](NativeCall &c) -> Value { return readFile(ScriptBytes(stringArg(c, 0, "LoadFile"))); });
    if (name == "LoadFileAsk")
        return add([&env](NativeCall &c) -> Value {
            std::string extList = ScriptBytes(stringArg(c, 0, "LoadFileAsk"));
            std::optional<std::string> path = selectFile(env, false, "Load file selection window...", extList);
            return path ? readFile(*path) : BytesScript({});
        });
    return false;
}

}  // namespace zelkor::sim::builtins
