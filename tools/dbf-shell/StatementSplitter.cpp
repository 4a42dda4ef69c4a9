/*
 * Splits a script at semicolons that lie outside quoted text and comments, in one left-to-right
 * scan. Quoted text and comments are copied into the current statement unchanged, and an unclosed
 * quote or comment runs to the end of the script. For example, "select 'a;b'; -- x;\nselect 1"
 * gives two statements: "select 'a;b'" and the comment line with "select 1".
 */
#include "StatementSplitter.h"

#include "base/TextUtil.h"

namespace kalverin {

std::vector<std::string> SplitStatements(const std::string& script) {
    std::vector<std::string> statements;
    std::string current;
    auto finish = [&] {
        std::string statement = Trim(current);
        if (!statement.empty()) statements.push_back(std::move(statement));
        current.clear();
    };
    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // Copy the quoted text whole; a doubled quote stays inside it.
            const char close = c == '[' ? ']' : c;
            current += c;
            for (++i; i < script.size(); ++i) {
                current += script[i];
                if (script[i] == close) {
                    // Only '', "" and `` are doubled quotes; inside brackets the first ] ends the
                    // name.
                    if (close != ']' && i + 1 < script.size() && script[i + 1] == close) {
                        current += script[++i];
                        continue;
                    }
                    break;
                }
            }
        } else if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
            while (i < script.size() && script[i] != '\n') current += script[i++];
            // The loop stops on the newline. Adding it here keeps the comment from running into
            // the next line, and the outer ++i then steps past it.
            if (i < script.size()) current += '\n';
        } else if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {
            const size_t end = script.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? script.size() : end + 2;
            current.append(script, i, stop - i);
            // Set one back, since the loop's ++i steps past the comment's end.
            i = stop - 1;
        } else if (c == ';') {
            finish();
        } else {
            current += c;
        }
    }
    finish();
    return statements;
}

}  // namespace kalverin
