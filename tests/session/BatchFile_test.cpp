// The batch file creator: the logon sections of the session file and a shell
// script that passes every value through the shell unchanged.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "base/IniFile.h"
#include "db/logon/DBFDBLogonOption.h"
#include "db/logon/MsSqlDBLogonOption.h"
#include "session/BatchFileCreator.h"

using namespace kalverin;
using kalverin::test::ReadFile;
using kalverin::test::RunCommand;
using kalverin::test::TempDir;
using kalverin::test::WriteFile;

namespace {

// A SQL Server source with server authentication and a DBF destination whose database is the given
// folder. The password holds a dollar sign, a backtick and a double quote, so any place that
// leaked it or quoted it badly would show up.
struct Logons {
    TMsSqlDBLogonOption source;
    TDBFDBLogonOption dest;
    explicit Logons(const std::string& folder) {
        source.Server = "db1";
        source.Database = "sales";
        source.Authentication = ServerAuthentication;
        source.Username = "sa";
        source.Password = "s3cr$t`x\"";
        dest.Database = folder;
    }
};

}  // namespace

TEST(BatchFile, ScriptPassesOddPathsThroughTheShellUnchanged) {
    TempDir dir;
    // A stand-in program that prints each argument on its own line.
    const std::string program = dir.File("my $prog `x`.sh");
    // The script prints each argument on its own line and exits with 3, so both the arguments and
    // the exit status can be checked.
    WriteFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\nexit 3\n");
    ::chmod(program.c_str(), 0755);

    TBatchOptions options;
    // Each path carries a character the shell would act on: a single quote, double quotes, $HOME,
    // a backslash and a command in backticks.
    options.SessionFile = dir.Path() + "/it's a \"session\" $HOME.uld";
    options.LogFile = dir.Path() + "/back\\slash `date`.log";
    const std::string script = dir.File("run.sh");
    // CommandLine is the script's only command, so the script's output and status are the
    // program's.
    WriteFile(script, "#!/bin/sh\n" + TLogonBatchFileCreator::CommandLine(options, program) + "\n");
    const auto result = RunCommand("sh " + kalverin::test::ShellQuote(script), false);
    EXPECT_EQ(result.status, 3);  // exec: the program's status is the script's
    // Exactly two arguments arrive, session= and logfile= followed by the paths byte for byte, so
    // nothing was expanded or split.
    EXPECT_EQ(result.output, "session=" + options.SessionFile + "\nlogfile=" + options.LogFile + "\n");
}

// The session file already holds a [SourceDB] section with a stale server, which Create must
// overwrite while keeping [Load].
TEST(BatchFile, CreateWritesTheLogonSectionsAndAnExecutableScriptWithoutPassword) {
    TempDir dir;
    Logons logons(dir.Path());
    TLogonBatchFileCreator creator(&logons.source, &logons.dest);
    const std::string session = dir.File("orders list.uld");
    WriteFile(session, "[Load]\nConvertType=TableToTable\n[SourceDB]\nServer=old\nStale=1\n");

    // OptionsFor puts the log and batch files beside the session file with its extension swapped:
    // "orders list.uld" gives "orders list.log" and "orders list.sh".
    auto options = creator.OptionsFor(session);
    EXPECT_EQ(options.LogFile, dir.File("orders list.log"));
    EXPECT_EQ(options.BatchFile, dir.File("orders list.sh"));
    ASSERT_TRUE(creator.Create(options)) << options.ErrorText;

    const TIniFile ini(session, false);
    EXPECT_EQ(ini.ReadString("SourceDB", "Server"), "db1");  // replaced in place
    EXPECT_EQ(ini.ReadString("Load", "ConvertType"), "TableToTable");
    EXPECT_EQ(ini.ReadString("TargetDB", "Database"), dir.Path());
    // The password is stored in the session file, so that file must be readable by its owner
    // alone.
    EXPECT_NE(ini.ReadString("SourceDB", "Password"), "");
    struct stat st {};
    ASSERT_EQ(::stat(session.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string script = ReadFile(options.BatchFile);
    // The script starts with the shell line and execs the quoted program. It names the session
    // file in double quotes and never holds the password.
    EXPECT_EQ(script.rfind("#!/bin/sh\nexec \"", 0), 0u) << script;
    EXPECT_NE(script.find("session=\"" + session + "\""), std::string::npos);
    EXPECT_EQ(script.find("s3cr"), std::string::npos);
    ASSERT_EQ(::stat(options.BatchFile.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    // Shown to the user: the kind line and the logon with its password masked.
    EXPECT_EQ(TLogonBatchFileCreator::SideTitle(logons.source, true), "SQL Server (Source DB)");
    const std::string shown = TLogonBatchFileCreator::MaskedLogonText(logons.source);
    EXPECT_EQ(shown.find("s3cr"), std::string::npos);
    EXPECT_NE(shown.find("mssql_password=\"******\""), std::string::npos) << shown;
}

// Every case must fail, set ErrorText, and leave both the session file and the script untouched.
// The unchanged options fail on the missing destination folder. The other cases drop the
// destination logon first, so the folder check no longer stops them before the empty name is
// found.
TEST(BatchFile, FailedCheckTouchesNothing) {
    TempDir dir;
    Logons logons(dir.File("missing-folder"));
    TLogonBatchFileCreator creator(&logons.source, &logons.dest);
    const std::string session = dir.File("s.uld");
    WriteFile(session, "[Load]\n");
    struct Case {
        std::function<void(TLogonBatchOptions&)> change;
        std::string error;
    };
    const Case cases[] = {
        {[](TLogonBatchOptions&) {}, "Path " + dir.File("missing-folder") + " not exists."},
        {[&](TLogonBatchOptions& o) {
             o.DestLogon = nullptr;
             o.LogFile.clear();
         },
         "Please enter log file name."},
        {[&](TLogonBatchOptions& o) {
             o.DestLogon = nullptr;
             o.SessionFile.clear();
         },
         "Please enter sessoin file name."},
        {[&](TLogonBatchOptions& o) {
             o.DestLogon = nullptr;
             o.BatchFile.clear();
         },
         "Please enter batch file name."},
    };
    for (const auto& c : cases) {
        // Each case starts from fresh options, so one case's change does not carry into the next.
        auto options = creator.OptionsFor(session);
        c.change(options);
        EXPECT_FALSE(creator.Create(options));
        EXPECT_EQ(options.ErrorText, c.error);
        EXPECT_EQ(ReadFile(session), "[Load]\n");
        EXPECT_FALSE(kalverin::test::FileExists(dir.File("s.sh")));
    }
}
