/*
 * Checks readRegularFile against files in a temporary folder of this process. It must return every
 * byte of a binary file, including an embedded NUL and a CR. It must refuse a directory, a FIFO
 * and a missing path, giving an empty result and the matching reason in its error argument.
 */
#include "FileRead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using zelkor::files::readRegularFile;

namespace {

struct FileReadTest : ::testing::Test {
    // The process id in the folder name keeps test processes that run at the same time apart.
    // TearDown removes the folder and everything in it.
    fs::path dir = fs::temp_directory_path() / ("zlk_read_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(FileReadTest, ReadsAllBytesIncludingNul)
{
    std::string bytes("a\0b\r\n", 5);
    std::ofstream(dir / "f.bin", std::ios::binary) << bytes;
    std::string error;
    auto got = readRegularFile((dir / "f.bin").string(), error);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, bytes);
}

TEST_F(FileReadTest, RefusesWhatIsNotARegularFile)
{
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        const char *reason;
    } cases[] = {
        {dir, "Is a directory"},
        {dir / "fifo", "not a regular file"},  // must not block waiting for a writer
        {dir / "missing", "No such file or directory"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(readRegularFile(c.path.string(), error)) << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
    }
}

}  // namespace
