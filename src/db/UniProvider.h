#pragma once
// The data-access provider components. Each names the provider that a
// connection's ProviderName selects; they are created by their qualified class
// names so that both provider names are known to the program.

#include <string>

#include "base/RttiUtil.h"

namespace kalverin {

class TUniProvider : public TComponent {
public:
    using TComponent::TComponent;
    virtual std::string GetProviderName() const = 0;
};

class TSQLServerUniProvider : public TUniProvider {
    KALVERIN_CLASS(TSQLServerUniProvider)
public:
    using TUniProvider::TUniProvider;
    std::string GetProviderName() const override { return "SQL Server"; }
};

class TDBFUniProvider : public TUniProvider {
    KALVERIN_CLASS(TDBFUniProvider)
public:
    using TUniProvider::TUniProvider;
    std::string GetProviderName() const override { return "DBF"; }
};

}  // namespace kalverin
