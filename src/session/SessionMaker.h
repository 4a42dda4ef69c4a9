#pragma once
// What a session asks of the session object factory without knowing it: a
// new, empty session of its own kind, and the kind of a file by its
// extension. The factory is the maker.

#include <memory>
#include <string>

namespace kalverin {

class TConvertSession;
class TConvertTypeOptions;

class TSessionMaker {
public:
    virtual ~TSessionMaker() = default;
    // A new, empty session of a kind, with its file setting.
    virtual std::unique_ptr<TConvertSession> NewSession(const TConvertTypeOptions& convertType) const = 0;
};

// The maker the application published (its session object factory); fails when there is none.
const TSessionMaker& CurrentSessionMaker();

// The ConvertType of an extension through the current factory, or the
// built-in table when no factory is published.
std::string ConvertTypeOfExtension(const std::string& extension);

}  // namespace kalverin
