// zlkbuild PROJECT.zlkprj: loads a project as the workbench does and builds it
// with the tools beside this program, writing the build log to standard output
// byte for byte as the workbench's log pane shows it. Load warnings go to
// standard error. Exit status: 0 built, 1 build failed, 2 usage error or no
// such project file. The settings file is neither read nor written.
#include "Build.h"
#include "MessageText.h"
#include "Project.h"
#include "Settings.h"
#include "StdoutCheck.h"
#include "ToolProcess.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef ZLK_VERSION
#error "ZLK_VERSION must give the project's version"
#endif

namespace {

using namespace zelkor::project;

class ConsoleDialogs : public ProjectDialogs {
public:
    void warning(const std::string &text) override
    {
        std::fprintf(stderr, "%s\n", zelkor::files::printable(text).c_str());
    }
};

// The log goes out as it grows; the "editor" is the text of the opened
// project file, enough for the error mapping's line check.
class ConsoleBuildHost : public BuildHost {
public:
    explicit ConsoleBuildHost(const Project &project) : project_(project) {}

    void append(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
    void clearLog() override {}
    void openProjectEntry(size_t index) override { current_ = &project_.files().at(index); }
    int lineCount() const override
    {
        if (!current_)
            return 0;
        size_t lines = 1;
        for (char c : current_->text)
            lines += c == '\n';
        return lines > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(lines);
    }
    void setCaretLine(int) override {}
    void setBreakMarker(int) override {}

private:
    const Project &project_;
    const ProjectFile *current_ = nullptr;
};

constexpr const char *kHelp =
    "Usage: zlkbuild PROJECT.zlkprj\n"
    "Build a Zelkor project on the console exactly as the workbench's Build does.\n"
    "\n"
    "Runs the preprocessor toolchain/zlkcpp2 on the project's topmost .zlc file,\n"
    "empties its line markers, runs the compiler toolchain/zlkcomp2 on the result\n"
    "and checks its outputs, all in the folder build/ beside the main file. The\n"
    "tools are found beside the zlkbuild program itself; the workbench's settings\n"
    "file is neither read nor written. Standard output gets the build log byte for\n"
    "byte as the workbench's log pane shows it (CR LF line ends), a compiler error\n"
    "mapped back to the project file and line; warnings about the project file go\n"
    "to standard error.\n"
    "\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n"
    "\n"
    "Exit status:\n"
    "  0  built\n"
    "  1  the build failed\n"
    "  2  usage error, or no such project file\n";

int run(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::fputs(std::strcmp(argv[1], "--help") == 0 ? kHelp : "zlkbuild " ZLK_VERSION "\n", stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: zlkbuild PROJECT.zlkprj\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::path given(argv[1]);
    std::filesystem::path absolute = std::filesystem::absolute(given, ec).lexically_normal();
    if (ec || !std::filesystem::is_regular_file(absolute, ec)) {
        std::fprintf(stderr, "zlkbuild: no project file %s\n", zelkor::files::printable(argv[1]).c_str());
        return 2;
    }

    ConsoleDialogs dialogs;
    Project project(dialogs);
    project.LoadProject(absolute.string());

    BuildTools tools{ProgramFolder(), kDefaultPreprocessorRelativeFp, kDefaultCompilerRelativeFp};
    PreprocessorOutput preprocessed;
    ConsoleBuildHost host(project);
    return BuildCommand(project, tools, preprocessed, host) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = run(argc, argv);
    return zelkor::files::finishStdout("zlkbuild", status);
}
