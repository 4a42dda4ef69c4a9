/*
 * Checks batch options and writes a shell script that reruns a saved session. Create validates
 * through the virtual Check chain, stores each present logon in the session file's logon sections,
 * then writes the script atomically with mode 0755. OptionsFor derives the log and script names
 * from the session file name. CommandLine builds the script's single command and is static, so a
 * caller can show the same line without writing anything.
 */
#include "session/BatchFileCreator.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/IniFile.h"
#include "base/UserFolders.h"
#include "db/logon/LogonOption.h"

namespace kalverin {

namespace fs = std::filesystem;

// The names are checked in the order session, log, batch, so ErrorText names only the first one
// missing.
bool TBatchOptions::Check() {
    ErrorText.clear();
    if (SessionFile.empty()) ErrorText = "Please enter sessoin file name.";
    else if (LogFile.empty()) ErrorText = "Please enter log file name.";
    else if (BatchFile.empty()) ErrorText = "Please enter batch file name.";
    return ErrorText.empty();
}

bool TLogonBatchOptions::Check() {
    ErrorText.clear();
    // Each non-null logon is validated before the file names. The first failing logon's message
    // wins, and the file names are then not checked.
    for (TDBLogonOption* option : {SourceLogon, DestLogon}) {
        if (option && !option->Validate()) {
            ErrorText = option->ErrorMessage;
            return false;
        }
    }
    return TBatchOptions::Check();
}

TLogonBatchFileCreator::TLogonBatchFileCreator(TDBLogonOption* sourceLogon, TDBLogonOption* destLogon)
    : source_(sourceLogon), dest_(destLogon) {}

TLogonBatchOptions TLogonBatchFileCreator::OptionsFor(const std::string& sessionFile) const {
    TLogonBatchOptions options;
    options.SourceLogon = source_;
    options.DestLogon = dest_;
    options.SessionFile = sessionFile;
    options.ProgramPath = ProgramPath;
    // With an empty session file the log and batch names stay empty, so Check fails later.
    // Example: "/data/a.uld" gives "/data/a.log" and "/data/a.sh".
    if (!sessionFile.empty()) {
        options.LogFile = fs::path(sessionFile).replace_extension(".log").string();
        options.BatchFile = fs::path(sessionFile).replace_extension(".sh").string();
    }
    return options;
}

std::string TLogonBatchFileCreator::CommandLine(const TBatchOptions& options, const std::string& programPath) {
    // exec: the script's exit status is the program's.
    return "exec " + BatchQuote(programPath) + "  " + options.ParameterName + "=" + BatchQuote(options.SessionFile) +
           " logfile=" + BatchQuote(options.LogFile);
}

bool TLogonBatchFileCreator::Create(TLogonBatchOptions& options) const {
    if (!options.Check()) return false;
    // The logon sections are written before the script, so they are already in the session file
    // when the script first runs.
    if (options.SourceLogon) options.SourceLogon->SaveToIni(options.SessionFile, "SourceDB");
    if (options.DestLogon) options.DestLogon->SaveToIni(options.SessionFile, "TargetDB");

    const std::string text =
        "#!/bin/sh\n" + CommandLine(options, options.ProgramPath.empty() ? ExecutablePath() : options.ProgramPath) +
        "\n";
    WriteFileAtomically(options.BatchFile, text, 0755);
    return true;
}

std::string TLogonBatchFileCreator::SideTitle(const TDBLogonOption& option, bool source) {
    return option.GetTitle() + (source ? " (Source DB)" : " (Target DB)");
}

std::string TLogonBatchFileCreator::MaskedLogonText(const TDBLogonOption& option) {
    return option.GetMaskedBatchText();
}

}  // namespace kalverin
