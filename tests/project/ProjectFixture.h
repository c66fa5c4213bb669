// Shared pieces of the project tests: a fresh folder per test (the current
// directory is restored afterwards, builds move it), recorders for the
// project's interfaces to the main window, and a file-size limit that makes
// writes fail even for root.
#pragma once

#include "Project.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zelkor::test {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path &p, const std::string &text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class TempFolderTest : public ::testing::Test {
protected:
    fs::path dir;      // the test's own folder
    std::string base;  // dir as text, with a trailing '/'

    void SetUp() override
    {
        startDir_ = fs::current_path();
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(testing::TempDir()) / "zlk_project" / (std::string(info->test_suite_name()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        base = dir.string() + "/";
    }
    void TearDown() override { fs::current_path(startDir_); }

    void write(const std::string &name, const std::string &text) { writeFile(dir / name, text); }
    std::string read(const std::string &name) { return readFile(dir / name); }

private:
    fs::path startDir_;
};

struct RecordingDialogs : project::ProjectDialogs {
    std::vector<std::string> warnings;
    void warning(const std::string &text) override { warnings.push_back(text); }
};

// Records the calls of the project hooks, in order, as short texts.
struct RecordingView : project::ProjectView {
    std::vector<std::string> calls;
    std::vector<std::string> keywords;
    std::string testScript = "(never set)";
    TargetDescription target;

    void fileAdded(size_t index) override { calls.push_back("fileAdded " + std::to_string(index)); }
    void filesCleared() override { calls.push_back("filesCleared"); }
    void closeTabsForProjectClose() override { calls.push_back("closeTabs"); }
    void keepOnlyPlaceholderTab() override { calls.push_back("placeholderOnly"); }
    void placeholderTabShown() override { calls.push_back("placeholderShown"); }
    void applyProjectKeywords(const std::vector<std::string> &k) override
    {
        keywords = k;
        calls.push_back("keywords " + std::to_string(k.size()));
    }
    void assignTarget(const TargetDescription &t) override
    {
        target = t;
        calls.push_back("assignTarget");
    }
    void setTestScript(const std::string &path) override
    {
        testScript = path;
        calls.push_back("testScript");
    }
};

// While alive, files of this process cannot grow beyond `bytes`: writes fail
// with EFBIG, whoever runs the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace zelkor::test
