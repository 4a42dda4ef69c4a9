#pragma once
// Helpers shared by the test suites: temporary folders, whole-file reading and
// writing, running a command with its output captured, and reading back the
// words the shell makes of a quoted text.

#include <string>
#include <vector>

namespace kalverin::test {

// A fresh folder removed again when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Path() + "/" + name
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

struct CommandResult {
    int status = -1;     // exit status, or -1 when the command did not end normally
    std::string output;  // standard output (and standard error when merged)
};
// Runs `command` through /bin/sh; standard error goes to the output too when
// `mergeStderr` is true.
CommandResult RunCommand(const std::string& command, bool mergeStderr = true);
// Quotes a text for /bin/sh.
std::string ShellQuote(const std::string& text);
// The words /bin/sh makes of `words` (quoted text as it would follow a
// command's name), each exactly as a program would receive it; nothing in
// them is run. Throws std::runtime_error when the shell refuses the text.
std::vector<std::string> ShellWords(const std::string& words);

// The source and build folders of the project.
std::string SourceDir();
std::string BuildDir();
// The folder every test's HOME points at (made by the test main).
std::string TestHome();

}  // namespace kalverin::test
