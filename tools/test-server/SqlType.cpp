/*
 * Maps T-SQL type names to TSqlType values and derives from them the figures a SQL Server client
 * sees and the column type the SQLite store uses. Parse is the entry point: it reads the name and
 * its bracketed figures into id, length, precision, scale and the user-type fields, and checks
 * their allowed ranges. SystemTypes builds its list by parsing each canonical name. The remaining
 * methods only read the fields Parse filled in and turn them into type ids, byte lengths, catalog
 * columns and the SQLite declaration.
 */
#include "SqlType.h"

#include "SqlCollation.h"
#include "base/TextUtil.h"

#include <cstdlib>
#include <vector>

namespace kalverin::tds {

namespace {

struct TTypeName {
    const char* name;
    ESqlType id;
};

// integer, dec and sysname are aliases sharing an id with int, decimal and nvarchar, which is why
// SystemTypes and Name skip them; the three CLR names map to Udt and take their details from
// kBuiltinUdts.
const TTypeName kNames[] = {
    {"tinyint", ESqlType::TinyInt},
    {"smallint", ESqlType::SmallInt},
    {"int", ESqlType::Int},
    {"integer", ESqlType::Int},
    {"bigint", ESqlType::BigInt},
    {"bit", ESqlType::Bit},
    {"decimal", ESqlType::Decimal},
    {"dec", ESqlType::Decimal},
    {"numeric", ESqlType::Numeric},
    {"money", ESqlType::Money},
    {"smallmoney", ESqlType::SmallMoney},
    {"float", ESqlType::Float},
    {"real", ESqlType::Real},
    {"char", ESqlType::Char},
    {"varchar", ESqlType::VarChar},
    {"nchar", ESqlType::NChar},
    {"nvarchar", ESqlType::NVarChar},
    {"sysname", ESqlType::NVarChar},
    {"text", ESqlType::Text},
    {"ntext", ESqlType::NText},
    {"binary", ESqlType::Binary},
    {"varbinary", ESqlType::VarBinary},
    {"image", ESqlType::Image},
    {"date", ESqlType::Date},
    {"time", ESqlType::Time},
    {"datetime", ESqlType::DateTime},
    {"datetime2", ESqlType::DateTime2},
    {"smalldatetime", ESqlType::SmallDateTime},
    {"datetimeoffset", ESqlType::DateTimeOffset},
    {"uniqueidentifier", ESqlType::UniqueIdentifier},
    {"xml", ESqlType::Xml},
    {"sql_variant", ESqlType::Variant},
    {"hierarchyid", ESqlType::Udt},
    {"geography", ESqlType::Udt},
    {"geometry", ESqlType::Udt},
};

// The CLR types every database has, with the figures SQL Server gives them.
struct TBuiltinUdt {
    const char* name;
    EUdtKind kind;
    int userTypeId;
    const char* className;
};
// userTypeId is what UserTypeId reports for these types, and className followed by kTypesAssembly
// forms the assembly-qualified name that Parse stores.
const TBuiltinUdt kBuiltinUdts[] = {
    {"hierarchyid", EUdtKind::HierarchyId, 128, "Microsoft.SqlServer.Types.SqlHierarchyId"},
    {"geometry", EUdtKind::Geometry, 129, "Microsoft.SqlServer.Types.SqlGeometry"},
    {"geography", EUdtKind::Geography, 130, "Microsoft.SqlServer.Types.SqlGeography"},
};
const char* kTypesAssembly =
    ", Microsoft.SqlServer.Types, Version=11.0.0.0, Culture=neutral, PublicKeyToken=89845dcd8080cc91";

// Bytes by precision: 1-9 gives 5, 10-19 gives 9, 20-28 gives 13 and 29-38 gives 17; e.g.
// decimal(18,2) takes 9.
int DecimalBytes(int precision) { return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17; }
// Bytes of the time part by fractional scale: 0-2 gives 3, 3-4 gives 4 and 5-7 gives 5.
int TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

}  // namespace

// Each canonical name is parsed with its largest figures, giving varchar(8000), nvarchar(4000) and
// decimal(38,0), while plain float keeps its default of 53 and stays float; timestamp is added
// last as the row-version type.
std::vector<TSqlType> TSqlType::SystemTypes() {
    std::vector<TSqlType> types;
    for (const TTypeName& n : kNames) {
        const std::string name = n.name;
        if (name == "integer" || name == "dec" || name == "sysname") continue;
        std::string figures;
        if (name == "char" || name == "varchar" || name == "binary" || name == "varbinary") figures = "(8000)";
        else if (name == "nchar" || name == "nvarchar") figures = "(4000)";
        else if (name == "decimal" || name == "numeric") figures = "(38,0)";
        TSqlType t;
        if (Parse(name + figures, t)) types.push_back(t);
    }
    TSqlType rowVersion;
    if (Parse("timestamp", rowVersion)) types.push_back(rowVersion);
    return types;
}

bool TSqlType::Parse(std::string_view text, TSqlType& out) {
    // Letter case and outer white space are ignored; the figures are the text between the first
    // '(' and the next ')', so ' NVarChar ( 50 ) ' gives the name nvarchar and the figure 50.
    std::string t = LowerAscii(Trim(text));
    std::string args;
    const size_t open = t.find('(');
    if (open != std::string::npos) {
        const size_t close = t.find(')', open);
        if (close == std::string::npos) return false;
        args = t.substr(open + 1, close - open - 1);
        t = Trim(t.substr(0, open));
    }
    // A bracketed name such as [int] is accepted; the size check leaves a bare [] as it is.
    if (t.size() > 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
    // timestamp and rowversion become binary(8) with rowVersion set, which Name, FullName and
    // SystemTypeId check before they look at id.
    if ((t == "rowversion" || t == "timestamp") && args.empty()) {
        out = TSqlType{};
        out.id = ESqlType::Binary;
        out.length = 8;
        out.rowVersion = true;
        return true;
    }
    const TTypeName* found = nullptr;
    for (const TTypeName& n : kNames)
        if (t == n.name) found = &n;
    if (!found) return false;
    TSqlType r;
    r.id = found->id;
    // A CLR type takes no figures; the matching kBuiltinUdts row fills in its kind, the sys
    // schema, its user type id and its assembly name, and length is 892 for hierarchyid and -1 for
    // the other two.
    if (r.id == ESqlType::Udt) {
        if (!args.empty()) return false;
        for (const TBuiltinUdt& u : kBuiltinUdts) {
            if (t != u.name) continue;
            r.udt = u.kind;
            r.udtName = u.name;
            r.udtSchema = "sys";
            r.udtUserTypeId = u.userTypeId;
            r.length = u.kind == EUdtKind::HierarchyId ? 892 : -1;
            r.assemblyQualifiedName = std::string(u.className) + kTypesAssembly;
        }
        out = r;
        return true;
    }
    if (r.id == ESqlType::Variant && !args.empty()) return false;
    std::vector<std::string> parts;
    if (!args.empty())
        for (const std::string& p : Split(args, ',')) parts.push_back(Trim(p));
    // A missing or empty figure takes the default; other text goes through atoi, so non-digits
    // read as 0, which the range checks below reject where the type has them.
    auto num = [&](size_t i, int dflt) {
        if (i >= parts.size() || parts[i].empty()) return dflt;
        return std::atoi(parts[i].c_str());
    };
    switch (r.id) {
        case ESqlType::Decimal:
        case ESqlType::Numeric:
            // Plain decimal is (18,0); precision must be 1-38 and scale 0 up to the precision, so
            // decimal(5,6) is rejected.
            r.precision = num(0, 18);
            r.scale = num(1, 0);
            if (r.precision < 1 || r.precision > 38 || r.scale < 0 || r.scale > r.precision) return false;
            break;
        case ESqlType::Float:
            // float(n) with n of 24 or less becomes real; plain float or float(53) stays float.
            if (num(0, 53) <= 24) r.id = ESqlType::Real;
            break;
        case ESqlType::Char:
        case ESqlType::VarChar:
        case ESqlType::NChar:
        case ESqlType::NVarChar:
        case ESqlType::Binary:
        case ESqlType::VarBinary:
            // max is allowed only for varchar, nvarchar and varbinary and is kept as length -1;
            // char(max), nchar(max) and binary(max) fail.
            if (!parts.empty() && parts[0] == "max") {
                if (r.id == ESqlType::Char || r.id == ESqlType::NChar || r.id == ESqlType::Binary) return false;
                r.length = -1;
            } else {
                // Without a length, sysname is 128 and the others 1, so plain varchar means
                // varchar(1); the limit is 4000 for nchar and nvarchar and 8000 for the rest.
                r.length = num(0, found->name == std::string("sysname") ? 128 : 1);
                const int limit = (r.id == ESqlType::NChar || r.id == ESqlType::NVarChar) ? 4000 : 8000;
                if (r.length < 1 || r.length > limit) return false;
            }
            break;
        case ESqlType::Time:
        case ESqlType::DateTime2:
        case ESqlType::DateTimeOffset:
            // Fractional seconds default to 7 digits and may be 0-7.
            r.scale = num(0, 7);
            if (r.scale < 0 || r.scale > 7) return false;
            break;
        // Figures on other types, as in int(4), are split but not checked.
        default: break;
    }
    out = r;
    return true;
}

// Reverse lookup that skips the aliases, so an Int reads back as int, never integer, and sysname
// reads back as nvarchar; rowVersion and Udt are checked first because their names are not found
// by id.
std::string TSqlType::Name() const {
    if (rowVersion) return "timestamp";
    if (id == ESqlType::Udt) return udtName;
    for (const TTypeName& n : kNames)
        if (n.id == id && std::string(n.name) != "integer" && std::string(n.name) != "dec" &&
            std::string(n.name) != "sysname")
            return n.name;
    return "int";
}

// Appends the figures Parse kept: decimal(10,2), nvarchar(max) for length -1, datetime2(3); a row
// version stays a bare timestamp.
std::string TSqlType::FullName() const {
    const std::string n = Name();
    if (rowVersion) return n;
    switch (id) {
        case ESqlType::Decimal:
        case ESqlType::Numeric: return n + "(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
        case ESqlType::Char:
        case ESqlType::VarChar:
        case ESqlType::NChar:
        case ESqlType::NVarChar:
        case ESqlType::Binary:
        case ESqlType::VarBinary: return n + "(" + (length < 0 ? std::string("max") : std::to_string(length)) + ")";
        case ESqlType::Time:
        case ESqlType::DateTime2:
        case ESqlType::DateTimeOffset: return n + "(" + std::to_string(scale) + ")";
        default: return n;
    }
}

// xml counts as Unicode here but not as a character type in IsCharacter.
bool TSqlType::IsUnicode() const {
    return id == ESqlType::NChar || id == ESqlType::NVarChar || id == ESqlType::NText || id == ESqlType::Xml;
}

bool TSqlType::IsCharacter() const {
    return id == ESqlType::Char || id == ESqlType::VarChar || id == ESqlType::NChar || id == ESqlType::NVarChar ||
           id == ESqlType::Text || id == ESqlType::NText;
}

bool TSqlType::IsBinary() const { return id == ESqlType::Binary || id == ESqlType::VarBinary || id == ESqlType::Image; }

// CLR types report the id from kBuiltinUdts; every other type reports its system type id.
int TSqlType::UserTypeId() const { return id == ESqlType::Udt ? udtUserTypeId : SystemTypeId(); }

bool TSqlType::IsInteger() const {
    return id == ESqlType::TinyInt || id == ESqlType::SmallInt || id == ESqlType::Int || id == ESqlType::BigInt;
}

int TSqlType::SystemTypeId() const {
    // A row version has id Binary, so it must be caught before the switch to report its own id.
    if (rowVersion) return 189;
    switch (id) {
        case ESqlType::TinyInt: return 48;
        case ESqlType::SmallInt: return 52;
        case ESqlType::Int: return 56;
        case ESqlType::BigInt: return 127;
        case ESqlType::Bit: return 104;
        case ESqlType::Decimal: return 106;
        case ESqlType::Numeric: return 108;
        case ESqlType::Money: return 60;
        case ESqlType::SmallMoney: return 122;
        case ESqlType::Float: return 62;
        case ESqlType::Real: return 59;
        case ESqlType::Char: return 175;
        case ESqlType::VarChar: return 167;
        case ESqlType::NChar: return 239;
        case ESqlType::NVarChar: return 231;
        case ESqlType::Text: return 35;
        case ESqlType::NText: return 99;
        case ESqlType::Binary: return 173;
        case ESqlType::VarBinary: return 165;
        case ESqlType::Image: return 34;
        case ESqlType::Date: return 40;
        case ESqlType::Time: return 41;
        case ESqlType::DateTime: return 61;
        case ESqlType::DateTime2: return 42;
        case ESqlType::SmallDateTime: return 58;
        case ESqlType::DateTimeOffset: return 43;
        case ESqlType::UniqueIdentifier: return 36;
        case ESqlType::Xml: return 241;
        case ESqlType::Variant: return 98;
        case ESqlType::Udt: return 240;
    }
    // Reached only for a value outside the enumerators; it matches Int's id.
    return 56;
}

// Bytes a value may take: nvarchar counts two per character, so nvarchar(50) gives 100 while max
// stays -1, and datetime2(7) gives 5 + 3 = 8.
int TSqlType::MaxLengthBytes() const {
    switch (id) {
        case ESqlType::TinyInt:
        case ESqlType::Bit: return 1;
        case ESqlType::SmallInt: return 2;
        case ESqlType::Int:
        case ESqlType::SmallMoney:
        case ESqlType::Real:
        case ESqlType::SmallDateTime: return 4;
        case ESqlType::BigInt:
        case ESqlType::Money:
        case ESqlType::Float:
        case ESqlType::DateTime: return 8;
        case ESqlType::Decimal:
        case ESqlType::Numeric: return DecimalBytes(precision);
        case ESqlType::Char:
        case ESqlType::VarChar:
        case ESqlType::Binary:
        case ESqlType::VarBinary: return length;
        case ESqlType::NChar:
        case ESqlType::NVarChar: return length < 0 ? -1 : length * 2;
        case ESqlType::Text:
        case ESqlType::NText:
        case ESqlType::Image:
        // These report 16, not the size of their data.
        case ESqlType::UniqueIdentifier: return 16;
        case ESqlType::Date: return 3;
        case ESqlType::Time: return TimeBytes(scale);
        case ESqlType::DateTime2: return TimeBytes(scale) + 3;
        case ESqlType::DateTimeOffset: return TimeBytes(scale) + 5;
        case ESqlType::Xml: return -1;
        case ESqlType::Variant: return 8016;
        // hierarchyid's values are at most 892 bytes; the others have no limit.
        case ESqlType::Udt: return udt == EUdtKind::HierarchyId ? 892 : -1;
    }
    // Reached only for a value outside the enumerators.
    return 4;
}

int TSqlType::CatalogPrecision() const {
    switch (id) {
        case ESqlType::TinyInt: return 3;
        case ESqlType::SmallInt: return 5;
        case ESqlType::Int: return 10;
        case ESqlType::BigInt: return 19;
        case ESqlType::Bit: return 1;
        case ESqlType::Decimal:
        case ESqlType::Numeric: return precision;
        case ESqlType::Money: return 19;
        case ESqlType::SmallMoney: return 10;
        case ESqlType::Float: return 53;
        case ESqlType::Real: return 24;
        case ESqlType::Date: return 10;
        // Scale 0 gives 8, 19 and 26 for the three time types; each nonzero scale adds one for the
        // point plus one per digit, so time(7) gives 9 + 7 = 16 and datetime2(3) gives 23.
        case ESqlType::Time: return scale == 0 ? 8 : 9 + scale;
        case ESqlType::DateTime: return 23;
        case ESqlType::DateTime2: return scale == 0 ? 19 : 20 + scale;
        case ESqlType::SmallDateTime: return 16;
        case ESqlType::DateTimeOffset: return scale == 0 ? 26 : 27 + scale;
        default: return 0;
    }
}

// Money types always have 4 decimals and datetime 3; other types without a scale report 0.
int TSqlType::CatalogScale() const {
    switch (id) {
        case ESqlType::Decimal:
        case ESqlType::Numeric: return scale;
        case ESqlType::Money:
        case ESqlType::SmallMoney: return 4;
        case ESqlType::DateTime: return 3;
        case ESqlType::Time:
        case ESqlType::DateTime2:
        case ESqlType::DateTimeOffset: return scale;
        default: return 0;
    }
}

// Characters for the character types, bytes for the binary ones, -1 for max and xml; the -2 for
// all other types is kept apart from both.
long long TSqlType::CharacterMaximumLength() const {
    switch (id) {
        case ESqlType::Char:
        case ESqlType::VarChar:
        case ESqlType::NChar:
        case ESqlType::NVarChar:
        case ESqlType::Binary:
        case ESqlType::VarBinary: return length;
        case ESqlType::Text:
        case ESqlType::Image: return 2147483647;
        case ESqlType::NText: return 1073741823;
        case ESqlType::Xml: return -1;
        case ESqlType::Variant: return 0;
        case ESqlType::Udt: return MaxLengthBytes();
        default: return -2;
    }
}

// In bytes rather than characters: nvarchar(50) gives 50 from CharacterMaximumLength but 100 here,
// and ntext's 2147483646 is twice its 1073741823 characters.
long long TSqlType::CharacterOctetLength() const {
    switch (id) {
        case ESqlType::NChar:
        case ESqlType::NVarChar: return length < 0 ? -1 : length * 2LL;
        case ESqlType::NText: return 2147483646;
        default: return CharacterMaximumLength();
    }
}

// Only the integer, decimal, money and floating types have a numeric precision; -1 marks the rest,
// and NumericPrecisionRadix and NumericScale follow that mark.
int TSqlType::NumericPrecision() const {
    switch (id) {
        case ESqlType::TinyInt:
        case ESqlType::SmallInt:
        case ESqlType::Int:
        case ESqlType::BigInt:
        case ESqlType::Decimal:
        case ESqlType::Numeric:
        case ESqlType::Money:
        case ESqlType::SmallMoney:
        case ESqlType::Float:
        case ESqlType::Real: return CatalogPrecision();
        default: return -1;
    }
}

int TSqlType::NumericPrecisionRadix() const {
    // float and real count precision in bits, hence radix 2; the exact numeric types count decimal
    // digits.
    if (id == ESqlType::Float || id == ESqlType::Real) return 2;
    return NumericPrecision() < 0 ? -1 : 10;
}

int TSqlType::NumericScale() const {
    // float and real have no fixed scale, so -1 even though they have a precision.
    if (id == ESqlType::Float || id == ESqlType::Real) return -1;
    return NumericPrecision() < 0 ? -1 : CatalogScale();
}

// Date and time types report their fractional digits, with none for date and smalldatetime; -1
// marks every other type.
int TSqlType::DatetimePrecision() const {
    switch (id) {
        case ESqlType::Date:
        case ESqlType::SmallDateTime: return 0;
        case ESqlType::DateTime: return 3;
        case ESqlType::Time:
        case ESqlType::DateTime2:
        case ESqlType::DateTimeOffset: return scale;
        default: return -1;
    }
}

// The declared type of the SQLite column that holds values of this type; decimal(15,2) is NUMERIC
// while decimal(16,2) is BLOB, and row versions, having id Binary, are BLOB.
std::string TSqlType::StoreType() const {
    switch (id) {
        case ESqlType::TinyInt:
        case ESqlType::SmallInt:
        case ESqlType::Int:
        case ESqlType::BigInt:
        case ESqlType::Bit: return "INTEGER";
        case ESqlType::Float:
        case ESqlType::Real: return "REAL";
        case ESqlType::SmallMoney: return "NUMERIC";
        case ESqlType::Money: return "BLOB";
        // Decimals that a double holds exactly are numbers; wider ones keep their
        // digits as written.
        case ESqlType::Decimal:
        case ESqlType::Numeric: return precision <= 15 ? "NUMERIC" : "BLOB";
        case ESqlType::Binary:
        case ESqlType::VarBinary:
        case ESqlType::Image: return "BLOB";
        // Text and GUIDs compare by the server's collation, offsets by instant.
        case ESqlType::Char:
        case ESqlType::VarChar:
        case ESqlType::NChar:
        case ESqlType::NVarChar:
        case ESqlType::Text:
        case ESqlType::NText:
        case ESqlType::UniqueIdentifier: return std::string("TEXT COLLATE ") + kTextCollation;
        case ESqlType::DateTimeOffset: return std::string("TEXT COLLATE ") + kInstantCollation;
        // date, time, datetime, datetime2, smalldatetime, xml, sql_variant and the CLR types fall
        // through to plain TEXT.
        default: return "TEXT";
    }
}

}  // namespace kalverin::tds
