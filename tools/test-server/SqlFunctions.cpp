// T-SQL functions that SQLite lacks, registered on every store connection.

#include "SqlEngine.h"

#include "base/TextUtil.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace kalverin::tds {

namespace {

std::string Text(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v))) : "";
}

std::string Now(bool utc) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    if (utc) gmtime_r(&t, &tm);
    else localtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03lld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    return false;
}

void GetDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, Now(false)); }
void GetUtcDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultText(ctx, Now(true)); }

void Left(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const long long n = sqlite3_value_int64(argv[1]);
    ResultText(ctx, Utf8Left(Text(argv[0]), n < 0 ? 0 : static_cast<size_t>(n)));
}

void Right(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const long long n = sqlite3_value_int64(argv[1]);
    ResultText(ctx, Utf8Right(Text(argv[0]), n < 0 ? 0 : static_cast<size_t>(n)));
}

void Len(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, static_cast<long long>(Utf8Length(TrimRight(Text(argv[0])))));
}

void DataLength(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
}

void CharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string needle = LowerAscii(Text(argv[0]));
    const std::u32string hay = Utf8ToCodePoints(LowerAscii(Text(argv[1])));
    const std::u32string nd = Utf8ToCodePoints(needle);
    size_t start = argc > 2 && sqlite3_value_int64(argv[2]) > 1 ? static_cast<size_t>(sqlite3_value_int64(argv[2])) - 1 : 0;
    const size_t at = nd.empty() ? std::u32string::npos : hay.find(nd, start);
    sqlite3_result_int64(ctx, at == std::u32string::npos ? 0 : static_cast<long long>(at) + 1);
}

void NewId(sqlite3_context* ctx, int, sqlite3_value**) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    const unsigned long long a = rng(), b = rng();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08llX-%04llX-4%03llX-%04llX-%012llX", a >> 32, (a >> 16) & 0xFFFF, a & 0xFFF,
                  0x8000 | ((b >> 48) & 0x3FFF), b & 0xFFFFFFFFFFFFULL);
    ResultText(ctx, buf);
}

void DbName(sqlite3_context* ctx, int, sqlite3_value**) {
    auto* engine = static_cast<TSqlEngine*>(sqlite3_user_data(ctx));
    ResultText(ctx, engine->CurrentDatabase());
}

void Constant(sqlite3_context* ctx, int, sqlite3_value**) {
    ResultText(ctx, static_cast<const char*>(sqlite3_user_data(ctx)));
}

void DatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv, size_t from, size_t len) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string s = Text(argv[0]);
    if (s.size() < from + len) return sqlite3_result_null(ctx);
    sqlite3_result_int64(ctx, std::atoll(s.substr(from, len).c_str()));
}
void Year(sqlite3_context* c, int n, sqlite3_value** v) { DatePart(c, n, v, 0, 4); }
void Month(sqlite3_context* c, int n, sqlite3_value** v) { DatePart(c, n, v, 5, 2); }
void Day(sqlite3_context* c, int n, sqlite3_value** v) { DatePart(c, n, v, 8, 2); }

void Replicate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    std::string out;
    const std::string s = Text(argv[0]);
    for (long long i = 0; i < sqlite3_value_int64(argv[1]) && out.size() < 8000000; ++i) out += s;
    ResultText(ctx, out);
}

void Space(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const long long n = sqlite3_value_int64(argv[0]);
    ResultText(ctx, std::string(static_cast<size_t>(n < 0 ? 0 : n > 8000 ? 8000 : n), ' '));
}

}  // namespace

void TSqlEngine::RegisterFunctions(sqlite3* db, TSqlEngine* engine) {
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "getdate", 0, SQLITE_UTF8, nullptr, GetDate, nullptr, nullptr);
    sqlite3_create_function(db, "sysdatetime", 0, SQLITE_UTF8, nullptr, GetDate, nullptr, nullptr);
    sqlite3_create_function(db, "current_timestamp", 0, SQLITE_UTF8, nullptr, GetDate, nullptr, nullptr);
    sqlite3_create_function(db, "getutcdate", 0, SQLITE_UTF8, nullptr, GetUtcDate, nullptr, nullptr);
    sqlite3_create_function(db, "sysutcdatetime", 0, SQLITE_UTF8, nullptr, GetUtcDate, nullptr, nullptr);
    sqlite3_create_function(db, "kv_left", 2, det, nullptr, Left, nullptr, nullptr);
    sqlite3_create_function(db, "kv_right", 2, det, nullptr, Right, nullptr, nullptr);
    sqlite3_create_function(db, "kv_len", 1, det, nullptr, Len, nullptr, nullptr);
    sqlite3_create_function(db, "datalength", 1, det, nullptr, DataLength, nullptr, nullptr);
    sqlite3_create_function(db, "charindex", 2, det, nullptr, CharIndex, nullptr, nullptr);
    sqlite3_create_function(db, "charindex", 3, det, nullptr, CharIndex, nullptr, nullptr);
    sqlite3_create_function(db, "newid", 0, SQLITE_UTF8, nullptr, NewId, nullptr, nullptr);
    sqlite3_create_function(db, "year", 1, det, nullptr, Year, nullptr, nullptr);
    sqlite3_create_function(db, "month", 1, det, nullptr, Month, nullptr, nullptr);
    sqlite3_create_function(db, "day", 1, det, nullptr, Day, nullptr, nullptr);
    sqlite3_create_function(db, "replicate", 2, det, nullptr, Replicate, nullptr, nullptr);
    sqlite3_create_function(db, "space", 1, det, nullptr, Space, nullptr, nullptr);
    if (engine) sqlite3_create_function(db, "db_name", 0, SQLITE_UTF8, engine, DbName, nullptr, nullptr);
    static const char* kDbo = "dbo";
    sqlite3_create_function(db, "schema_name", 0, SQLITE_UTF8, const_cast<char*>(kDbo), Constant, nullptr, nullptr);
    sqlite3_create_function(db, "user_name", 0, SQLITE_UTF8, const_cast<char*>(kDbo), Constant, nullptr, nullptr);
}

}  // namespace kalverin::tds
