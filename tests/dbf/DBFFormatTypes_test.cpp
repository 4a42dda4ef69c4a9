// Which column types each format accepts, asked without touching a file.

#include <gtest/gtest.h>

#include "dbf/formats/DBFDBase.h"

namespace kalverin {
namespace {

// DBFFormatAcceptsType answers from the format and a type string alone, which may carry a size
// such as "Char(254)"; an unknown type name is rejected. dBase IV accepts Float but not Integer,
// and of these formats only Visual FoxPro accepts Varchar and Currency.
TEST(DBFFormatTypes, EachFormatAcceptsItsOwnTypes) {
    struct Case {
        TDBFFormat format;
        const char* type;
        bool accepted;
    };
    const Case cases[] = {
        {TDBFFormat::dfdBaseIII, "Char(254)", true},
        {TDBFFormat::dfdBaseIII, "Varchar(10)", false},
        {TDBFFormat::dfVisualFoxPro, "Varchar(10)", true},
        {TDBFFormat::dfdBaseIII, "Integer", false},
        {TDBFFormat::dfdBaseIII, "Memo", true},
        {TDBFFormat::dfdBaseIII, "Double", false},
        {TDBFFormat::dfdBaseIV, "Float", true},
        {TDBFFormat::dfdBaseIV, "Integer", false},
        {TDBFFormat::dfdBaseVII, "Integer", true},
        {TDBFFormat::dfdBaseVII, "Currency", false},
        {TDBFFormat::dfVisualFoxPro, "Currency", true},
        {TDBFFormat::dfVisualFoxPro, "Integer", true},
        {TDBFFormat::dfdBaseVII, "no such type", false},
    };
    // The failure message names the format and the type string that gave the wrong answer.
    for (const auto& c : cases)
        EXPECT_EQ(DBFFormatAcceptsType(c.format, c.type), c.accepted) << DBFFormatName(c.format) << " " << c.type;
}

}  // namespace
}  // namespace kalverin
