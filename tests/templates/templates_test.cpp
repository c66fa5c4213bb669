// Project templates: every template folder of temp/ holds project files in
// the form the IDE writes, builds the way the IDE builds it (preprocessor in
// the main file's folder, line markers emptied, compiler in build/) and runs
// in the simulator with its own test script and target sizes without a
// simulator error, a script warning or a failed check. The copy beside the
// programs is the same, byte for byte.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using zelkor::test::readFile;

struct ToolRun {
    int status;  // exit status; -1 when the tool could not run or died by a signal
    std::string output;  // standard output and standard error, merged as the IDE collects them
};

// Runs `argv` (argv[0] is the program's path) in `folder` without a shell;
// the merged output goes through `outputFile`, standard input is empty.
ToolRun runTool(const std::vector<std::string> &argv, const fs::path &folder, const fs::path &outputFile)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
        for (int fd : {out, in})
            if (fd >= 0)
                ::close(fd);
        return {-1, "cannot open " + outputFile.string() + " or /dev/null"};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    if (pid < 0)
        return {-1, "fork failed"};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return {-1, "waitpid failed"};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outputFile)};
}

// A project file as "KEY = value" lines: the first occurrence of a key counts.
struct ProjectFile {
    std::map<std::string, std::string> values;
    std::vector<std::string> lines;  // without their line ends
    bool crlf = true;  // every line ends in CR LF

    std::string value(const std::string &key) const
    {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    long number(const std::string &key) const
    {
        std::string v = value(key);
        if (v.empty() || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c); }))
            return -1;
        return std::stol(v);
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (long i = 0; i < number("NUMFILES"); i++)
            names.push_back(value("FILE" + std::to_string(i)));
        return names;
    }
};

ProjectFile parseProject(const std::string &text)
{
    ProjectFile p;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (lf == std::string::npos || line.empty() || line.back() != '\r')
            p.crlf = false;
        else
            line.pop_back();
        p.lines.push_back(line);
        size_t eq = line.find(" = ");
        if (eq != std::string::npos)
            p.values.emplace(line.substr(0, eq), line.substr(eq + 3));
        start = lf == std::string::npos ? text.size() : lf + 1;
    }
    return p;
}

// The text the IDE writes for the values of `p`, in its order of keys.
std::string canonicalProject(const ProjectFile &p)
{
    std::string text;
    auto line = [&](const std::string &key, const std::string &value) { text += key + " = " + value + "\r\n"; };
    for (const char *key : {"TARGET_PGM_START", "TARGET_PGM_SIZE", "TARGET_RAM_START", "TARGET_RAM_SIZE",
                            "TARGET_INIT_IP", "TARGET_INIT_SP", "TARGET_NUMKEYWORDS"})
        line(key, p.value(key));
    for (long i = 0; i < p.number("TARGET_NUMKEYWORDS"); i++)
        line("TARGET_KEYWORD" + std::to_string(i), p.value("TARGET_KEYWORD" + std::to_string(i)));
    text += "\r\n";
    line("NUMFILES", p.value("NUMFILES"));
    for (long i = 0; i < p.number("NUMFILES"); i++)
        line("FILE" + std::to_string(i), p.value("FILE" + std::to_string(i)));
    return text;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The preprocessed text with every line-marker line emptied, the lines kept
// in place and ended by CR LF, as the build hands it to the compiler.
std::string stripLineMarkers(const std::string &preprocessed)
{
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t lf = preprocessed.find('\n', start);
        std::string piece = preprocessed.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        if (piece.empty() || piece[0] != '#')
            out += piece;
        if (lf == std::string::npos)
            break;
        out += "\r\n";
        start = lf + 1;
    }
    return out;
}

std::vector<std::string> templateFolders()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(ZLK_TEMPLATE_SOURCE_DIR, ec))
        if (e.is_directory())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<fs::path> projectFiles(const fs::path &folder)
{
    std::vector<fs::path> projects;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        if (e.is_regular_file() && lower(e.path().extension().string()) == ".zlkprj")
            projects.push_back(e.path());
    std::sort(projects.begin(), projects.end());
    return projects;
}

// Lines the log of a known template must hold, beside the checks every
// template passes.
const std::map<std::string, std::vector<std::string>> expectedLogLines = {
    {"minimal", {"The program asks for 6 x 7\r\n", "(function returned 0x002A)\r\n"}},
    {"hardware", {"heater on\r\n", "heater off\r\n", "after warm-up the room stayed between ", "no faults\r\n"}},
    {"selftest", {"PASS  crc16(\"123456789\") = 10673 (0x29b1)\r\n", "Self test passed: "}},
};

TEST(TemplateFolder, HoldsTheShippedTemplatesEachWithAProject)
{
    std::vector<std::string> folders = templateFolders();
    for (const char *name : {"hardware", "minimal", "selftest"}) {
        EXPECT_NE(std::find(folders.begin(), folders.end(), name), folders.end()) << name;
        EXPECT_TRUE(fs::is_regular_file(fs::path(ZLK_TEMPLATE_SOURCE_DIR) / name / (std::string(name) + ".zlkprj")))
            << name;
    }
    for (const std::string &folder : folders)
        EXPECT_FALSE(projectFiles(fs::path(ZLK_TEMPLATE_SOURCE_DIR) / folder).empty()) << folder;
}

// The IDE offers the templates from temp/ beside its program: every file of
// a template is there unchanged, and nothing else is.
TEST(TemplateFolder, CopyBesideTheProgramsIsTheSame)
{
    const fs::path source(ZLK_TEMPLATE_SOURCE_DIR), copy(ZLK_TEMPLATE_COPY_DIR);
    std::vector<std::string> expected, found;
    for (const std::string &folder : templateFolders())
        for (const fs::directory_entry &e : fs::directory_iterator(source / folder))
            if (e.is_regular_file()) {
                std::string rel = folder + "/" + e.path().filename().string();
                expected.push_back(rel);
                EXPECT_EQ(readFile(copy / rel), readFile(e.path())) << rel;
            }
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(copy))
        if (e.is_regular_file())
            found.push_back(fs::relative(e.path(), copy).string());
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

class Template : public zelkor::test::ConsoleTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Template, BuildsAndPassesItsTestScript)
{
    const std::string name = GetParam();
    const fs::path work = dir / name;
    fs::copy(fs::path(ZLK_TEMPLATE_SOURCE_DIR) / name, work, fs::copy_options::recursive);

    for (const fs::path &projectPath : projectFiles(work)) {
        const std::string project = projectPath.stem().string();
        SCOPED_TRACE(name + "/" + projectPath.filename().string());

        // The file is exactly what the IDE would write for its values.
        const std::string text = readFile(projectPath);
        ProjectFile p = parseProject(text);
        EXPECT_TRUE(p.crlf) << "a line of the project file does not end in CR LF";
        EXPECT_EQ(text, canonicalProject(p));

        // The list names every file of the template, the test script among
        // them, and the topmost source file is the main file.
        std::vector<std::string> listed = p.files();
        std::string mainFile;
        for (const std::string &file : listed) {
            EXPECT_TRUE(fs::is_regular_file(work / file)) << file << " is listed but missing";
            if (mainFile.empty() && lower(fs::path(file).extension().string()) == ".zlc")
                mainFile = file;
        }
        for (const fs::directory_entry &e : fs::directory_iterator(work)) {
            std::string file = e.path().filename().string();
            if (lower(e.path().extension().string()) != ".zlkprj") {
                EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end()) << file << " is not listed";
            }
        }
        const std::string script = project + ".esc";
        EXPECT_NE(std::find(listed.begin(), listed.end(), script), listed.end()) << "no test script " << script;
        ASSERT_FALSE(mainFile.empty()) << "no .zlc file in the list";

        const long pgmSize = p.number("TARGET_PGM_SIZE"), ramSize = p.number("TARGET_RAM_SIZE");
        ASSERT_GT(pgmSize, 0);
        ASSERT_GT(ramSize, 0);
        EXPECT_LE(pgmSize, 65535);
        EXPECT_LE(ramSize, 65535);
        EXPECT_EQ(p.number("TARGET_INIT_SP"), ramSize) << "the stack starts at the top of the RAM";

        // Build as the IDE does.
        const std::string title = fs::path(mainFile).stem().string();
        const fs::path build = work / "build";
        fs::create_directories(build);
        ToolRun cpp = runTool({ZLK_CPP_PATH, "-w", "-nostdinc", "-o", "build/" + title + ".zlkprep", mainFile}, work,
                              dir / (project + ".cpp.txt"));
        ASSERT_EQ(cpp.status, 0) << cpp.output;
        std::string preprocessed = readFile(build / (title + ".zlkprep"));
        ASSERT_FALSE(preprocessed.empty());
        {
            std::ofstream zlk(build / (title + ".zlk"), std::ios::binary);
            zlk << stripLineMarkers(preprocessed);
            ASSERT_TRUE(zlk.flush()) << "cannot write " << (build / (title + ".zlk"));
        }
        ToolRun comp = runTool({ZLKCOMP_PATH, title + ".zlk"}, build, dir / (project + ".comp.txt"));
        ASSERT_EQ(comp.status, 0) << comp.output;
        EXPECT_EQ(comp.output, "");
        const auto imageSize = static_cast<long>(fs::file_size(build / (title + ".bin")));
        EXPECT_LT(imageSize, pgmSize) << "the image does not fit the program space";
        EXPECT_LT(imageSize, ramSize) << "no room for the stack above the program's data";

        // Simulate with the project's script and target.
        ToolRun run = runTool({ZLKRUN_PATH, "--script", script, "--pgm-size", std::to_string(pgmSize), "--ram-size",
                               std::to_string(ramSize), "build/" + title + ".hdr"},
                              work, dir / (project + ".log"));
        const std::string &log = run.output;
        EXPECT_EQ(run.status, 0) << log;
        EXPECT_EQ(log.rfind("(Program started.)\r\n", 0), 0u) << log;
        EXPECT_NE(log.find("(Program stopped.)\r\n"), std::string::npos) << log;
        for (const char *bad : {"Error", "Warning", "FAIL", "FAULT"})
            EXPECT_EQ(log.find(bad), std::string::npos) << "the log holds " << bad << ":\n" << log;
        auto known = expectedLogLines.find(name);
        if (known != expectedLogLines.end()) {
            for (const std::string &line : known->second)
                EXPECT_NE(log.find(line), std::string::npos) << "the log lacks " << line << ":\n" << log;
        }
    }
}

std::string testName(const ::testing::TestParamInfo<std::string> &info)
{
    std::string n;
    for (char c : info.param)
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Shipped, Template, ::testing::ValuesIn(templateFolders()), testName);

}  // namespace
