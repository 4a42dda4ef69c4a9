#pragma once
// A SQL Server column type as the fixture declares it ("decimal(10,2)",
// "nvarchar(max)", "datetime2(3)"), with the figures the catalogue views and
// the wire protocol report for it.

#include <string>
#include <string_view>
#include <vector>

namespace kalverin::tds {

enum class ESqlType {
    TinyInt,
    SmallInt,
    Int,
    BigInt,
    Bit,
    Decimal,
    Numeric,
    Money,
    SmallMoney,
    Float,
    Real,
    Char,
    VarChar,
    NChar,
    NVarChar,
    Text,
    NText,
    Binary,
    VarBinary,
    Image,
    Date,
    Time,
    DateTime,
    DateTime2,
    SmallDateTime,
    DateTimeOffset,
    UniqueIdentifier,
    Xml,
    Variant,  // sql_variant: each value keeps its own base type
    Udt       // a CLR type: hierarchyid, geography, geometry or one made with CREATE TYPE ... EXTERNAL NAME
};

// What the server knows of a CLR type's values: it keeps each as its text
// form (the path of a hierarchyid, the well-known text of a spatial value,
// the Parse/ToString text of any other) and serialises that on the wire.
enum class EUdtKind { None, HierarchyId, Geography, Geometry, Clr };

struct TSqlType {
    ESqlType id = ESqlType::Int;
    int length = 0;     // characters (char types) or bytes (binary types); -1 = MAX
    int precision = 0;  // decimal, numeric
    int scale = 0;      // decimal, numeric; fractional digits of time, datetime2, datetimeoffset
    // rowversion (timestamp): binary(8) that the server sets from a database-wide
    // counter on every insert and update of the row.
    bool rowVersion = false;
    // CLR types: the kind, the type's name and schema, its sys.types
    // user_type_id and the .NET type's assembly-qualified name.
    EUdtKind udt = EUdtKind::None;
    std::string udtName;
    std::string udtSchema;
    int udtUserTypeId = 0;
    std::string assemblyQualifiedName;

    // Parses a declared type text; returns false when the type is unknown.
    static bool Parse(std::string_view text, TSqlType& out);
    // One of each system type, with the largest figures it takes (the rows of sys.types).
    static std::vector<TSqlType> SystemTypes();
    std::string Name() const;      // the lower-case type name, "nvarchar"
    std::string FullName() const;  // with its figures, "nvarchar(50)", "varbinary(max)"
    bool IsMax() const { return length == -1; }
    bool IsUnicode() const;    // nchar, nvarchar, ntext, xml
    bool IsCharacter() const;  // any character type (not xml)
    bool IsBinary() const;
    bool IsInteger() const;
    bool IsUdt() const { return id == ESqlType::Udt; }
    // sys.types.user_type_id: the system type id, or the CLR type's own.
    int UserTypeId() const;

    // Catalogue figures.
    int SystemTypeId() const;
    int MaxLengthBytes() const;    // sys.columns.max_length
    int CatalogPrecision() const;  // sys.columns.precision
    int CatalogScale() const;      // sys.columns.scale
    // INFORMATION_SCHEMA.COLUMNS figures; a negative value stands for NULL.
    long long CharacterMaximumLength() const;
    long long CharacterOctetLength() const;
    int NumericPrecision() const;
    int NumericPrecisionRadix() const;
    int NumericScale() const;
    int DatetimePrecision() const;
    // The column type used for it in the SQLite store (decides the affinity).
    std::string StoreType() const;
};

}  // namespace kalverin::tds
