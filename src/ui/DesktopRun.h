#pragma once
// The interactive run of the program: the Qt application, the main window
// over the source (SQL Server) and destination (DBF) database sides, and the
// error dialog of the application's error handler. Returns when the main
// window has closed.

namespace kalverin {

int RunDesktop();

}  // namespace kalverin
