#pragma once
// Adds the source and destination database kinds to the application, the
// command-line run and the database version lines.

#include <string>

#include "app/ConvertApp.h"

namespace kalverin {

class TDBConvertApp : public TConvertApp {
public:
    static TDBConvertApp& DBInstance();  // "TDBConvertApp not create."

    const std::string& SourceDBType() const { return sourceDBType_; }
    const std::string& DestDBType() const { return destDBType_; }
    virtual bool IsSameDB() const { return false; }

    bool RunCmdLine() override;
    std::string GetSystemInfo() const override;
    // "DB Type: ..." CR LF "Version: ..." when that side's connection is open; else empty.
    std::string GetSourceDBInfo() const;
    std::string GetDestDBInfo() const;

protected:
    void CreateDBObjects() override;
    void FreeDBObjects() override;
    virtual std::string InitSourceDBType() = 0;
    virtual std::string InitDestDBType() = 0;
    // Server version of each side's open connection; empty when closed.
    virtual std::string SourceServerVersion() const { return {}; }
    virtual std::string DestServerVersion() const { return {}; }

private:
    std::string sourceDBType_;
    std::string destDBType_;
};

}  // namespace kalverin
