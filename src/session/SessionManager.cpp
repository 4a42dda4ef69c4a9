/*
 * Answers the desktop's questions around saving a session. ShouldOfferSave compares the session
 * with a fresh load of its file through the published session object factory. SaveQuestion builds
 * the prompt text, and CompleteFileName turns what the user typed into a full file name.
 */
#include "session/SessionManager.h"

#include <filesystem>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "log/Log.h"
#include "session/ConvertSession.h"
#include "session/SessionObjectFactory.h"

namespace kalverin {

namespace fs = std::filesystem;

bool TSessionManager::ShouldOfferSave(const TConvertSession& session) const {
    if (session.IsEmpty()) return false;
    // A session that was never saved, or whose file is gone, has nothing to compare with, so
    // saving is offered.
    if (session.FileName.empty() || !fs::exists(session.FileName)) return true;
    try {
        const auto saved = CurrentSessionObjectFactory().CreateSession(session.FileName);
        return !saved->Equals(session);
    } catch (const std::exception&) {
        // A saved file that cannot be read is no copy of the session.
        LogCaughtException(TLogLevel::Debug, "Cannot compare with the saved session " + session.FileName);
        return true;
    }
}

std::string TSessionManager::SaveQuestion(const TConvertSession& session) {
    return std::string("Save changed session now?") + CRLF +
           (session.FileName.empty() ? session.GetDescription() : session.FileName);
}

std::string TSessionManager::CompleteFileName(const std::string& typed, const std::string& defaultExt) {
    std::string name = Trim(typed);
    if (name.empty()) throw EKalverinError("Please choose/enter Sessoin file.");
    // Only a name without '/' counts as bare; e.g. "my list" becomes UserDocumentsFolder() joined
    // directly with "my_list", then ".uld" is added when defaultExt is "uld".
    if (name.find('/') == std::string::npos) {
        for (auto& c : name) {
            if (c == ' ') c = '_';
        }
        name = UserDocumentsFolder() + name;
    }
    if (fs::path(name).extension().empty()) name += "." + defaultExt;
    return name;
}

}  // namespace kalverin
