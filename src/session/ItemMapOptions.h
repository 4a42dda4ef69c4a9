#pragma once
// Item map options: which source goes to which destination, item by item.
// A one-to-one map has one item; a many-into-one map has one item per chosen
// source table, all loading into the one destination; a many-to-many map
// (TNToNItemMapOptions) keeps a list of table pairs. A map knows the
// session's source and destination sets but does not own them.

#include <string>

#include "session/DestSetOptions.h"
#include "session/SourceSetOptions.h"

namespace kalverin {

// The destination name that asks for a table named like the source table.
inline constexpr const char* ToBeCreated = "To Be Created";

class TItemMapOptions : public TDataConvertModel {
public:
    virtual void SetSourceSet(TSourceSetOptions* set) { sourceSet_ = set; }
    virtual void SetDestSet(TDestSetOptions* set) { destSet_ = set; }
    virtual size_t Count() const = 0;
    // Points the source set and the destination set at item k.
    virtual void Select(size_t k) = 0;
    virtual void AfterConvertOne(size_t k) {}
    // The watermark column item k names of its own (empty: none of its own).
    virtual std::string ItemWatermark(size_t k) const { return {}; }
    // Whether selecting item k created its destination table.
    virtual bool CreatedDest(size_t k) const { return false; }

    void SaveToFile(TIniFile&, const std::string&) const override {}
    void LoadFromFile(const TIniFile&, const std::string&) override {}

protected:
    TSourceSetOptions* sourceSet_ = nullptr;
    TDestSetOptions* destSet_ = nullptr;
};

class T1To1ItemMapOptions : public TItemMapOptions {
    KALVERIN_CLASS(T1To1ItemMapOptions)
public:
    size_t Count() const override { return 1; }
    // Makes the destination table first when the item asks for it and it is missing.
    void Select(size_t) override;
    bool Equals(const TDataConvertModel& other) const override;
};

class TNTo1ItemMapOptions : public TItemMapOptions {
    KALVERIN_CLASS(TNTo1ItemMapOptions)
public:
    size_t Count() const override { return sourceSet_ ? sourceSet_->Count() : 0; }
    // Selects source item k and marks the destination as shared, first and last.
    void Select(size_t k) override;
    bool Equals(const TDataConvertModel& other) const override;
};

}  // namespace kalverin
