#pragma once
// Batch files: a small shell script that runs one saved session unattended,
//
//     #!/bin/sh
//     exec "/usr/bin/kalverin"  session="/data/customers.uld" logfile="/data/customers.log"
//
// with every value quoted for the shell. The logon is not on the line: the
// creator first writes the current source and destination logons into the
// session file's [SourceDB] and [TargetDB] sections, where the run finds them
// (the password stays there, enciphered, and the file is kept 0600).
// TLogonBatchFileCreator is the application's one creator; the desktop's
// dialog drives it through Check, Write and the display texts.

#include <string>

namespace kalverin {

class TDBLogonOption;

class TBatchOptions {
public:
    virtual ~TBatchOptions() = default;
    std::string ParameterName = "session";
    std::string SessionFile;
    std::string LogFile;
    std::string BatchFile;
    std::string ProgramPath;  // the program the script runs; empty: this program
    std::string ErrorText;    // the message of the last failed check

    // The session, log and batch file names must be given; on failure
    // ErrorText says which is missing.
    virtual bool Check();
};

class TLogonBatchOptions : public TBatchOptions {
public:
    TDBLogonOption* SourceLogon = nullptr;  // not owned; may be null
    TDBLogonOption* DestLogon = nullptr;

    // The logon options' own checks first, then the file names.
    bool Check() override;
};

class TLogonBatchFileCreator {
public:
    TLogonBatchFileCreator(TDBLogonOption* sourceLogon = nullptr, TDBLogonOption* destLogon = nullptr);

    // The program the scripts run; empty: this program.
    std::string ProgramPath;

    // Options filled for a session file: the log file and the batch file are
    // named like it with ".log" and ".sh".
    TLogonBatchOptions OptionsFor(const std::string& sessionFile) const;
    // Checks and writes: the logon sections into the session file, then the
    // script (replacing an older one, run bit set). Returns false with
    // ErrorText set when the check fails; nothing is written then. Errors
    // while writing are raised.
    bool Create(TLogonBatchOptions& options) const;

    // The script's command line for `options` (without "#!/bin/sh").
    static std::string CommandLine(const TBatchOptions& options, const std::string& programPath);
    // The kind line of a side: the database kind + " (Source DB)" or " (Target DB)".
    static std::string SideTitle(const TDBLogonOption& option, bool source);
    // A side's logon as command-line parameters, passwords masked.
    static std::string MaskedLogonText(const TDBLogonOption& option);

private:
    TDBLogonOption* source_;
    TDBLogonOption* dest_;
};

}  // namespace kalverin
