#pragma once
// What a wizard window needs published while it is open: the session object
// factory (made when the application has published none) and the convert
// context over the main window's two database sides, with a reader and
// writer factory for each. Restores what was published before when it goes.
// Main thread only.

#include <memory>

#include "session/ConvertContext.h"

namespace kalverin {

class TConvertSessionObjectFactory;
class TDBConvertObjectFactory;
class TDBObjectFactory;

class TWizardEnvironment {
public:
    TWizardEnvironment(TDBObjectFactory& source, TDBObjectFactory& dest);
    ~TWizardEnvironment();
    TWizardEnvironment(const TWizardEnvironment&) = delete;
    TWizardEnvironment& operator=(const TWizardEnvironment&) = delete;
    TDBObjectFactory& Source() const { return source_; }
    TDBObjectFactory& Dest() const { return dest_; }

private:
    TDBObjectFactory& source_;
    TDBObjectFactory& dest_;
    std::unique_ptr<TConvertSessionObjectFactory> ownFactory_;
    std::unique_ptr<TDBConvertObjectFactory> sourceConvert_;
    std::unique_ptr<TDBConvertObjectFactory> destConvert_;
    TConvertContext previous_;
};

}  // namespace kalverin
