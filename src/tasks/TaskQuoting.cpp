/*
 * Quotes and escapes the texts a task carries into unit names, unit file values, Exec lines, shell
 * commands and crontab lines. Each function walks its input once, character by character. Those
 * writing a unit file value, an Exec word or a crontab line first call RefuseLineBreaks; the shell
 * quoting functions and SystemdEscape accept any byte.
 */
#include "tasks/TaskQuoting.h"

#include <cstdio>

#include "base/Error.h"

namespace kalverin {

namespace {

void RefuseLineBreaks(const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos)
        throw EKalverinError("A scheduled task's texts must not contain a line break: " + text);
}

bool IsPlain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '.';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// For example, "my task/a" becomes "my\x20task-a" and ".x" becomes "\x2ex". A literal "-" is not
// plain and becomes "\x2d", which is what lets SystemdUnescape read every "-" as "/".
std::string SystemdEscape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '/') {
            out += '-';
        } else if (IsPlain(c) && !(i == 0 && c == '.')) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string SystemdUnescape(const std::string& escaped) {
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '-') {
            out += '/';
        } else if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x' &&
                   HexValue(escaped[i + 2]) >= 0 && HexValue(escaped[i + 3]) >= 0) {
            // Decodes only a complete "\x" with two hex digits; any other backslash is kept as it
            // is.
            out += static_cast<char>(HexValue(escaped[i + 2]) * 16 + HexValue(escaped[i + 3]));
            i += 3;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

std::string SystemdValue(const std::string& value) {
    RefuseLineBreaks(value);
    std::string out;
    for (char c : value) {
        // systemd treats "%" as the start of a specifier, so "50%" is written "50%%".
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

std::string SystemdQuoteWord(const std::string& word) {
    RefuseLineBreaks(word);
    std::string out = "\"";
    for (char c : word) {
        // Backslash and double quote each get a backslash; "$" and "%" are doubled instead, so
        // "$HOME" is written "$$HOME".
        if (c == '\\' || c == '"') out += '\\';
        else if (c == '$' || c == '%') out += c;
        out += c;
    }
    return out + "\"";
}

std::string SystemdCommandLine(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : " ") + SystemdQuoteWord(word);
    return out;
}

std::string ShellQuoteWord(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        // A quote cannot appear inside single quotes, so this closes the quote, adds an escaped
        // one and reopens: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string ShellCommandLine(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : " ") + ShellQuoteWord(word);
    return out;
}

std::string CronCommand(const std::string& command) {
    RefuseLineBreaks(command);
    std::string out;
    for (char c : command) {
        // Cron turns a bare "%" into a line break; "date +%s" is written "date +\%s".
        if (c == '%') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace kalverin
