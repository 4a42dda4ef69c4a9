#pragma once
// Substitution values of a SQL window's text. A line "DEFINE a=5 b=x" (blanks
// around "=" allowed, words grouped by double quotes) defines values; every
// "&&name" with a definition is replaced by its value and the DEFINE part of
// the line is dropped from the text that runs. A single "&name" outside
// quotes is a macro whose value the user is asked for.

#include <map>
#include <string>
#include <vector>

namespace kalverin {

class TDefinedValuesParser {
public:
    // Reads the definitions of `text`.
    void Parse(const std::string& text);

    // The text without its DEFINE parts and with "&&name" replaced where
    // name has a definition; other "&&name" stay as they are.
    std::string Substitute(const std::string& text) const;

    // The macro names ("&name", not "&&name") of a text, in order of first
    // appearance, outside quoted strings and comments.
    static std::vector<std::string> FindMacros(const std::string& text);
    // Replaces the macros of `text` by the given values.
    static std::string ApplyMacros(const std::string& text, const std::map<std::string, std::string>& values);

    // Words of a command line: blanks separate, double quotes group, a
    // doubled double quote at the start of a word is skipped.
    static std::vector<std::string> SplitCommandLine(const std::string& text);

private:
    std::map<std::string, std::string> definitions_;
};

}  // namespace kalverin
