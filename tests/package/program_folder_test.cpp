// The console build finds its tools through the real location of its
// executable, as the workbench does: a link to the program elsewhere (the
// installed bin/zlkbuild -> ../lib/zelkor/zlkbuild) still uses the
// toolchain/ beside the real file.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using zelkor::test::ConsoleResult;

class ProgramFolder : public zelkor::test::ConsoleTest {};

TEST_F(ProgramFolder, ZlkbuildThroughLinksUsesTheToolsBesideItsRealFile)
{
    fs::copy(ZLK_TEMPLATE_SOURCE_DIR "/minimal", dir / "project");
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "other");
    fs::create_symlink(ZLKBUILD_PATH, dir / "other/zlkbuild");
    fs::create_symlink("../other/zlkbuild", dir / "bin/zlkbuild");  // a link to a link, relative
    for (const char *program : {"other/zlkbuild", "bin/zlkbuild"}) {
        SCOPED_TRACE(program);
        fs::remove_all(dir / "project/build");
        ConsoleResult r = shell(std::string(program) + " project/minimal.zlkprj");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Code space utilization"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_regular_file(dir / "project/build/main.hdr"));
    }
}

}  // namespace
