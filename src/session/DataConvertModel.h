#pragma once
// TDataConvertModel: the common base of every option model of a conversion
// session, so that a session saves, loads, compares and describes all of its
// parts by walking one list. Models write into and read from one section of a
// session file held in a TIniFile; the caller saves the file. Comparing models
// of two different classes is an error. Not thread-safe.

#include <string>

#include "base/Error.h"
#include "base/RttiUtil.h"

namespace kalverin {

class TIniFile;

class TDataConvertModel : public TObject {
public:
    virtual void SaveToFile(TIniFile& ini, const std::string& section) const = 0;
    virtual void LoadFromFile(const TIniFile& ini, const std::string& section) = 0;
    virtual bool Equals(const TDataConvertModel& other) const = 0;
    // Refreshes what depends on the loaded values; nothing by default.
    virtual void AfterLoad() {}
    virtual std::string GetDescription() const { return "DataConvertModel class " + ClassName(); }

protected:
    // `other` as this model's own class; fails for a model of another class.
    template <class T>
    static const T& SameClass(const T& self, const TDataConvertModel& other) {
        const auto* typed = dynamic_cast<const T*>(&other);
        if (!typed || typed->ClassName() != self.ClassName()) {
            throw EKalverinError("Cannot compare " + self.ClassName() + " with " + other.ClassName());
        }
        return *typed;
    }
};

}  // namespace kalverin
