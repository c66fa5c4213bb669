// The script bridge: user-function calls answered by the test script, with
// every log line of the call and every failure row, the start hooks and the
// Scripts menu.
#include "SimFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelkor::test {
namespace {

class Bridge : public SimFixture {
protected:
    // Runs fnN with the argument words through the bridge; returns the log of
    // that call alone.
    std::string call(uint8_t fn, std::vector<uint16_t> args, uint16_t *result = nullptr)
    {
        size_t before = sim.log().size();
        uint16_t r = sim.bridge().UserCallDispatcher(fn, uint8_t(args.size()), args.data());
        if (result)
            *result = r;
        return sim.log().substr(before);
    }
};

TEST_F(Bridge, CallLogAndResult)
{
    script("function3(a, b) { return a - b; }");
    uint16_t result = 0;
    EXPECT_EQ(call(3, {0x0001, 0xFFFF}, &result), "($fn 3 call, 2 args: 0x0001, 0xFFFF)\r\n"
                                                  "(function returned 0x0002)\r\n");
    EXPECT_EQ(result, 2);
}

TEST_F(Bridge, FailureRows)
{
    struct Case {
        const char *name;
        const char *script;  // nullptr: no script chosen
        uint8_t fn;
        std::vector<uint16_t> args;
        std::string log;
    } cases[] = {
        {"no script chosen", nullptr, 0, {}, "($fn 0 call, 0 args: )\r\n(no ESC script defined)\r\n"},
        {"parse error", "function0() { return 1 }", 0, {},
         "($fn 0 call, 0 args: )\r\n(Warning: ESC script reported error at script load-time: line 1: ';' "
         "expected, found '}')\r\n(function returned 0x0000)\r\n"},
        {"wrong parameter count", "function2(a, b) { return 1; }", 2, {1, 2, 3},
         "($fn 2 call, 3 args: 0x0001, 0x0002, 0x0003)\r\n(Warning: ESC script reported error: Could not find "
         "lambda function2 with number of arguments 3!)\r\n(function returned 0x0000)\r\n"},
        {"only the later of two definitions exists", "function1(a) { return 1; } function1(a, b) { return 2; }", 1,
         {5},
         "($fn 1 call, 1 args: 0x0005)\r\n(Warning: ESC script reported error: Could not find lambda function1 "
         "with number of arguments 1!)\r\n(function returned 0x0000)\r\n"},
        {"no value returned", "function4() { x = 1; }", 4, {},
         "($fn 4 call, 0 args: )\r\n(Warning: ESC script return type is not an INT!)\r\n(function returned "
         "0x0000)\r\n"},
        {"a string returned", "function4() { return \"12\"; }", 4, {},
         "($fn 4 call, 0 args: )\r\n(Warning: ESC script return type is not an INT!)\r\n(function returned "
         "0x0000)\r\n"},
        {"run-time error", "function5() { return 1 / 0; }", 5, {},
         "($fn 5 call, 0 args: )\r\n(Warning: ESC script reported error: divide by zero)\r\n(function returned "
         "0x0000)\r\n"},
        {"built-in rejecting an argument", "function6() { return Chr(\"x\"); }", 6, {},
         "($fn 6 call, 0 args: )\r\n(Warning: ESC script reported error: invalid argument 1 to 'Chr': expected "
         "an integer)\r\n(function returned 0x0000)\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script)
            script(c.script);
        else
            sim.bridge().SetScriptPath("");
        uint16_t result = 0xDEAD;
        EXPECT_EQ(call(c.fn, c.args, &result), c.log);
        EXPECT_EQ(result, 0);
    }

    sim.bridge().SetScriptPath((dir / "missing.esc").string());
    EXPECT_EQ(call(7, {}), "($fn 7 call, 0 args: )\r\n(Error: could not open ESC script!)\r\n");
}

// A script path that names a directory or a FIFO is there but holds no
// script: the call finds no function, and never waits for a FIFO's writer.
// (A child process runs the calls, ended after 10 s if one waits.)
TEST_F(Bridge, ScriptThatIsNoRegularFileReadsAsEmpty)
{
    std::filesystem::create_directory(dir / "folder.esc");
    ASSERT_EQ(::mkfifo((dir / "fifo.esc").c_str(), 0600), 0);
    const std::string want = "($fn 7 call, 0 args: )\r\n(Warning: ESC script reported error: Could not find lambda "
                             "function7 with number of arguments 0!)\r\n(function returned 0x0000)\r\n";
    for (const char *name : {"folder.esc", "fifo.esc"}) {
        SCOPED_TRACE(name);
        sim.bridge().SetScriptPath((dir / name).string());
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(10);
            bool same = false;
            try {
                same = call(7, {}) == want;
            } catch (...) {
            }
            ::_exit(same ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

TEST_F(Bridge, ReturnValuesAndArguments)
{
    struct Case {
        const char *value;
        uint16_t result;
    } cases[] = {{"40000", 0x9C40}, {"-40000", 0x63C0}, {"2.9", 0x0002}, {"65537", 0x0001},
                 {"-1", 0xFFFF},     {"-2.9", 0xFFFE},  {"2147483647", 0xFFFF}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        script(std::string("function0() { return ") + c.value + "; }");
        uint16_t result = 0;
        call(0, {}, &result);
        EXPECT_EQ(result, c.result);
    }
    script("function0() { return 2147483648; }");
    EXPECT_NE(call(0, {}).find("(Warning: ESC script return type is not an INT!)"), std::string::npos);

    script("function9(a, b) { Print(a); Print(\" \"); Print(b); return a; }");
    uint16_t result = 0;
    EXPECT_EQ(call(9, {0x8000, 0x7FFF}, &result),
              "($fn 9 call, 2 args: 0x8000, 0x7FFF)\r\n-32768 32767(function returned 0x8000)\r\n");
    EXPECT_EQ(result, 0x8000);
}

TEST_F(Bridge, EveryCallReadsTheScriptAgain)
{
    script("function0() { :kept = 5; SetGlobal(3, 41); return 1; }");
    uint16_t result = 0;
    call(0, {}, &result);
    EXPECT_EQ(result, 1);
    script("function0() { return is_void(:kept) + GetGlobal(3); }");  // edited between two calls
    call(0, {}, &result);
    EXPECT_EQ(result, 42) << "script globals are gone, the slots persist";
}

// The bridge keeps what it loaded while the file's bytes stay the same: an
// edit that keeps the size and gets the old time back still takes effect.
TEST_F(Bridge, EditKeepingSizeAndTimeTakesEffect)
{
    script("function0() { return 1; }");
    uint16_t result = 0;
    call(0, {}, &result);
    EXPECT_EQ(result, 1);
    const std::string path = (dir / "test.esc").string();
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    script("function0() { return 2; }");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    call(0, {}, &result);
    EXPECT_EQ(result, 2);
}

// Whatever one call does to a global, the next call of the unchanged script
// starts from the script's own definitions, the built-ins and the standard
// library again.
TEST_F(Bridge, GlobalsAreFreshAtEveryCall)
{
    const char *forms[] = {
        ":count = 1;",
        ":count[0] = 1;",
        ":seen.x = 1;",
        ":seen += [1];",
        ":seen << [1];",
        "set(:seen);",
        ":helper = 5;",
        ":helper = void;",
        "#:helper() { return 99; }",
        "set(:helper);",
        ":Print = 0;",
        "#:GetGlobal(x) { return 0; }",
        ":is_void = void;",
        "#:function1() { return 0; }",
    };
    for (const char *form : forms) {
        SCOPED_TRACE(form);
        script(std::string("helper() { return 1; }\n"
                           "set(&x) { x = 7; }\n"
                           "function0() { ") +
               form +
               " return 0; }\n"
               "function1() { Print(\"\"); SetGlobal(1, 1); return is_void(:seen) && helper() == 1 && "
               "GetGlobal(1) == 1; }\n");
        uint16_t result = 0xDEAD;
        call(0, {}, &result);
        EXPECT_EQ(result, 0) << sim.log();
        EXPECT_EQ(call(1, {}, &result), "($fn 1 call, 0 args: )\r\n(function returned 0x0001)\r\n");
        EXPECT_EQ(result, 1);
    }
    script("function0() { :seen = :seen + [1]; return count(:seen); }");
    for (int i = 0; i < 2; ++i) {
        uint16_t result = 0;
        call(0, {}, &result);
        EXPECT_EQ(result, 1);
    }
}

// A lambda kept in a persistent slot outlives the call that made it; called
// at a later call, it sees that call's globals, not the ones of the context
// gone in between.
TEST_F(Bridge, KeptLambdaSeesTheGlobalsOfItsCall)
{
    script("function0() { :x = 5; f = @() { return :x; }; f(); SetGlobal(0, f); return f(); }\n"
           "function1() { f = GetGlobal(0); return is_void(f()); }\n");
    uint16_t result = 0;
    call(0, {}, &result);
    EXPECT_EQ(result, 5);
    call(1, {}, &result);
    EXPECT_EQ(result, 1);
    script("function1() { f = GetGlobal(0); return is_void(f()); }\n");  // also after a new load
    call(1, {}, &result);
    EXPECT_EQ(result, 1);
}

// A parse error is kept for the bytes that caused it and logged again at
// every call, exactly as the first time; fixing the file ends it.
TEST_F(Bridge, ScriptThatBreaksAndIsFixed)
{
    script("function0() { return 1; }");
    uint16_t result = 0;
    call(0, {}, &result);
    EXPECT_EQ(result, 1);
    script("function0() { return 1 }");
    const std::string broken = "($fn 0 call, 0 args: )\r\n(Warning: ESC script reported error at script load-time: "
                               "line 1: ';' expected, found '}')\r\n(function returned 0x0000)\r\n";
    EXPECT_EQ(call(0, {}), broken);
    EXPECT_EQ(call(0, {}), broken);
    EXPECT_EQ(sim.bridge().BuildScriptsMenu(), std::vector<sim::ScriptMenuEntry>{});
    EXPECT_TRUE(sim.log().ends_with("(Warning: ESC script reported error at script load-time: line 1: ';' "
                                    "expected, found '}')\r\n"));
    script("function0() { return 3; }");
    call(0, {}, &result);
    EXPECT_EQ(result, 3);
}

// Running out of memory while loading depends on what else holds memory, not
// on the text: the same bytes load once there is room again.
TEST_F(Bridge, OutOfMemoryAtLoadIsNotKept)
{
    script("function0() { s = \"" + std::string(20000, 'x') + "\"; return count(s) / 1000; }");
    size_t saved = esc::memoryLimit();
    esc::setMemoryLimit(esc::liveValueBytes() + 1000);
    std::string log = call(0, {});
    esc::setMemoryLimit(saved);
    EXPECT_EQ(log, "($fn 0 call, 0 args: )\r\n(Warning: ESC script reported error at script load-time: out of "
                   "memory)\r\n(function returned 0x0000)\r\n");
    uint16_t result = 0;
    call(0, {}, &result);
    EXPECT_EQ(result, 20);
}

TEST_F(Bridge, ScriptRemovedBetweenCalls)
{
    script("function0() { return 1; } initSimulation() { Print(\"init\"); }");
    uint16_t result = 0;
    call(0, {}, &result);
    EXPECT_EQ(result, 1);
    const std::string kept = (dir / "kept.esc").string(), path = (dir / "test.esc").string();
    std::filesystem::rename(path, kept);
    EXPECT_EQ(call(0, {}), "($fn 0 call, 0 args: )\r\n(Error: could not open ESC script!)\r\n");
    size_t before = sim.log().size();
    sim.bridge().RunStartHooks(1);  // a missing file loads as empty text
    EXPECT_EQ(sim.log().substr(before), "(ESC script first-time initSimulation() call)\r\n(Warning: ESC script "
                                        "reported error: Could not find lambda initSimulation with number of "
                                        "arguments 0!)\r\n");
    std::filesystem::rename(kept, path);
    call(0, {}, &result);
    EXPECT_EQ(result, 1);
}

// User calls, start hooks and the menu share what was loaded: a function kept
// in a slot by one of them is the very same function the others find, until
// the file changes.
TEST_F(Bridge, HooksAndMenuUseTheLoadedScript)
{
    const std::string text = "helper() {}\n"
                             "function0() { SetGlobal(0, :helper); return 0; }\n"
                             "initSimulation() { Print(GetGlobal(0) == :helper ? \"same\" : \"other\"); }\n"
                             "menu() { AddMenuItem(GetGlobal(0) == :helper ? \"same\" : \"other\", \"x\"); }\n";
    script(text);
    call(0, {});
    size_t before = sim.log().size();
    sim.bridge().RunStartHooks(1);
    EXPECT_EQ(sim.log().substr(before), "(ESC script first-time initSimulation() call)\r\nsame");
    auto entries = sim.bridge().BuildScriptsMenu();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, "same");

    script(text + " ");
    entries = sim.bridge().BuildScriptsMenu();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].label, "other");
}

TEST_F(Bridge, HooksShareOneContext)
{
    script("initSimulationBatch() { :seen = 7; } initSimulation() { Print(:seen); }");
    load("$symbol main\nret\n");
    EXPECT_EQ(sim.log(),
              "(Program started.)\r\n"
              "(ESC script first-time initSimulationBatch() call)\r\n"
              "(ESC script first-time initSimulation() call)\r\n"
              "7");
}

TEST_F(Bridge, HooksWithAParseErrorLogOnlyTheWarning)
{
    script("initSimulation() { @@@ }");
    load("$symbol main\nret\n");
    EXPECT_TRUE(sim.log().starts_with("(Program started.)\r\n(Warning: ESC script reported error at script "
                                      "load-time: "));
    EXPECT_EQ(sim.log().find("initSimulation() call"), std::string::npos);
}

TEST_F(Bridge, ScriptsMenu)
{
    script("menu() { AddMenuItem(\"Send frame\", \"sendFrame\"); AddMenuSeparator(); AddMenuItem(\"Reset\", "
           "\"doReset\"); }\n"
           "sendFrame() { Print(\"sent\"); }\n"
           "function0() { AddMenuItem(\"x\", \"y\"); return 0; }");
    auto entries = sim.bridge().BuildScriptsMenu();
    std::vector<sim::ScriptMenuEntry> want = {
        {false, "Send frame", "sendFrame"}, {true, "", ""}, {false, "Reset", "doReset"}};
    EXPECT_EQ(entries, want);
    EXPECT_TRUE(sim.log().ends_with("(ESC script function call: menu)\r\n(end function)\r\n"));

    size_t before = sim.log().size();
    sim.bridge().RunScriptFunction(entries[0].function);
    EXPECT_EQ(sim.log().substr(before), "(ESC script function call: sendFrame)\r\nsent(end function)\r\n");

    EXPECT_NE(call(0, {}).find("(Warning: ESC script reported error: call error to 'AddMenuItem': menu bar not "
                               "accessible from here!)"),
              std::string::npos);

    script("other() {}");
    EXPECT_TRUE(sim.bridge().BuildScriptsMenu().empty());
    EXPECT_NE(sim.log().find("Could not find lambda menu with number of arguments 0!"), std::string::npos);
}

}  // namespace
}  // namespace zelkor::test
