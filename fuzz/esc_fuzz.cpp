// Scans arbitrary text as a script and calls every global function it
// defines. Script errors are expected; crashes, hangs, leaks, sanitizer
// reports and values left counted after the context is gone are not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "EscContext.h"
#include "EscValue.h"

namespace {

namespace esc = zelkor::esc;

bool isWordStart(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool isWordChar(char ch) { return isWordStart(ch) || (ch >= '0' && ch <= '9'); }

// Every identifier-like word of the text: a superset of the names the script
// can define, since the globals cannot be listed.
std::set<std::string> words(std::string_view text)
{
    std::set<std::string> out;
    for (size_t i = 0; i < text.size();) {
        if (!isWordStart(text[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && isWordChar(text[i]))
            ++i;
        out.emplace(text.substr(start, i - start));
    }
    return out;
}

void run(std::string_view text)
{
    esc::Context cx;
    cx.registerNative("Print(x)", [](esc::NativeCall &) { return esc::Value(); });
    esc::registerStdLib(cx);
    try {
        cx.scan(text);
    } catch (const esc::ScriptError &) {
        return;
    }
    for (const std::string &name : words(text)) {
        const esc::Value *v = cx.global(name);
        if (!v || !v->isLambda() || v->lambdaNode().native)
            continue;
        esc::Value fn = *v;  // a call may redefine the global
        try {
            cx.call(fn, {}, 100000);
        } catch (const esc::ScriptError &) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool limited = (esc::setMemoryLimit(size_t(64) << 20), true);
    (void)limited;
    const size_t before = esc::liveValueBytes();
    run(std::string_view(reinterpret_cast<const char *>(data), size));
    if (esc::liveValueBytes() != before)
        std::abort();
    return 0;
}
