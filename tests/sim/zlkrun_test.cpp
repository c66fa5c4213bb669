// zlkrun end to end: the program as a user runs it, with its output, messages
// and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct ProcessResult {
    int status;
    std::string out;
    std::string err;
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProcessResult zlkrun(const std::string &args)
{
    const std::string dir = testing::TempDir();
    const std::string out = dir + "zlkrun.out", err = dir + "zlkrun.err";
    std::string cmd = std::string(ZLKRUN_PATH) + " " + args + " >" + out + " 2>" + err;
    int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(out), readFile(err)};
}

std::string image(const std::string &name, const std::vector<uint8_t> &bytes)
{
    std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return path;
}

TEST(Zlkrun, RunsTheExampleImage)
{
    ProcessResult r = zlkrun(std::string(ZLK_EXAMPLES_DIR) + "/squares.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "fn1(0x0001, 0x0001)\nfn1(0x0002, 0x0004)\nfn1(0x0003, 0x0009)\nfn1(0x0004, 0x0010)\n"
              "fn1(0x0005, 0x0019)\nfn0(0x0037)\nfn2(0x0078)\n");
    EXPECT_EQ(r.err, "");
}

TEST(Zlkrun, EntryAndUserCallsWithoutArguments)
{
    // at 4: pushi_p0 (count 0); fn9; retw  -> returns through the end marker
    std::string path = image("entry.bin", {0x9C, 0x9C, 0x9C, 0x9C, 0x90, 0xB9, 0x9B});
    ProcessResult r = zlkrun("--entry 0x4 " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fn9()\n");
}

TEST(Zlkrun, EntryFromTheSymbolListBesideTheImage)
{
    // ret at 0 would end at once; main at 3 calls fn2 first.
    std::string path = image("withsym.bin", {0x9C, 0x9C, 0x9C, 0x90, 0xB2, 0x9B});
    std::ofstream(testing::TempDir() + "withsym.sym") << "0000 helper (code)\r\n0003 main (code)\r\n0006 _end (other)\r\n";
    ProcessResult r = zlkrun(path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "fn2()\n");
    EXPECT_EQ(zlkrun("--entry 0 " + path).out, "") << "--entry wins over the symbol list";
}

TEST(Zlkrun, FaultsAndLimits)
{
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string options;
        std::string errPart;
    } cases[] = {
        {"data read beyond RAM", {0xE1, 0x01, 0x00, 0x9B}, "", "error code 1"},
        {"data read inside a larger RAM passes", {0xE1, 0x01, 0x00, 0x9B}, "--ram 0x400", ""},
        {"word read at RAM size - 1", {0xE1, 0x00, 0xFF, 0x9B}, "", "error code 1"},
        {"byte read at RAM size - 1 passes", {0xC1, 0x00, 0xFF, 0x9B}, "", ""},
        {"stack overflow below address 0", {0x90, 0xA0, 0xFF}, "--ram 4", "error code 1"},
        {"division by zero", {0x91, 0x90, 0x83, 0x9B}, "", "error code 8"},
        {"endless loop hits the step limit", {0x90, 0x9D, 0xA0, 0xFE}, "--max-steps 1000", "step limit of 1000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult r = zlkrun(c.options + " " + image("fault.bin", c.bytes));
        if (c.errPart.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
        }
    }
}

TEST(Zlkrun, UsageAndFileErrors)
{
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"", 2},
        {"--ram", 2},
        {"--ram 1 x.bin", 2},
        {"--ram 65537 x.bin", 2},
        {"--entry 0x10000 x.bin", 2},
        {"--entry -1 x.bin", 2},
        {"--frobnicate x.bin", 2},
        {"a.bin b.bin", 2},
        {testing::TempDir() + "does-not-exist.bin", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        ProcessResult r = zlkrun(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
    ProcessResult big = zlkrun(image("big.bin", std::vector<uint8_t>(65537, 0x9C)));
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.err.find("larger than 64 KiB"), std::string::npos);
}

}  // namespace
