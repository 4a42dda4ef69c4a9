// Running programs without a shell, and replacing files in one step.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"
#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Process.h"

namespace kalverin {
namespace {

TEST(ProcessTest, ArgumentsReachTheProgramUnchanged) {
    const std::vector<std::string> words = {"two words", "$HOME", "`id`", "it's", "a;b", "*", ""};
    std::vector<std::string> argv = {"printf", "<%s>"};
    argv.insert(argv.end(), words.begin(), words.end());
    const TProcessResult result = RunProcess(argv);
    EXPECT_EQ(result.Status, 0);
    std::string expected;
    for (const auto& w : words) expected += "<" + w + ">";
    EXPECT_EQ(result.Output, expected);
}

TEST(ProcessTest, InputOutputStatusAndErrors) {
    // More than a pipe holds in each direction at once.
    const std::string big(1 << 20, 'x');
    const TProcessResult echoed = RunProcess({"cat"}, big);
    EXPECT_TRUE(echoed.Ok());
    EXPECT_EQ(echoed.Output.size(), big.size());

    const TProcessResult failed = RunProcess({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(failed.Status, 3);
    EXPECT_EQ(failed.Output, "out\n");
    EXPECT_EQ(failed.Error, "err\n");

    // A program that stops reading early does not end this process.
    EXPECT_TRUE(RunProcess({"true"}, big).Ok());

    const TProcessResult missing = RunProcess({"no-such-program-here"});
    EXPECT_EQ(missing.Status, 127);
    EXPECT_NE(missing.Error.find("no-such-program-here"), std::string::npos);
    EXPECT_FALSE(ProgramExists("no-such-program-here"));
    EXPECT_TRUE(ProgramExists("sh"));
    EXPECT_EQ(FindProgram("/bin/sh"), "/bin/sh");
}

TEST(AtomicFileTest, ReplacesWholeFilesWithTheirModeAndNamesFailures) {
    test::TempDir dir;
    const std::string path = dir.File("secret.ini");
    WriteFileAtomically(path, "old\n", 0600);
    WriteFileAtomically(path, "new\n", 0600);
    EXPECT_EQ(test::ReadFile(path), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(test::FileExists(path + ".tmp"));
    // A temporary file left by a killed writer, readable by all, does not
    // lend its mode to the secret written next.
    test::WriteFile(path + ".tmp", "half");
    ASSERT_EQ(::chmod((path + ".tmp").c_str(), 0666), 0);
    WriteFileAtomically(path, "newer\n", 0600);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::ReadFile(path), "newer\n");
    try {
        WriteFileAtomically(dir.File("missing/folder.ini"), "x", 0644);
        FAIL() << "wrote into a missing folder";
    } catch (const EKalverinError& e) {
        EXPECT_NE(std::string(e.what()).find("missing/folder.ini\": No such file or directory"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace kalverin
