#pragma once
// The session object factory: makes everything that depends on the kind of a
// conversion. TSessionObjectFactory is what a run needs (is this a session
// file, make a session from a file, an executor, a log outputer);
// TConvertSessionObjectFactory keeps the registration tables (session file
// kinds, and the class names of each item type's roles) and the generic rules
// of the three kinds; TMeridolSessionObjectFactory fills the tables for
// database-to-database sessions. The factory is filled at construction and
// only read afterwards. Everything it makes belongs to the caller.
//
// The desktop registers its own roles (packages, controllers) with
// RegisterSourceClass / RegisterDestClass and creates them by the names the
// tables give; GetDialogClassName names the dialog of a wizard page.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "session/ConvertTypeOptions.h"
#include "session/SessionFileSetting.h"
#include "session/SessionMaker.h"

namespace kalverin {

class TConvertSession;
class TConvertSessionExecutor;
class TConvertOutputer;
class TDestSetOptions;
class TItemMapOptions;
class TSourceOptions;
class TSourceSetOptions;
class TTableDestOptions;
class TTableItemMapDestColumnOptions;
class TTableItemMapSourceColumnOptions;

class TSessionObjectFactory {
public:
    virtual ~TSessionObjectFactory() = default;
    // True when the file's extension is a registered one (exact comparison).
    virtual bool IsSessionFile(const std::string& file) const = 0;
    // A session of the file's kind, loaded from the file.
    virtual std::unique_ptr<TConvertSession> CreateSession(const std::string& file) const = 0;
    virtual std::unique_ptr<TConvertSessionExecutor> CreateExecutor(const std::string& file) const = 0;
    // A log outputer that writes to `logFile` (nothing when it is empty).
    virtual std::unique_ptr<TConvertOutputer> CreateOutputer(const std::string& file,
                                                             const std::string& logFile) const = 0;
};

class TConvertSessionObjectFactory : public TSessionObjectFactory, public TSessionMaker {
public:
    bool IsSessionFile(const std::string& file) const override;
    std::unique_ptr<TConvertSession> CreateSession(const std::string& file) const override;
    std::unique_ptr<TConvertSessionExecutor> CreateExecutor(const std::string& file) const override;
    std::unique_ptr<TConvertOutputer> CreateOutputer(const std::string& file,
                                                     const std::string& logFile) const override;

    // A new, empty session of a kind, with its file setting.
    std::unique_ptr<TConvertSession> NewSession(const TConvertTypeOptions& convertType) const override;
    // The kind of a file from its sections ("[load]", "[unload]", "[import]",
    // "[export]", "[convert]"), else from its extension (any letter case).
    TConvertTypeOptions ConvertTypeOfFile(const std::string& file) const;
    // The ConvertType registered for an extension ("" when none); letter case ignored.
    std::string ConvertTypeOfExtension(const std::string& extension) const;
    // The file setting of a ConvertType; all texts empty for an unknown one.
    TSessionFileSetting GetSessionFileSetting(const std::string& convertType) const;
    std::vector<std::string> Extensions() const;

    // Class names (without "T") by item type and role.
    std::string GetSourceTypeClass(const std::string& itemType, const std::string& role) const;
    std::string GetDestTypeClass(const std::string& itemType, const std::string& role) const;
    void RegisterSourceClass(const std::string& itemType, const std::string& role, const std::string& className);
    void RegisterDestClass(const std::string& itemType, const std::string& role, const std::string& className);
    // The dialog class of a wizard page ("Source", "SourceSet", "Dest",
    // "DestSet", "Summary", "Convert"); fails with "Error ItemType/DlgType: ...".
    virtual std::string GetDialogClassName(const std::string& itemType, const std::string& dialogKind) const;

    std::unique_ptr<TSourceOptions> NewSourceOptions(const std::string& itemType) const;
    std::unique_ptr<TTableDestOptions> NewDestOptions(const std::string& itemType) const;
    std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& type) const;
    std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions& type) const;
    std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& type) const;
    virtual std::unique_ptr<TTableItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(
        const std::string& sourceType) const;
    virtual std::unique_ptr<TTableItemMapDestColumnOptions> NewItemMapDestColumnOptions(
        const std::string& destType) const;
    // Whether the field map shows the NULLIF column (no, in this program).
    virtual bool ShowNullIfColumn() const { return false; }
    static bool IsFileType(const std::string& itemType);

protected:
    void RegisterExtension(const std::string& extension, const std::string& convertType);
    void RegisterSessionFileSetting(const std::string& convertType, const TSessionFileSetting& setting);
    // "TConvertSessionObjectFactory." + operation + " Error ConvertTypeOptions: " + description.
    [[noreturn]] static void KindError(const std::string& operation, const TConvertTypeOptions& type);

private:
    template <class T>
    std::unique_ptr<T> CreateByName(const std::string& className) const;

    std::vector<std::pair<std::string, std::string>> extensions_;
    std::map<std::string, TSessionFileSetting> fileSettings_;
    std::map<std::string, std::map<std::string, std::string>> sourceClasses_;
    std::map<std::string, std::map<std::string, std::string>> destClasses_;
};

class TMeridolSessionObjectFactory : public TConvertSessionObjectFactory {
public:
    TMeridolSessionObjectFactory();
    std::string GetDialogClassName(const std::string& itemType, const std::string& dialogKind) const override;
    std::unique_ptr<TTableItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(
        const std::string& sourceType) const override;
    std::unique_ptr<TTableItemMapDestColumnOptions> NewItemMapDestColumnOptions(
        const std::string& destType) const override;
};

// The factory the application published; fails when there is none.
TConvertSessionObjectFactory& CurrentSessionObjectFactory();
void PublishSessionObjectFactory(TConvertSessionObjectFactory* factory);

}  // namespace kalverin
