/*
 * Turns values written to sql_variant columns into one store text, the base type's full name, a
 * separator and the value's text, and splits such texts back into a type and a typed value.
 * VariantStoreText checks the type against those a sql_variant may hold, fills in a missing length
 * from the value, converts under CAST rules and renders the result; SplitVariant reverses that.
 * The SQLite functions registered here wrap these two and the CLR value routines, turning a thrown
 * ESqlServerError into an SQLite error.
 */
#include "SqlVariant.h"

#include "ClrValues.h"
#include "SqlConvert.h"
#include "SqlEngine.h"
#include "SqlError.h"
#include "StoreFunctionValues.h"
#include "base/TextUtil.h"

#include <algorithm>
#include <cstdio>

namespace kalverin::tds {

namespace {

// The separator that SplitVariant looks for; its first occurrence ends the type name.
constexpr char kTypeEnd = '\x1F';

// Upper-case hex, two digits per byte, high nibble first: the bytes 0x0A 0xFF give "0AFF".
std::string HexOf(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// Reverses HexOf; `c & ~0x20` folds a lower-case letter to upper, so "0aff" and "0AFF" both give
// 0x0A 0xFF. A trailing odd digit is dropped.
std::string BytesOfHex(std::string_view hex) {
    std::string out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10; };
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back(static_cast<char>(nibble(hex[k]) << 4 | nibble(hex[k + 1])));
    return out;
}

// bit counts here because SplitVariant reads it back with stoll, the same as the integer types.
bool HoldsIntegers(const TSqlType& t) { return t.IsInteger() || t.id == ESqlType::Bit; }

// The type of a value written without one its text tells (an expression):
// a double is a float, which keeps its fraction, a text an nvarchar.
std::string StoreTypeName(const TSqlValue& value) {
    if (value.kind == TSqlValue::EKind::Real) return "float";
    if (value.kind == TSqlValue::EKind::Text) return "nvarchar";
    return StoreValueTypeName(value);
}

// The server error reaches SQLite as the message TSqlEngine::EncodeError makes of it.
void Fail(sqlite3_context* ctx, const ESqlServerError& e) {
    sqlite3_result_error(ctx, TSqlEngine::EncodeError(e).c_str(), -1);
}

// kv_variant(value, 'type'): the store text of a value written to a sql_variant column.
void Variant(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A NULL stays a plain NULL, so it carries no base type.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    try {
        // An empty type text makes VariantStoreText take the type the store value suggests.
        const std::string text = VariantStoreText(ArgValue(argv[0]), ArgText(argv[1]));
        sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } catch (const ESqlServerError& e) {
        Fail(ctx, e);
    }
}

// SQL_VARIANT_PROPERTY(value, 'BaseType' | 'Precision' | 'Scale' | 'MaxLength').
void VariantProperty(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const TVariantValue v = SplitVariant(ArgValue(argv[0]));
    // Property names match regardless of case and surrounding blanks: " BaseType" becomes
    // "basetype".
    const std::string property = LowerAscii(Trim(ArgText(argv[1])));
    if (property == "basetype") {
        const std::string name = v.base.Name();
        return sqlite3_result_text(ctx, name.c_str(), -1, SQLITE_TRANSIENT);
    }
    if (property == "precision") return sqlite3_result_int(ctx, v.base.CatalogPrecision());
    if (property == "scale") return sqlite3_result_int(ctx, v.base.CatalogScale());
    if (property == "maxlength") return sqlite3_result_int(ctx, v.base.MaxLengthBytes());
    // An unknown property answers NULL, not an error.
    sqlite3_result_null(ctx);
}

// kv_clr_check(value, kind): a CHECK of every CLR column; raises the type's error.
void ClrCheck(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // NULL always passes; the result 1 passes the CHECK.
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        try {
            // Only the parse's throw matters; the parsed value is discarded.
            ParseClrValue(static_cast<EUdtKind>(sqlite3_value_int(argv[1])), ArgText(argv[0]));
        } catch (const ESqlServerError& e) {
            return Fail(ctx, e);
        }
    }
    sqlite3_result_int(ctx, 1);
}

// kv_clr_text(value, kind): the value's ToString() / STAsText().
void ClrText(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    try {
        const std::string text = ClrValueText(static_cast<EUdtKind>(sqlite3_value_int(argv[1])), ArgText(argv[0]));
        sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    } catch (const ESqlServerError& e) {
        Fail(ctx, e);
    }
}

}  // namespace

// Example: the text "abc" with an empty typeName becomes nvarchar, takes length 3, and is stored
// as "nvarchar(3)", the separator, then "abc".
std::string VariantStoreText(const TSqlValue& value, const std::string& typeName) {
    TSqlType base;
    std::string name = typeName.empty() ? StoreTypeName(value) : typeName;
    // A name that does not parse is reported as written.
    if (!TSqlType::Parse(name, base))
        throw ESqlServerError(206, "Operand type clash: " + name + " is incompatible with sql_variant", 16, 2);
    // Checked after parsing, so the message names the type in lower case, without its figures.
    if (base.IsMax() || base.rowVersion || base.id == ESqlType::Text || base.id == ESqlType::NText ||
        base.id == ESqlType::Image || base.id == ESqlType::Xml || base.id == ESqlType::Variant || base.IsUdt())
        throw ESqlServerError(206, "Operand type clash: " + base.Name() + " is incompatible with sql_variant", 16, 2);
    // A character or binary type named without its length takes the value's.
    const bool sized = name.find('(') != std::string::npos;
    if (!sized && (base.IsCharacter() || base.IsBinary())) {
        const size_t length = base.IsBinary() ? value.bytes.size() : Utf8Length(value.bytes);
        // Characters are counted as UTF-8 characters, binary as bytes; an empty value gets length
        // 1, since no type here is declared with length 0.
        base.length = length == 0 ? 1 : static_cast<int>(length);
    }
    // Converts from the type the value's store form suggests; a failing conversion throws, which
    // Variant reports as an SQLite error.
    const TSqlValue stored = ConvertValue(value, StoreValueTypeName(value), base, EConversion::Cast);
    std::string text;
    switch (stored.kind) {
        case TSqlValue::EKind::Integer: text = std::to_string(stored.integer); break;
        case TSqlValue::EKind::Real: {
            char buf[40];
            // Seventeen significant digits let std::stod in SplitVariant read back the same
            // double.
            std::snprintf(buf, sizeof buf, "%.17g", stored.real);
            text = buf;
            break;
        }
        // Bytes go in as hex so the whole store value stays text; SplitVariant decodes them with
        // BytesOfHex.
        case TSqlValue::EKind::Blob: text = HexOf(stored.bytes); break;
        default: text = stored.bytes; break;
    }
    return base.FullName() + kTypeEnd + text;
}

// Example: "int", the separator, then "42" gives base int and the integer 42.
TVariantValue SplitVariant(const TSqlValue& stored) {
    TVariantValue v;
    // Only a text can carry a type; integers, doubles and blobs go straight to the fallback.
    const size_t end = stored.kind == TSqlValue::EKind::Text ? stored.bytes.find(kTypeEnd) : std::string::npos;
    if (end == std::string::npos || !TSqlType::Parse(stored.bytes.substr(0, end), v.base)) {
        // The fallback sizes character and binary types from the value, at least 1, just as
        // VariantStoreText does for an unsized name.
        TSqlType::Parse(StoreTypeName(stored), v.base);
        if (v.base.IsCharacter() || v.base.IsBinary())
            v.base.length =
                std::max(1, static_cast<int>(v.base.IsBinary() ? stored.bytes.size() : Utf8Length(stored.bytes)));
        v.value = stored;
        return v;
    }
    const std::string text = stored.bytes.substr(end + 1);
    // Each value is rebuilt in the kind the store keeps its type in: integers and bit as integers,
    // float and real as doubles, binary from hex, all else as text.
    if (HoldsIntegers(v.base)) v.value = TSqlValue::Int(std::stoll(text));
    else if (v.base.id == ESqlType::Float || v.base.id == ESqlType::Real) v.value = TSqlValue::Float(std::stod(text));
    else if (v.base.IsBinary()) v.value = TSqlValue::Bin(BytesOfHex(text));
    else v.value = TSqlValue::Str(text);
    return v;
}

void RegisterVariantAndClrFunctions(sqlite3* db) {
    // SQLITE_DETERMINISTIC lets SQLite use these where it accepts only deterministic functions,
    // such as generated columns and index expressions.
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "kv_variant", 2, det, nullptr, Variant, nullptr, nullptr);
    sqlite3_create_function(db, "sql_variant_property", 2, det, nullptr, VariantProperty, nullptr, nullptr);
    sqlite3_create_function(db, "kv_clr_check", 2, det, nullptr, ClrCheck, nullptr, nullptr);
    sqlite3_create_function(db, "kv_clr_text", 2, det, nullptr, ClrText, nullptr, nullptr);
}

}  // namespace kalverin::tds
