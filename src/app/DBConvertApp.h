#pragma once
// Adds the source and destination database kinds to the application, the
// command-line run and the database version lines.

#include <memory>
#include <string>

#include "app/ConvertApp.h"

namespace kalverin {

class TDBObjectFactory;
class TDBConvertObjectFactory;

class TDBConvertApp : public TConvertApp {
public:
    static TDBConvertApp& DBInstance();  // "TDBConvertApp not create."
    TDBConvertApp();
    ~TDBConvertApp() override;

    const std::string& SourceDBType() const { return sourceDBType_; }
    const std::string& DestDBType() const { return destDBType_; }
    virtual bool IsSameDB() const { return false; }

    bool RunCmdLine() override;
    TDBLogonOption* GetSourceLogonOption() const override;
    TDBLogonOption* GetDestLogonOption() const override;
    TDBObjectFactory* SourceDBFactory() const { return sourceDB_.get(); }
    TDBObjectFactory* DestDBFactory() const { return IsSameDB() ? sourceDB_.get() : destDB_.get(); }
    TDBConvertObjectFactory* SourceConvertFactory() const { return sourceConvert_.get(); }
    TDBConvertObjectFactory* DestConvertFactory() const { return destConvert_.get(); }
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
    virtual std::string SourceServerVersion() const;
    virtual std::string DestServerVersion() const;

private:
    std::string sourceDBType_;
    std::string destDBType_;
    std::unique_ptr<TDBObjectFactory> sourceDB_;
    std::unique_ptr<TDBObjectFactory> destDB_;
    std::unique_ptr<TDBConvertObjectFactory> sourceConvert_;
    std::unique_ptr<TDBConvertObjectFactory> destConvert_;
};

}  // namespace kalverin
