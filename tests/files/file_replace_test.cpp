/*
 * Tests replaceFile and replaceFiles in a temporary folder of this process. A replacement keeps
 * the file's permission bits, and a write that fails midway leaves the old content. A group of
 * files is replaced entirely or not at all. A symbolic link keeps pointing at its target, and only
 * the target's content changes. After each call, entries() counts the folder's entries, so any
 * file left beside the targets shows up as an extra entry.
 */
#include "FileReplace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zelkor::files::replaceFile;
using zelkor::files::replaceFiles;

namespace {

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FileReplaceTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("zlk_replace_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    // Counts every entry of dir, files and folders alike. Tests compare the count with the entries
    // they made themselves.
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

TEST_F(FileReplaceTest, ReplacesContentAndKeepsMode)
{
    fs::path p = dir / "a.txt";
    std::ofstream(p) << "old content";
    ::chmod(p.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(replaceFile(p.string(), "new", error)) << error;
    EXPECT_EQ(slurp(p), "new");
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), 1u);  // nothing left beside it
}

TEST_F(FileReplaceTest, WriteThatFailsPartWayKeepsOldContent)
{
    fs::path p = dir / "a.bin";
    std::ofstream(p) << "precious";
    // A file size limit makes the write fail after 16 bytes, as a full disk would.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit of 16 bytes: the 1000-byte content passes it, so replaceFile must
        // fail and set an error.
        struct rlimit lim = {16, 16};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::string error;
        bool ok = replaceFile(p.string(), std::string(1000, 'x'), error);
        ::_exit(!ok && !error.empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child reports through its exit status, which is 0 only when replaceFile failed with a
    // message. The parent then checks the file itself.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(p), "precious");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileReplaceTest, GroupReplacesNoneWhenOneCannotBeWritten)
{
    // The second path's folder does not exist, so that member of the group cannot be written. The
    // first file, listed before it, must stay untouched.
    fs::path a = dir / "x.bin", b = dir / "missing" / "x.hdr";
    std::ofstream(a) << "old bin";
    std::string error, failed;
    EXPECT_FALSE(replaceFiles({{a.string(), "new bin"}, {b.string(), "new hdr"}}, error, failed));
    EXPECT_EQ(failed, b.string());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(slurp(a), "old bin");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileReplaceTest, ThroughALinkReplacesTheTarget)
{
    fs::path target = dir / "t.txt", link = dir / "l.txt";
    std::ofstream(target) << "old";
    fs::create_symlink(target, link);
    std::string error;
    ASSERT_TRUE(replaceFile(link.string(), "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(target), "new");
}

}  // namespace

namespace {

TEST_F(FileReplaceTest, GroupReplacesNoneWhenATargetIsADirectory)
{
    fs::path bin = dir / "p.bin", hdr = dir / "p.hdr";
    std::ofstream(bin) << "old bin";
    fs::create_directory(hdr);
    std::string error, failed;
    EXPECT_FALSE(replaceFiles({{bin.string(), "new bin"}, {hdr.string(), "new hdr"}}, error, failed));
    EXPECT_EQ(failed, hdr.string());
    EXPECT_EQ(error, "Is a directory");
    EXPECT_EQ(slurp(bin), "old bin");
    // Two entries: p.bin and the p.hdr folder, which must still be a folder.
    EXPECT_EQ(entries(), 2u);
}

TEST_F(FileReplaceTest, GroupReplacesAllAndLeavesNothingBeside)
{
    fs::path a = dir / "p.bin", b = dir / "p.hdr";
    std::ofstream(a) << "old";
    std::string error, failed;
    ASSERT_TRUE(replaceFiles({{a.string(), "A"}, {b.string(), "B"}}, error, failed)) << error;
    EXPECT_EQ(slurp(a), "A");
    EXPECT_EQ(slurp(b), "B");
    EXPECT_EQ(entries(), 2u);
}

}  // namespace
