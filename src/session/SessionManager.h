#pragma once
// TSessionManager: the application's one place that saves sessions for the
// user interface: whether a session is worth offering to save, what the save
// question says, how a name the user typed becomes a file, and the logon
// batch file made for a saved session. The desktop adds the dialogs around
// it; the batch file creator is not owned.

#include <string>

namespace kalverin {

class TConvertSession;
class TLogonBatchFileCreator;

class TSessionManager {
public:
    explicit TSessionManager(TLogonBatchFileCreator* batchCreator) : batchCreator_(batchCreator) {}
    TLogonBatchFileCreator* BatchFileCreator() const { return batchCreator_; }

    // Whether to offer saving: not for a session without file name and
    // without destination or item; otherwise when it has no file yet or
    // differs from a fresh load of its file.
    bool ShouldOfferSave(const TConvertSession& session) const;
    // "Save changed session now?" CR LF and the file name or the description.
    static std::string SaveQuestion(const TConvertSession& session);
    // The file a typed name stands for: a bare name goes, with blanks as "_",
    // into the documents folder "Kalverin"; a name without extension gets the
    // kind's. Fails with "Please choose/enter Sessoin file." for an empty name.
    static std::string CompleteFileName(const std::string& typed, const std::string& defaultExt);

private:
    TLogonBatchFileCreator* batchCreator_;
};

}  // namespace kalverin
