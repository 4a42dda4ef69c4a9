/*
 * Implements the shared test helpers: a folder made by mkdtemp and removed with its contents when
 * the TempDir goes, whole-file binary reading and writing that throw std::runtime_error when the
 * file cannot be opened, and running a shell command through popen with its output captured.
 * ShellWords builds on RunCommand, letting the shell itself split the text.
 */
#include "TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kalverin::test {

TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/kalverin-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, so path_ takes the name actually made.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << bytes;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

CommandResult RunCommand(const std::string& command, bool mergeStderr) {
    CommandResult result;
    const std::string full = command + (mergeStderr ? " 2>&1" : "");
    FILE* pipe = popen(full.c_str(), "r");
    // When popen fails, the result keeps status -1 and empty output.
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    // Exit 3 gives 3; a command ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A quote closes the quoted text, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::vector<std::string> ShellWords(const std::string& words) {
    // Each word comes back ended by a NUL byte, which no word can hold.
    const CommandResult result = RunCommand("for a in " + words + "; do printf '%s\\0' \"$a\"; done", false);
    if (result.status != 0) throw std::runtime_error("/bin/sh refused the words: " + words);
    std::vector<std::string> out;
    size_t start = 0;
    // Output "a\0b\0" gives the words "a" and "b"; printf ends every word with a NUL byte, so no
    // text is left over after the last one.
    for (size_t end; (end = result.output.find('\0', start)) != std::string::npos; start = end + 1)
        out.push_back(result.output.substr(start, end - start));
    return out;
}

std::string SourceDir() { return KALVERIN_SOURCE_DIR; }
std::string BuildDir() { return KALVERIN_BUILD_DIR; }

std::string TestHome() {
    const char* home = std::getenv("HOME");
    // Empty when HOME is unset.
    return home ? home : "";
}

}  // namespace kalverin::test
