#pragma once
// The interactive run of the program: the Qt application, the main window
// over the source (SQL Server) and destination (DBF) database sides, and the
// error dialog of the application's error handler. Returns when the main
// window has closed.

namespace kalverin {

class TDBObjectFactory;

// Runs the window over the application's two database sides (not owned).
int RunDesktopWith(TDBObjectFactory& source, TDBObjectFactory& dest);
// The same over the application's sides, or over sides of its own when there
// is no application.
int RunDesktop();

}  // namespace kalverin
