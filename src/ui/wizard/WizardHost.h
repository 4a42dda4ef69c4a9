#pragma once
// What the conversion wizard needs of the window that opens it: the two
// sides, how their windows are captioned, the batch file creator the wizard
// saves logons with, and a way to have the object trees read their lists
// again once the wizard closes. The main window is the host; the wizard's
// launcher knows it only through this interface.

#include <string>

class QWidget;

namespace kalverin {

class TDBObjectFactory;
class TLogonBatchFileCreator;

class TWizardHost {
public:
    virtual ~TWizardHost() = default;

    // The window the wizard and its messages open over.
    virtual QWidget* HostWindow() = 0;
    virtual TDBObjectFactory& SourceFactory() const = 0;
    virtual TDBObjectFactory& DestFactory() const = 0;
    // "Source " or "Target " + the side's provider name.
    virtual std::string SidePrefix(bool source) const = 0;
    virtual TLogonBatchFileCreator& BatchFileCreator() const = 0;
    // Both object trees read their lists again.
    virtual void RefreshObjectTrees() = 0;
};

}  // namespace kalverin
