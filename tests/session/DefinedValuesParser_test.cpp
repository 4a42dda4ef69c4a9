// Substitution values and macros of the SQL window's text.

#include <gtest/gtest.h>

#include "session/DefinedValuesParser.h"

namespace kalverin {
namespace {

struct SubstitutionCase {
    const char* text;
    const char* expected;
};

// Parse reads the DEFINE line. Substitute then replaces each &&name that has a value and drops the
// DEFINE line with its line break. Undefined names stay as written, quotes around a value are
// taken off, and names inside quotes and brackets are replaced too.
TEST(DefinedValuesParser, SubstitutesDefinedNamesAndDropsDefinitions) {
    const SubstitutionCase cases[] = {
        {"DEFINE a = 5\nselect &&a", "select 5"},
        {"DEFINE a=5 b=x\nselect &&a, '&&b'", "select 5, 'x'"},
        {"select &&b", "select &&b"},                        // no definition at all
        {"DEFINE a = 1\nselect &&a, &&b", "select 1, &&b"},  // b stays
        {"DEFINE t=\"my table\"\nselect * from [&&t]", "select * from [my table]"},
        {"DEFINE n = 7\nselect &&n + &&n", "select 7 + 7"},
        {"DEFINE a = 5\r\nselect &&a\r\n", "select 5\r\n"},
    };
    for (const auto& c : cases) {
        TDefinedValuesParser parser;
        parser.Parse(c.text);
        EXPECT_EQ(parser.Substitute(c.text), c.expected) << c.text;
    }
}

TEST(DefinedValuesParser, FindsMacrosOutsideQuotesAndComments) {
    using V = std::vector<std::string>;
    // Single-ampersand names come once each, in first-seen order. Names in quotes or comments,
    // double-ampersand names and a lone ampersand are not macros.
    EXPECT_EQ(TDefinedValuesParser::FindMacros("select &x, &y, &x"), (V{"x", "y"}));
    EXPECT_EQ(TDefinedValuesParser::FindMacros("select '&notme', &&notme -- &comment\n/* &c2 */ &yes"), (V{"yes"}));
    EXPECT_EQ(TDefinedValuesParser::FindMacros("select a & b"), V{});
    // Whole names are matched, so &xy takes its own value rather than x's value followed by y.
    EXPECT_EQ(TDefinedValuesParser::ApplyMacros("select &x, '&x', &xy", {{"x", "1"}, {"xy", "2"}}),
              "select 1, '&x', 2");
}

TEST(DefinedValuesParser, SplitsLikeACommandLine) {
    using V = std::vector<std::string>;
    EXPECT_EQ(TDefinedValuesParser::SplitCommandLine("DEFINE a=1  b=\"two words\""),
              (V{"DEFINE", "a=1", "b=two words"}));
    // An empty pair of quotes adds nothing to the word it starts.
    EXPECT_EQ(TDefinedValuesParser::SplitCommandLine("\"\"x y"), (V{"x", "y"}));
}

}  // namespace
}  // namespace kalverin
