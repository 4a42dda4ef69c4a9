#pragma once
// A conversion session: the six option models of one conversion (kind,
// sources, destinations, item map, rows, misc), saved to and loaded from a
// session file, and configured item by item for the executor. Sessions are
// made by the session object factory (SessionObjectFactory.h), which chooses
// the models for the kind; the session owns them. Not thread-safe.

#include <memory>
#include <string>
#include <vector>

#include "session/ConvertTypeOptions.h"
#include "session/DestSetOptions.h"
#include "session/ItemMapOptions.h"
#include "session/IncrementalRead.h"
#include "session/RunOptions.h"
#include "session/SessionFileSetting.h"
#include "session/SourceSetOptions.h"

namespace kalverin {

class TConvertItem;

class TTaskSession {
public:
    virtual ~TTaskSession() = default;

    TSessionFileSetting FileSetting;
    std::string SectionName;
    std::string FileName;

    // Keeps the old file as file + ".bak", remembers the file in the kind's
    // recent list, then writes the session into it (SaveOptions).
    virtual void SaveToFile(const std::string& file);
    virtual void LoadFromFile(const std::string& file) = 0;
    virtual bool Equals(const TTaskSession& other) const = 0;
    // Writes the session into `file` without the ".bak" copy and the recent list.
    virtual void SaveOptions(const std::string& file) = 0;
    virtual bool IsEmpty() const = 0;
    virtual std::unique_ptr<TTaskSession> CreateSameKind() const = 0;
    virtual std::string GetDescription() const = 0;

protected:
    void Remember(const std::string& file) const;
};

class TConvertSession : public TTaskSession {
public:
    TConvertSession(TConvertTypeOptions convertType, std::unique_ptr<TSourceSetOptions> sourceSet,
                    std::unique_ptr<TDestSetOptions> destSet, std::unique_ptr<TItemMapOptions> itemMap);
    ~TConvertSession() override;

    TConvertTypeOptions& ConvertType() { return convertType_; }
    const TConvertTypeOptions& ConvertType() const { return convertType_; }
    TSourceSetOptions& SourceSet() { return *sourceSet_; }
    const TSourceSetOptions& SourceSet() const { return *sourceSet_; }
    TDestSetOptions& DestSet() { return *destSet_; }
    const TDestSetOptions& DestSet() const { return *destSet_; }
    TItemMapOptions& ItemMap() { return *itemMap_; }
    const TItemMapOptions& ItemMap() const { return *itemMap_; }
    TConvertRowsSelectOptions& RowsSelect() { return rowsSelect_; }
    const TConvertRowsSelectOptions& RowsSelect() const { return rowsSelect_; }
    TConvertMiscOptions& Misc() { return misc_; }
    const TConvertMiscOptions& Misc() const { return misc_; }
    TConvertItem& Item() { return *item_; }
    // The six models in save order.
    std::vector<TDataConvertModel*> Models() const;

    void LoadFromFile(const std::string& file) override;
    // Reads the models from `file` as LoadFromFile does, but neither takes
    // the file as the session's nor remembers it (a private copy of a session).
    void LoadOptions(const std::string& file);
    bool Equals(const TTaskSession& other) const override;
    void SaveOptions(const std::string& file) override;
    bool IsEmpty() const override;
    std::unique_ptr<TTaskSession> CreateSameKind() const override;
    std::string GetDescription() const override;

    size_t GetItemCount() const { return itemMap_->Count(); }
    // Points the sets at item `index` and hands the current options to the item.
    void ConfigOne(size_t index);
    void AfterConvertOne(size_t index) { itemMap_->AfterConvertOne(index); }
    std::string GetSourceName() const;
    std::string GetDestName() const;
    // The unit word of the summary: "tables" for a table set, else "files".
    std::string UnitWord() const;
    // The watermark of item `index` (after ConfigOne selected it): its own
    // column, else the session's "Watermark", remembered in WatermarkFile,
    // else beside the session file (WatermarkStore.h).
    TItemWatermark WatermarkOf(size_t index) const;
    std::string WatermarkFile;
    // WatermarkFile, else the file beside the session file (empty without one).
    std::string WatermarkFilePath() const;
    // Where an interactive run dumps the session before it runs: "recent." +
    // the kind's extension in the per-user folder.
    std::string RecentCopyPath() const;

private:
    TConvertTypeOptions convertType_;
    std::unique_ptr<TSourceSetOptions> sourceSet_;
    std::unique_ptr<TDestSetOptions> destSet_;
    std::unique_ptr<TItemMapOptions> itemMap_;
    TConvertRowsSelectOptions rowsSelect_;
    TConvertMiscOptions misc_;
    std::unique_ptr<TConvertItem> item_;
};

// Whether a session file holds a stored password (its logon sections), so
// that it and its ".bak" copy are kept readable by their owner only.
bool SessionFileHoldsPassword(const std::string& file);

}  // namespace kalverin
