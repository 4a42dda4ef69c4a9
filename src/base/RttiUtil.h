#pragma once
// The class registry: per-kind classes are registered under a qualified name
// ("UMsSqlDBDictionary.TMsSqlDBDictionary") and created by that name, so that
// generic code never names a concrete class. Thread-safe.

#include <functional>
#include <memory>
#include <string>

#include "base/Error.h"

namespace kalverin {

// Root of every class the registry creates; knows its own class name.
class TObject {
public:
    virtual ~TObject() = default;
    virtual std::string ClassName() const = 0;
};

// A component is created with an owner (always none in Kalverin).
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner = nullptr) : owner_(owner) {}
    TComponent* Owner() const { return owner_; }

private:
    TComponent* owner_;
};

// Declares the class-name members of a registered class.
#define KALVERIN_CLASS(Name)                              \
public:                                                   \
    static constexpr const char* StaticClassName = #Name; \
    std::string ClassName() const override { return StaticClassName; }

class TRttiUtil {
public:
    using ObjectCreator = std::function<std::unique_ptr<TObject>()>;
    using ComponentCreator = std::function<std::unique_ptr<TComponent>(TComponent*)>;

    // Registers a class under `qualifiedName`; registering twice is harmless.
    static void RegisterObject(const std::string& qualifiedName, ObjectCreator creator);
    static void RegisterComponent(const std::string& qualifiedName, ComponentCreator creator);

    template <class T>
    static void RegisterType(const std::string& qualifiedName) {
        if constexpr (std::is_base_of_v<TComponent, T>) {
            RegisterComponent(qualifiedName,
                              [](TComponent* owner) { return std::unique_ptr<TComponent>(new T(owner)); });
        } else {
            RegisterObject(qualifiedName, [] { return std::unique_ptr<TObject>(new T()); });
        }
    }
    // Registers T under "U" + name without "T" + "." + name, the usual unit rule.
    template <class T>
    static void RegisterType() {
        const std::string name = T::StaticClassName;
        RegisterType<T>("U" + name.substr(1) + "." + name);
    }

    static bool IsRegistered(const std::string& qualifiedName);

    // Fails with "Can not find class type: " + name when it is not registered.
    static std::unique_ptr<TObject> CreateObject(const std::string& qualifiedName);
    static std::unique_ptr<TComponent> CreateComponent(const std::string& qualifiedName, TComponent* owner);

    // Creates and checks that the object is a Base; fails with "Cast Error: ...".
    template <class Base>
    static std::unique_ptr<Base> CreateObjectAs(const std::string& qualifiedName) {
        return Cast<Base>(CreateObject(qualifiedName), "TObject");
    }
    template <class Base>
    static std::unique_ptr<Base> CreateComponentAs(const std::string& qualifiedName, TComponent* owner) {
        return Cast<Base>(CreateComponent(qualifiedName, owner), "TComponent");
    }

    // Hook through which the registry reports a missing class (the log layer
    // sets it so that the error is logged as well as raised).
    static void SetErrorReporter(std::function<void(const std::string&)> reporter);

private:
    template <class Base, class From>
    static std::unique_ptr<Base> Cast(std::unique_ptr<From> object, const char* fromName) {
        if (auto* typed = dynamic_cast<Base*>(object.get())) {
            object.release();
            return std::unique_ptr<Base>(typed);
        }
        throw EKalverinError(std::string("Cast Error: ") + fromName + " to " + Base::StaticClassName +
                             ", Real type: " + object->ClassName());
    }
};

}  // namespace kalverin
