// T-SQL functions that SQLite lacks, registered on every store connection.

#include "SqlEngine.h"

#include "SqlCollation.h"
#include "SqlConvert.h"
#include "SqlVariant.h"
#include "StoreFunctionValues.h"
#include "base/TextUtil.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace kalverin::tds {

namespace {

// Formats the current time as year-month-day hours:minutes:seconds with three digits of
// milliseconds, in local time or UTC; time_t has whole seconds only, so the milliseconds come from
// the clock's millisecond count modulo 1000, e.g. a count ending in 1234567 gives 567.
std::string Now(bool utc) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    if (utc) gmtime_r(&t, &tm);
    else localtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03lld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

// The functions that call this answer NULL as soon as any argument is SQL NULL, before reading any
// value.
bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    return false;
}

// getdate, sysdatetime and current_timestamp all use this local-time function; getutcdate and
// sysutcdatetime use the UTC one below.
void GetDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, Now(false)); }
void GetUtcDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, Now(true)); }

void Left(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    // A negative count is clamped to 0 before the cast to size_t, where it would otherwise wrap to
    // a huge count.
    const long long n = sqlite3_value_int64(argv[1]);
    ResultText(ctx, Utf8Left(ArgText(argv[0]), n < 0 ? 0 : static_cast<size_t>(n)));
}

void Right(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const long long n = sqlite3_value_int64(argv[1]);
    ResultText(ctx, Utf8Right(ArgText(argv[0]), n < 0 ? 0 : static_cast<size_t>(n)));
}

// Characters without the trailing blanks (other white space counts).
void Len(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string text = ArgText(argv[0]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    sqlite3_result_int64(ctx, static_cast<long long>(Utf8Length(text)));
}

// UTF-16 code units of a UTF-8 text.
long long Utf16Units(std::string_view text) {
    long long units = 0;
    // Code points above 0xFFFF take a surrogate pair in UTF-16 and count twice, so U+1F600 gives 2
    // and U+00E9 gives 1.
    for (char32_t c : Utf8ToCodePoints(text)) units += c > 0xFFFF ? 2 : 1;
    return units;
}

// Bytes a value takes in its type: kv_datalength(value, 'type'); the type
// is empty when the statement does not tell it.
void DataLength(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    (void)argc;
    TSqlType type;
    // When the type text does not parse, e.g. the empty type of an untyped call, the size is
    // chosen from the SQLite storage class of the value instead.
    const bool typed = TSqlType::Parse(ArgText(argv[1]), type);
    const int stored = sqlite3_value_type(argv[0]);
    long long size = 0;
    if (!typed) {
        if (stored == SQLITE_INTEGER) {
            const long long v = sqlite3_value_int64(argv[0]);
            // An integer in the int range counts as 4 bytes and any larger one as 8, so 3000000000
            // gives 8.
            size = v >= INT32_MIN && v <= INT32_MAX ? 4 : 8;
        } else if (stored == SQLITE_FLOAT) {
            size = 8;
        } else if (stored == SQLITE_TEXT) {
            // Untyped text is measured like nvarchar, two bytes for each UTF-16 unit: 'abc' gives
            // 6.
            size = 2 * Utf16Units(ArgText(argv[0]));
        } else {
            size = sqlite3_value_bytes(argv[0]);
        }
    } else if (type.id == ESqlType::NChar || type.id == ESqlType::Char || type.id == ESqlType::Binary) {
        // Fixed-length types are padded to their length.
        size = type.id == ESqlType::NChar ? 2LL * type.length : type.length;
    } else if (type.IsUnicode()) {
        // For a declared nchar(10) the fixed branch above gives 20 without reading the value;
        // variable Unicode types measure the value itself.
        size = 2 * Utf16Units(ArgText(argv[0]));
    } else if (type.IsCharacter()) {
        // One byte a character in the server's code page.
        size = static_cast<long long>(Utf8Length(ArgText(argv[0])));
    } else if (type.IsBinary()) {
        size = sqlite3_value_bytes(argv[0]);
    } else {
        // Any other declared type (numbers, dates and the like) reports its storage size from
        // MaxLengthBytes, whatever the value.
        size = type.MaxLengthBytes();
    }
    sqlite3_result_int64(ctx, size);
}

// The source types for which a CONVERT style is kept; for any other declared source type the style
// is dropped.
bool IsDateOrTime(ESqlType t) {
    return t == ESqlType::Date || t == ESqlType::Time || t == ESqlType::DateTime || t == ESqlType::DateTime2 ||
           t == ESqlType::SmallDateTime || t == ESqlType::DateTimeOffset;
}

// CAST and CONVERT: kv_convert(value, 'type', style, try, 'type of value').
void Convert(sqlite3_context* ctx, int, sqlite3_value** argv) {
    TSqlType to;
    // An unparsable target type fails with a plain SQLite error, not an encoded server error.
    if (!TSqlType::Parse(ArgText(argv[1]), to)) return sqlite3_result_error(ctx, "bad type", -1);
    TSqlValue value = ArgValue(argv[0]);
    // The declared type of the value, empty when the statement does not tell it.
    std::string from = ArgText(argv[4]);
    // A sql_variant converts from its base type and value.
    if (from == "sql_variant" && !value.IsNull()) {
        // SplitVariant separates the stored variant into its base type and value, so the
        // conversion runs as if from that base type.
        TVariantValue v = SplitVariant(value);
        value = std::move(v.value);
        from = v.base.Name();
    }
    TSqlType source;
    // A NULL style becomes -1, which stands for no style.
    int style = sqlite3_value_type(argv[2]) == SQLITE_NULL ? -1 : sqlite3_value_int(argv[2]);
    // A style formats dates; text that is not a date keeps its form.
    if (!from.empty() && TSqlType::Parse(from, source) && !IsDateOrTime(source.id)) style = -1;
    // The style is reset only when a source type was declared, because that check runs before this
    // line fills in a type from the stored value; an undeclared value keeps its style.
    if (from.empty()) from = StoreValueTypeName(value);
    // A nonzero fourth argument selects TRY_CAST or TRY_CONVERT behaviour in ConvertValue.
    const EConversion how = sqlite3_value_int(argv[3]) ? EConversion::TryCast : EConversion::Cast;
    try {
        ResultValue(ctx, ConvertValue(value, from, to, how, style));
    } catch (const ESqlServerError& e) {
        // The server error is encoded into the SQLite error text so that TranslateError can
        // rebuild its number and text when the statement fails.
        sqlite3_result_error(ctx, TSqlEngine::EncodeError(e).c_str(), -1);
    }
}

// OBJECT_ID('[schema.]name'[, 'type']): the catalogue's object id or NULL.
void ObjectId(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    auto* engine = static_cast<TSqlEngine*>(sqlite3_user_data(ctx));
    std::vector<std::string> parts;
    try {
        // Only name tokens become parts; text that does not tokenize yields NULL rather than an
        // error.
        for (const TToken& t : Tokenize(ArgText(argv[0])))
            if (t.IsName()) parts.push_back(t.Name());
    } catch (const ESqlServerError&) {
        return sqlite3_result_null(ctx);
    }
    if (parts.empty()) return sqlite3_result_null(ctx);
    // The last part is the name and the one before it the schema, dbo by default;
    // 'db.sales.orders' looks up sales.orders and ignores the database part.
    const std::string schema = parts.size() >= 2 ? parts[parts.size() - 2] : "dbo";
    const auto object = engine->Catalog().Find(schema, parts.back());
    if (!object) return sqlite3_result_null(ctx);
    if (argc > 1) {
        const std::string type = UpperAscii(Trim(ArgText(argv[1])));
        // Only 'U' and 'V' filter: U rejects views, V rejects tables, and any other type letter
        // matches both.
        if ((type == "U" && object->isView) || (type == "V" && !object->isView)) return sqlite3_result_null(ctx);
    }
    sqlite3_result_int64(ctx, object->objectId);
}

void ServerProperty(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    static const std::pair<const char*, const char*> kProperties[] = {{"productversion", "16.0.1000.6"},
                                                                      {"productmajorversion", "16"},
                                                                      {"productlevel", "RTM"},
                                                                      {"edition", "Developer Edition (64-bit)"},
                                                                      {"enginedition", "3"},
                                                                      {"machinename", "KALVERIN-TEST"},
                                                                      {"servername", "KALVERIN-TEST"},
                                                                      {"collation", "SQL_Latin1_General_CP1_CI_AS"},
                                                                      {"isintegratedsecurityonly", "0"},
                                                                      {"isclustered", "0"},
                                                                      {"isfulltextinstalled", "0"}};
    // The property name is trimmed and lowercased, so matching is case-insensitive; an unknown
    // name gives NULL.
    const std::string name = LowerAscii(Trim(ArgText(argv[0])));
    for (const auto& [key, value] : kProperties)
        if (name == key) return ResultText(ctx, value);
    sqlite3_result_null(ctx);
}

void CharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string needle = LowerAscii(ArgText(argv[0]));
    // Both texts are lowercased for ASCII letters only, then compared as code points, so positions
    // count characters, not bytes.
    const std::u32string hay = Utf8ToCodePoints(LowerAscii(ArgText(argv[1])));
    const std::u32string nd = Utf8ToCodePoints(needle);
    // The start position is 1-based: a start of 3 searches from index 2, and a start of 1 or less,
    // or none, searches from the beginning.
    size_t start =
        argc > 2 && sqlite3_value_int64(argv[2]) > 1 ? static_cast<size_t>(sqlite3_value_int64(argv[2])) - 1 : 0;
    const size_t at = nd.empty() ? std::u32string::npos : hay.find(nd, start);
    // An empty needle or no match gives 0; otherwise the 0-based index plus one, so charindex('b',
    // 'abc') gives 2.
    sqlite3_result_int64(ctx, at == std::u32string::npos ? 0 : static_cast<long long>(at) + 1);
}

void NewId(sqlite3_context* ctx, int, sqlite3_value**) {
    // Each thread seeds its own generator once and keeps it for later calls.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    const unsigned long long a = rng(), b = rng();
    char buf[40];
    // The literal 4 and the high bits 0x8000 set the version and variant fields of a random UUID;
    // the other hex digits come from the two random 64-bit numbers.
    std::snprintf(buf, sizeof buf, "%08llX-%04llX-4%03llX-%04llX-%012llX", a >> 32, (a >> 16) & 0xFFFF, a & 0xFFF,
                  0x8000 | ((b >> 48) & 0x3FFF), b & 0xFFFFFFFFFFFFULL);
    ResultText(ctx, buf);
}

void DbName(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* engine = static_cast<TSqlEngine*>(sqlite3_user_data(ctx));
    // The engine pointer is the user data given at registration, so the name reflects any USE run
    // before the call.
    ResultText(ctx, engine->CurrentDatabase());
}

void Constant(sqlite3_context* ctx, int, sqlite3_value**) {
    // Returns the C string passed as user data; schema_name and user_name both pass a static
    // "dbo".
    ResultText(ctx, static_cast<const char*>(sqlite3_user_data(ctx)));
}

void DatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv, size_t from, size_t len) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string s = ArgText(argv[0]);
    // Positions assume text shaped year-month-day; shorter text gives NULL, and atoll yields 0 for
    // a part without leading digits.
    if (s.size() < from + len) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, std::atoll(s.substr(from, len).c_str()));
}
void Year(sqlite3_context* c, int n, sqlite3_value** v) { DatePart(c, n, v, 0, 4); }
void Month(sqlite3_context* c, int n, sqlite3_value** v) { DatePart(c, n, v, 5, 2); }
void Day(sqlite3_context* c, int n, sqlite3_value** v) { DatePart(c, n, v, 8, 2); }

void Replicate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string out;
    const std::string s = ArgText(argv[0]);
    // Copying stops once the output reaches 8,000,000 bytes, so it may overrun by one copy; a
    // count of zero or less gives an empty text.
    for (long long i = 0; i < sqlite3_value_int64(argv[1]) && out.size() < 8000000; ++i) out += s;
    ResultText(ctx, out);
}

void Space(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const long long n = sqlite3_value_int64(argv[0]);
    // The count is clamped to the range 0 to 8000 spaces.
    ResultText(ctx, std::string(static_cast<size_t>(n < 0 ? 0 : n > 8000 ? 8000 : n), ' '));
}

// A rowversion value: the counter as 8 bytes, most significant first, so
// that values compare as bytes in the order they were given out.
void RowVersionBytes(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    unsigned long long n = static_cast<unsigned long long>(sqlite3_value_int64(argv[0]));
    unsigned char bytes[8];
    // The lowest byte goes last: a counter of 258 gives 00 00 00 00 00 00 01 02.
    for (int i = 7; i >= 0; --i, n >>= 8) bytes[i] = static_cast<unsigned char>(n & 0xFF);
    sqlite3_result_blob(ctx, bytes, 8, SQLITE_TRANSIENT);
}

}  // namespace

void TSqlEngine::RegisterFunctions(sqlite3* db, TSqlEngine* engine) {
    // Deterministic functions let SQLite reuse results for equal arguments; the clock functions
    // and newid are registered without the flag because each call can differ.
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    RegisterCollations(db);
    sqlite3_create_function(db, "getdate", 0, SQLITE_UTF8, nullptr, GetDate, nullptr, nullptr);
    sqlite3_create_function(db, "sysdatetime", 0, SQLITE_UTF8, nullptr, GetDate, nullptr, nullptr);
    sqlite3_create_function(db, "current_timestamp", 0, SQLITE_UTF8, nullptr, GetDate, nullptr, nullptr);
    sqlite3_create_function(db, "getutcdate", 0, SQLITE_UTF8, nullptr, GetUtcDate, nullptr, nullptr);
    sqlite3_create_function(db, "sysutcdatetime", 0, SQLITE_UTF8, nullptr, GetUtcDate, nullptr, nullptr);
    sqlite3_create_function(db, "kv_left", 2, det, nullptr, Left, nullptr, nullptr);
    sqlite3_create_function(db, "kv_right", 2, det, nullptr, Right, nullptr, nullptr);
    sqlite3_create_function(db, "kv_len", 1, det, nullptr, Len, nullptr, nullptr);
    sqlite3_create_function(db, "kv_datalength", 2, det, nullptr, DataLength, nullptr, nullptr);
    sqlite3_create_function(db, "kv_convert", 5, det, nullptr, Convert, nullptr, nullptr);
    RegisterVariantAndClrFunctions(db);
    sqlite3_create_function(db, "kv_rowversion_bytes", 1, det, nullptr, RowVersionBytes, nullptr, nullptr);
    RegisterSystemColumnFunctions(db);
    sqlite3_create_function(db, "serverproperty", 1, det, nullptr, ServerProperty, nullptr, nullptr);
    sqlite3_create_function(db, "charindex", 2, det, nullptr, CharIndex, nullptr, nullptr);
    // charindex is registered for both two and three arguments; SQLite looks up functions by name
    // and argument count.
    sqlite3_create_function(db, "charindex", 3, det, nullptr, CharIndex, nullptr, nullptr);
    sqlite3_create_function(db, "newid", 0, SQLITE_UTF8, nullptr, NewId, nullptr, nullptr);
    sqlite3_create_function(db, "year", 1, det, nullptr, Year, nullptr, nullptr);
    sqlite3_create_function(db, "month", 1, det, nullptr, Month, nullptr, nullptr);
    sqlite3_create_function(db, "day", 1, det, nullptr, Day, nullptr, nullptr);
    sqlite3_create_function(db, "replicate", 2, det, nullptr, Replicate, nullptr, nullptr);
    sqlite3_create_function(db, "space", 1, det, nullptr, Space, nullptr, nullptr);
    // Functions that read the engine's database or catalogue exist only when an engine is given;
    // the rest also work on a bare connection.
    if (engine) {
        sqlite3_create_function(db, "db_name", 0, SQLITE_UTF8, engine, DbName, nullptr, nullptr);
        sqlite3_create_function(db, "object_id", 1, SQLITE_UTF8, engine, ObjectId, nullptr, nullptr);
        sqlite3_create_function(db, "object_id", 2, SQLITE_UTF8, engine, ObjectId, nullptr, nullptr);
        RegisterCatalogFunctions(db, engine);
    }
    // The pointer is static so that it stays valid for as long as the connection keeps the
    // functions.
    static const char* kDbo = "dbo";
    sqlite3_create_function(db, "schema_name", 0, SQLITE_UTF8, const_cast<char*>(kDbo), Constant, nullptr, nullptr);
    sqlite3_create_function(db, "user_name", 0, SQLITE_UTF8, const_cast<char*>(kDbo), Constant, nullptr, nullptr);
}

}  // namespace kalverin::tds
