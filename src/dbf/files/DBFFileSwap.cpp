#include "dbf/files/DBFFileSwap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "dbf/files/DBFFileStream.h"

namespace kalverin {

namespace {

// Journal layout: the signature, then per step "R" or "D", From and To, then
// the end mark; every item ends with a zero byte, so any file name fits.
const std::string kSignature = "KALVERIN FILE SWAP 1";
const std::string kEndMark = "END";

std::function<void(size_t)>& StepHook() {
    static std::function<void(size_t)> hook;
    return hook;
}

std::string JournalName(const std::string& tableFile) { return tableFile + ".SWP"; }

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A journal names files of the table's own folder only.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A new file may also come from a folder inside the table's folder (where
// a Replace writes the new table): "FOLDER/NAME".
bool IsSourceName(const std::string& name) {
    const size_t slash = name.find('/');
    return slash == std::string::npos ? IsPlainName(name)
                                      : IsPlainName(name.substr(0, slash)) && IsPlainName(name.substr(slash + 1));
}

// `path` relative to `folder` (both as written, "//" and "./" aside); a
// path outside it gives a name IsSourceName refuses.
std::string NameInFolder(const std::string& folder, const std::string& path) {
    const std::filesystem::path base = std::filesystem::path(folder.empty() ? "." : folder).lexically_normal();
    return std::filesystem::path(path).lexically_normal().lexically_relative(base).string();
}

// Brings a file, or a folder's entries, to the disk, so that a crash of the
// machine keeps the order of the steps as well.
void Sync(const std::string& path) {
    if (const int error = SyncToDisk(path); error != 0)
        throw EKalverinError("Cannot flush \"" + path + "\" to the disk: " + std::strerror(error));
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Reason() { return std::strerror(errno); }

void RunStep(const std::string& folder, const TFileSwapStep& step) {
    const std::string to = folder + step.To;
    if (step.From.empty()) {
        if (::unlink(to.c_str()) != 0 && errno != ENOENT)
            throw EKalverinError(FormatMessage("Cannot delete file, error \"%s\"", {Reason()}) + " (" + to + ")");
        return;
    }
    const std::string from = folder + step.From;
    // A step done before the process was killed has no source any more.
    if (!Exists(from)) return;
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw EKalverinError(FormatMessage("Cannot rename file, error \"%s\"", {Reason()}) + " (" + from + " to " + to +
                             ")");
}

void RunSteps(const std::string& tableFile, const std::vector<TFileSwapStep>& steps) {
    const std::string folder = FolderOf(tableFile);
    for (size_t i = 0; i < steps.size(); ++i) {
        RunStep(folder, steps[i]);
        if (StepHook()) StepHook()(i + 1);
    }
    Sync(folder.empty() ? "." : folder);
    const std::string journal = JournalName(tableFile);
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
        throw EKalverinError(FormatMessage("Cannot delete file, error \"%s\"", {Reason()}) + " (" + journal + ")");
}

// The steps of a complete journal; false for an incomplete or foreign one.
bool ReadJournal(const std::string& journal, std::vector<TFileSwapStep>& steps) {
    std::string text;
    {
        TDBFFileStream in(journal, TDBFFileStream::TMode::OpenExisting);
        text.resize(static_cast<size_t>(std::min<uint64_t>(in.Size(), 1 << 20)));
        text.resize(in.ReadAt(0, text.data(), text.size()));
    }
    std::vector<std::string> items;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) return false;
        items.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (items.size() < 2 || items.front() != kSignature || items.back() != kEndMark) return false;
    if ((items.size() - 2) % 3 != 0) return false;
    for (size_t i = 1; i + 1 < items.size(); i += 3) {
        const std::string& kind = items[i];
        TFileSwapStep step{items[i + 1], items[i + 2]};
        if ((kind != "R" && kind != "D") || (kind == "R") != !step.From.empty()) return false;
        if ((kind == "R" && !IsSourceName(step.From)) || !IsPlainName(step.To)) return false;
        steps.push_back(step);
    }
    return true;
}

}  // namespace

void SwapTableFiles(const std::string& tableFile, const std::vector<TFileSwapStep>& steps) {
    const std::string folder = FolderOf(tableFile);
    std::string text = kSignature + '\0';
    std::vector<TFileSwapStep> named;
    for (const TFileSwapStep& step : steps) {
        const std::string from = step.From.empty() ? std::string() : NameInFolder(folder, step.From);
        const std::string to = BaseName(step.To);
        if ((!step.From.empty() && !IsSourceName(from)) || !IsPlainName(to))
            throw EKalverinError("Cannot replace the files of table \"" + tableFile + "\": bad file name \"" +
                                 (IsPlainName(to) ? step.From : step.To) + "\"");
        text += std::string(step.From.empty() ? "D" : "R") + '\0';
        text += from + '\0' + to + '\0';
        named.push_back({from, to});
    }
    text += kEndMark + '\0';
    const std::string journal = JournalName(tableFile);
    {
        TDBFFileStream file(journal, TDBFFileStream::TMode::CreateNew);
        file.WriteNow(0, text.data(), text.size());
    }
    Sync(journal);
    Sync(folder.empty() ? "." : folder);
    RunSteps(tableFile, named);
}

void FinishTableFileSwap(const std::string& tableFile) {
    const std::string journal = JournalName(tableFile);
    if (!Exists(journal)) return;
    std::vector<TFileSwapStep> steps;
    if (ReadJournal(journal, steps)) {
        RunSteps(tableFile, steps);
        return;
    }
    // Written only in part: no step had begun, the old files stand.
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
        throw EKalverinError(FormatMessage("Cannot delete file, error \"%s\"", {Reason()}) + " (" + journal + ")");
}

void SetFileSwapStepHook(std::function<void(size_t done)> hook) { StepHook() = std::move(hook); }

}  // namespace kalverin
