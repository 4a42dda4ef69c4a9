/*
 * Saves, loads, compares and configures a conversion session by walking its six models in one
 * fixed order, and keeps session files that hold a password, along with their backups, owner-only.
 * Saving copies an existing file to ".bak" and records it in the recent list. It then rewrites the
 * file, keeping any keys the models do not write. Loading reads each model and lets it refresh.
 * The executor calls ConfigOne for each index; it selects that item in the map and hands the
 * current source and destination options and the item's watermark to the one shared item.
 */
#include "session/ConvertSession.h"

#include <sys/stat.h>

#include <filesystem>

#include "base/IniFile.h"
#include "base/Settings.h"
#include "base/TextUtil.h"
#include "base/UserFolders.h"
#include "log/Log.h"
#include "session/ConvertItem.h"
#include "session/SessionMaker.h"
#include "session/WatermarkStore.h"

namespace kalverin {

namespace fs = std::filesystem;

namespace {

// Checks both logon sections for either password key; one non-empty value is enough.
bool IniHoldsPassword(const TIniFile& ini) {
    for (const char* section : {"SourceDB", "TargetDB"}) {
        for (const char* key : {"Password", "SSHPassword"}) {
            if (!ini.ReadRawString(section, key).empty()) return true;
        }
    }
    return false;
}

// The mode a session file is written with: its present mode, narrowed to the
// owner when the file keeps a password.
mode_t SessionFileMode(const std::string& file, bool holdsPassword) {
    struct stat st {};
    // Uses the existing file's permission bits, or 0644 for a new file. With a password, group and
    // other bits are cleared and owner read and write are added: 0644 becomes 0600, and 0755
    // becomes 0700.
    mode_t mode = ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return holdsPassword ? (mode & 0700) | 0600 : mode;
}

void CopyToBackup(const std::string& file) {
    const std::string backup = file + ".bak";
    std::error_code ec;
    fs::copy_file(file, backup, fs::copy_options::overwrite_existing, ec);
    // A failed copy throws, and SaveToFile then never reaches SaveOptions, so the file is not
    // rewritten without a backup. The backup then gets the same mode rule as the session file.
    if (ec) throw EKalverinError("Cannot copy \"" + file + "\" to \"" + backup + "\": " + ec.message());
    ::chmod(backup.c_str(), SessionFileMode(file, SessionFileHoldsPassword(file)));
}

}  // namespace

bool SessionFileHoldsPassword(const std::string& file) { return IniHoldsPassword(TIniFile(file, false)); }

// --- TTaskSession

void TTaskSession::Remember(const std::string& file) const {
    // Sessions whose setting names no recent list are not recorded.
    if (!FileSetting.RecentListName.empty()) TMRUList(FileSetting.RecentListName).Add(file);
}

void TTaskSession::SaveToFile(const std::string& file) {
    FileName = file;
    // A new file gets no backup; an existing one is copied before it is overwritten.
    if (fs::exists(file)) CopyToBackup(file);
    Remember(file);
    SaveOptions(file);
}

// --- TConvertSession

TConvertSession::TConvertSession(TConvertTypeOptions convertType, std::unique_ptr<TSourceSetOptions> sourceSet,
                                 std::unique_ptr<TDestSetOptions> destSet, std::unique_ptr<TItemMapOptions> itemMap)
    : convertType_(std::move(convertType)),
      sourceSet_(std::move(sourceSet)),
      destSet_(std::move(destSet)),
      itemMap_(std::move(itemMap)),
      item_(std::make_unique<TConvertItem>()) {
    // The map is pointed at the sets the session owns, so selecting an item can move both sets
    // together.
    itemMap_->SetSourceSet(sourceSet_.get());
    itemMap_->SetDestSet(destSet_.get());
}

TConvertSession::~TConvertSession() = default;

std::vector<TDataConvertModel*> TConvertSession::Models() const {
    // This order is the save, load, describe and compare order. The by-value members are cast from
    // const so that all six models fit in one list.
    return {const_cast<TConvertTypeOptions*>(&convertType_),
            sourceSet_.get(),
            destSet_.get(),
            itemMap_.get(),
            const_cast<TConvertRowsSelectOptions*>(&rowsSelect_),
            const_cast<TConvertMiscOptions*>(&misc_)};
}

void TConvertSession::SaveOptions(const std::string& file) {
    if (SectionName.empty()) SectionName = "Convert";
    // Everything else the file holds (the logon sections, keys of other
    // programs) stays; the new content replaces the old file in one rename.
    TIniFile ini(file, false);
    for (auto* model : Models()) model->SaveToFile(ini, SectionName);
    // The mode is worked out from the merged content after every model has written, so a password
    // written by any model narrows the file before it is saved.
    ini.SetFileMode(SessionFileMode(file, IniHoldsPassword(ini)));
    ini.Save();
}

void TConvertSession::LoadFromFile(const std::string& file) {
    FileName = file;
    Remember(file);
    LoadOptions(file);
}

void TConvertSession::LoadOptions(const std::string& file) {
    if (SectionName.empty()) SectionName = "Convert";
    const TIniFile ini(file, false);
    // Each model refreshes right after its own load, before the next model loads.
    for (auto* model : Models()) {
        model->LoadFromFile(ini, SectionName);
        model->AfterLoad();
    }
    // A file without a ConvertType takes the kind from its extension. This replaces all four type
    // fields with the derived ones.
    if (convertType_.ConvertType.empty()) {
        convertType_ = TConvertTypeOptions(ConvertTypeOfExtension(fs::path(file).extension().string()));
    }
}

bool TConvertSession::Equals(const TTaskSession& other) const {
    // Equal only when both are convert sessions and each pair of models at the same position has
    // the same class and equal values; the class check comes first so Equals never throws here.
    const auto* o = dynamic_cast<const TConvertSession*>(&other);
    if (!o) return false;
    const auto mine = Models();
    const auto theirs = o->Models();
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i) {
        if (mine[i]->ClassName() != theirs[i]->ClassName() || !mine[i]->Equals(*theirs[i])) return false;
    }
    return true;
}

bool TConvertSession::IsEmpty() const {
    // A session tied to a file is never empty. Otherwise it is empty when the destination
    // description is blank or there are no items.
    if (!FileName.empty()) return false;
    return Trim(destSet_->GetDescription()).empty() || itemMap_->Count() == 0;
}

std::unique_ptr<TTaskSession> TConvertSession::CreateSameKind() const {
    return CurrentSessionMaker().NewSession(convertType_);
}

std::string TConvertSession::GetDescription() const {
    return "From : " + sourceSet_->GetDescription() + CRLF + "To : " + destSet_->GetDescription();
}

void TConvertSession::ConfigOne(size_t index) {
    itemMap_->Select(index);
    TLogger* log = TLog::GetLogger();
    for (auto* model : Models()) log->Debug(model->GetDescription());
    item_->Configure(&sourceSet_->Current(), &destSet_->Current(), &rowsSelect_, &misc_);
    item_->SetWatermark(WatermarkOf(index));
}

std::string TConvertSession::WatermarkFilePath() const {
    return WatermarkFile.empty() ? WatermarkFileOf(FileName) : WatermarkFile;
}

TItemWatermark TConvertSession::WatermarkOf(size_t index) const {
    TItemWatermark watermark;
    watermark.Column = itemMap_->ItemWatermark(index);
    // A blank or whitespace-only item column falls back to the session-wide watermark column.
    if (Trim(watermark.Column).empty()) watermark.Column = rowsSelect_.Watermark;
    watermark.File = WatermarkFilePath();
    watermark.DestCreated = itemMap_->CreatedDest(index);
    return watermark;
}

std::string TConvertSession::GetSourceName() const { return sourceSet_->Current().GetItemName(); }

std::string TConvertSession::GetDestName() const { return destSet_->Current().GetTableName(); }

std::string TConvertSession::RecentCopyPath() const { return UserAppFolder() + "recent." + FileSetting.DefaultExt; }

std::string TConvertSession::UnitWord() const { return convertType_.SourceType == "TableSet" ? "tables" : "files"; }

}  // namespace kalverin
