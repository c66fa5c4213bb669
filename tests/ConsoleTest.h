// A fixture for tests that run the project's console programs: a fresh
// folder per test, files written into it, and command lines run from it
// with their output, messages and exit status captured.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zelkor::test {

struct ConsoleResult {
    int status;
    std::string out, err;
};

inline std::string readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ConsoleTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(testing::TempDir()) /
              (std::string(info->test_suite_name()) + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    // Runs a command line from `dir`, as a shell would.
    ConsoleResult shell(const std::string &command)
    {
        std::string cmd = "cd '" + dir.string() + "' && " + command + " >out.txt 2>err.txt";
        int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(dir / "out.txt"), readFile(dir / "err.txt")};
    }

    void write(const std::string &name, const std::string &text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
};

}  // namespace zelkor::test
