/*
 * Converts between SQLite's argument and result objects and TSqlValue for the store's SQL
 * functions. ArgValue maps each SQLite storage class to the matching TSqlValue kind and
 * ResultValue maps it back, so a value passed through both keeps its class. Text and blob results
 * are passed with SQLITE_TRANSIENT, so SQLite copies them and the string may be freed afterwards.
 */
#include "StoreFunctionValues.h"

namespace kalverin::tds {

std::string ArgText(sqlite3_value* v) {
    // sqlite3_value_text comes first so that sqlite3_value_bytes counts the UTF-8 form; a NULL
    // gives a null pointer and so "".
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v))) : "";
}

TSqlValue ArgValue(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return TSqlValue::Int(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return TSqlValue::Float(sqlite3_value_double(v));
        case SQLITE_TEXT: return TSqlValue::Str(ArgText(v));
        case SQLITE_BLOB: {
            // A zero-length blob can come back as a null pointer; "" keeps the string constructor
            // valid.
            const char* p = static_cast<const char*>(sqlite3_value_blob(v));
            return TSqlValue::Bin(std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))));
        }
        // SQLITE_NULL answers a default-constructed TSqlValue.
        default: return {};
    }
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void ResultValue(sqlite3_context* ctx, const TSqlValue& v) {
    switch (v.kind) {
        case TSqlValue::EKind::Null: sqlite3_result_null(ctx); break;
        case TSqlValue::EKind::Integer: sqlite3_result_int64(ctx, v.integer); break;
        case TSqlValue::EKind::Real: sqlite3_result_double(ctx, v.real); break;
        case TSqlValue::EKind::Text: ResultText(ctx, v.bytes); break;
        case TSqlValue::EKind::Blob:
            sqlite3_result_blob(ctx, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
            break;
    }
}

}  // namespace kalverin::tds
