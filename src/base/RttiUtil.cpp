/*
 * A process-wide registry of creator functions keyed by qualified class name, for plain objects
 * and for owned components. Registration replaces any earlier creator of the same name. Lookups
 * copy the creator out under a shared lock and call it after the lock is released. A name that
 * cannot be found goes to the optional reporter and then raises EKalverinError.
 */
#include "base/RttiUtil.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace kalverin {

namespace {

struct Registry {
    std::shared_mutex mutex;
    std::map<std::string, TRttiUtil::ObjectCreator> objects;
    std::map<std::string, TRttiUtil::ComponentCreator> components;
    // Called with the message for every failed lookup, before the exception is thrown.
    std::function<void(const std::string&)> reporter;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

[[noreturn]] void NotFound(const std::string& name) {
    const std::string message = "Can not find class type: " + name;
    std::function<void(const std::string&)> reporter;
    {
        std::shared_lock lock(TheRegistry().mutex);
        // The reporter is copied out and called after the lock is released. A reporter that calls
        // SetErrorReporter would otherwise deadlock on the shared_mutex.
        reporter = TheRegistry().reporter;
    }
    if (reporter) reporter(message);
    throw EKalverinError(message);
}

}  // namespace

void TRttiUtil::RegisterObject(const std::string& qualifiedName, ObjectCreator creator) {
    std::unique_lock lock(TheRegistry().mutex);
    // Registering a name again replaces the earlier creator.
    TheRegistry().objects[qualifiedName] = std::move(creator);
}

void TRttiUtil::RegisterComponent(const std::string& qualifiedName, ComponentCreator creator) {
    std::unique_lock lock(TheRegistry().mutex);
    TheRegistry().components[qualifiedName] = std::move(creator);
}

bool TRttiUtil::IsRegistered(const std::string& qualifiedName) {
    std::shared_lock lock(TheRegistry().mutex);
    return TheRegistry().objects.count(qualifiedName) || TheRegistry().components.count(qualifiedName);
}

std::unique_ptr<TObject> TRttiUtil::CreateObject(const std::string& qualifiedName) {
    ObjectCreator creator;
    ComponentCreator componentCreator;
    {
        std::shared_lock lock(TheRegistry().mutex);
        // The objects map is searched first, so a name registered in both maps is built by its
        // object creator.
        if (auto it = TheRegistry().objects.find(qualifiedName); it != TheRegistry().objects.end())
            creator = it->second;
        else if (auto c = TheRegistry().components.find(qualifiedName); c != TheRegistry().components.end())
            componentCreator = c->second;
    }
    // Creators run outside the lock, so a creator may itself register names or create other
    // objects.
    if (creator) return creator();
    // A component created through CreateObject gets no owner.
    if (componentCreator) return componentCreator(nullptr);
    NotFound(qualifiedName);
}

// Only component creators are searched here; a name registered solely as an object is reported as
// not found.
std::unique_ptr<TComponent> TRttiUtil::CreateComponent(const std::string& qualifiedName, TComponent* owner) {
    ComponentCreator creator;
    {
        std::shared_lock lock(TheRegistry().mutex);
        if (auto it = TheRegistry().components.find(qualifiedName); it != TheRegistry().components.end())
            creator = it->second;
    }
    if (!creator) NotFound(qualifiedName);
    return creator(owner);
}

void TRttiUtil::SetErrorReporter(std::function<void(const std::string&)> reporter) {
    std::unique_lock lock(TheRegistry().mutex);
    TheRegistry().reporter = std::move(reporter);
}

}  // namespace kalverin
