/*
 * Adapts the DBF store's own connection to the driver-session contract. TDBFSession forwards
 * connecting, statements, transactions and cancelling to its TDBFConnection, and exposes a
 * TDBFTableStore over that same connection. Open wraps the store's cursor in TDBFDriverCursor,
 * which maps each column's declared type through DBFColumnFieldType and serves cells, texts, bytes
 * and timestamps from the current row. MetaData turns a catalogue cursor into rows of texts.
 * Connect sets the store's options before it connects the store.
 */
#include "db/dbfstore/DBFSession.h"

#include <cstdio>
#include <mutex>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/UniConnection.h"
#include "db/dbfstore/DBFTableStore.h"
#include "db/odbc/OdbcCursor.h"
#include "dbf/formats/DBFWarnings.h"
#include "dbf/sql/DBFConnection.h"
#include "dbf/sql/DBFDatabase.h"
#include "log/Log.h"

namespace kalverin {

namespace {

// Copies each parameter's name and value, in order, into the store's own parameter list.
TDBFParams ToStoreParams(const TUniParams& params) {
    TDBFParams out;
    out.reserve(params.size());
    for (const auto& p : params) out.push_back({p.Name, p.Value});
    return out;
}

// Reads up to two integers after the first "(": "(12, 2)" gives 12 and 2, "(50)" gives 50 and 0,
// and no bracket gives 0 and 0. Both outputs are zeroed first because sscanf leaves unmatched
// outputs untouched.
void ReadNumbers(const std::string& declared, int& first, int& second) {
    first = second = 0;
    const size_t open = declared.find('(');
    if (open == std::string::npos) return;
    std::sscanf(declared.c_str() + open + 1, "%d , %d", &first, &second);
}

// A store cursor seen as a driver cursor.
class TDBFDriverCursor : public TUniDriverCursor {
public:
    // The field definitions are built once from the declared column types. values_ is sized to
    // match, so a copied row has one slot per field.
    explicit TDBFDriverCursor(std::unique_ptr<TDBFCursor> cursor) : cursor_(std::move(cursor)) {
        for (const auto& column : cursor_->Columns()) {
            TUniFieldDef def;
            def.Name = column.Name;
            def.DataType = DBFColumnFieldType(column.DataType, def.Size, def.Precision, def.Scale);
            fields_.push_back(def);
        }
        values_.resize(fields_.size());
    }
    const std::vector<TUniFieldDef>& Fields() const override { return fields_; }
    bool Next() override {
        // Clearing row_ makes Cell fetch the new row on its next use instead of serving the
        // previous one.
        row_ = nullptr;
        onRow_ = cursor_ && cursor_->Next();
        return onRow_;
    }
    bool IsNull(size_t column) const override { return !Cell(column).ContainsValue(); }
    void GetCell(size_t column, TCell& out) const override {
        // Straight from the table where the cursor reads one; else from the
        // value's text as every driver gives it.
        if (onRow_ && cursor_->GetCell(column, out)) return;
        TUniDriverCursor::GetCell(column, out);
    }
    void GetText(size_t column, std::string& out) const override {
        const TVirtualValue& v = Cell(column);
        if (!v.ContainsValue()) {
            out.clear();
            return;
        }
        // Binary values come out as uppercase hex, two characters per byte: the bytes 0x1F 0xA0
        // give "1FA0".
        if (v.Kind == vkBinary) {
            static const char hex[] = "0123456789ABCDEF";
            const auto& bytes = std::get<TBytes>(v.Value);
            out.clear();
            for (uint8_t b : bytes) {
                out += hex[b >> 4];
                out += hex[b & 15];
            }
            return;
        }
        // Boolean columns read "True" or "False", whatever text the value would give.
        if (fields_[column].DataType == TFieldType::ftBoolean) {
            out = v.AsBoolean() ? "True" : "False";
            return;
        }
        // A value already held as text is copied as it is; any other kind goes through AsText.
        if (const auto* text = std::get_if<std::string>(&v.Value)) out.assign(*text);
        else out = v.AsText();
    }
    std::string GetBytes(size_t column) const override {
        const TVirtualValue& v = Cell(column);
        // Binary values are returned byte for byte, any other value as its text, and null as an
        // empty string.
        if (v.Kind == vkBinary) {
            const auto& bytes = std::get<TBytes>(v.Value);
            return std::string(bytes.begin(), bytes.end());
        }
        return v.ContainsValue() ? v.AsText() : std::string();
    }
    TSQLTimeStamp GetTimeStamp(size_t column) const override {
        const TVirtualValue& v = Cell(column);
        // The timestamp is parsed from the value's text; a null gives a default TSQLTimeStamp.
        if (const auto* text = std::get_if<std::string>(&v.Value)) return ParseSqlTimeStamp(*text);
        return v.ContainsValue() ? ParseSqlTimeStamp(v.AsText()) : TSQLTimeStamp{};
    }
    void Close() override {
        // Once the store cursor is dropped, Next answers false because cursor_ is null.
        row_ = nullptr;
        onRow_ = false;
        cursor_.reset();
    }

private:
    // The current row's values, made on first use: a reader of typed cells
    // does without them. A cursor that holds its row is read in place,
    // without a copy of each value.
    const TVirtualValue& Cell(size_t column) const {
        // The cursor's own row is read in place when it has exactly one value per field. Otherwise
        // every value is copied into values_ through Value(i). at throws std::out_of_range for a
        // column past the row.
        if (!row_ && onRow_) {
            row_ = cursor_->CurrentRow();
            if (!row_ || row_->size() != fields_.size()) {
                for (size_t i = 0; i < values_.size(); ++i) values_[i] = cursor_->Value(i);
                row_ = &values_;
            }
        }
        return (row_ ? *row_ : values_).at(column);
    }

    std::unique_ptr<TDBFCursor> cursor_;
    std::vector<TUniFieldDef> fields_;
    mutable std::vector<TVirtualValue> values_;  // the row, for a cursor that does not hold it
    mutable const std::vector<TVirtualValue>* row_ = nullptr;
    bool onRow_ = false;  // the last Next found a row
};

}  // namespace

// The text is upper-cased, so matching ignores case, and base is the trimmed text before "(":
// "numeric (12,2)" gives "NUMERIC". Only the character types set size. An unknown type falls back
// to ftString with size 0.
TFieldType DBFColumnFieldType(const std::string& declared, int& size, int& precision, int& scale) {
    const std::string t = UpperAscii(Trim(declared));
    const std::string base = Trim(t.substr(0, t.find('(')));
    int first = 0, second = 0;
    ReadNumbers(t, first, second);
    size = precision = scale = 0;
    if (base == "CHAR" || base == "VARCHAR" || base == "CHARACTER") {
        size = first;
        return TFieldType::ftString;
    }
    // A scale above 0 gives ftFloat; otherwise a precision over 9 gives ftLargeint. So
    // NUMERIC(12,2) is ftFloat, NUMERIC(10) is ftLargeint, and NUMERIC(9) or a bare NUMERIC is
    // ftInteger.
    if (base == "NUMERIC" || base == "DECIMAL" || base == "NUMBER") {
        precision = first;
        scale = second;
        if (second > 0) return TFieldType::ftFloat;
        return first > 9 ? TFieldType::ftLargeint : TFieldType::ftInteger;
    }
    if (base == "INTEGER" || base == "INT" || base == "SMALLINT") return TFieldType::ftInteger;
    if (base == "BIGINT") return TFieldType::ftLargeint;
    if (base == "AUTOINC" || base == "AUTOINCREMENT") return TFieldType::ftAutoInc;
    if (base == "FLOAT" || base == "DOUBLE" || base == "REAL") return TFieldType::ftFloat;
    if (base == "CURRENCY" || base == "MONEY") return TFieldType::ftCurrency;
    if (base == "DATE") return TFieldType::ftDate;
    if (base == "DATETIME" || base == "TIMESTAMP") return TFieldType::ftDateTime;
    if (base == "TIME") return TFieldType::ftTime;
    if (base == "BOOLEAN" || base == "LOGICAL" || base == "BIT") return TFieldType::ftBoolean;
    if (base == "TEXT" || base == "MEMO") return TFieldType::ftMemo;
    if (base == "BLOB" || base == "GENERAL" || base == "BINARY" || base == "VARBINARY") return TFieldType::ftBlob;
    return TFieldType::ftString;
}

TDBFSession::TDBFSession()
    : store_(std::make_unique<TDBFConnection>()), tableStore_(std::make_unique<TDBFTableStore>(*store_)) {
    // What the store repairs on its own (an index rebuilt after a killed
    // writer) goes to the log.
    static std::once_flag warningsToLog;
    // The handler is installed only once per process, however many sessions are made.
    std::call_once(warningsToLog, [] {
        SetDBFWarningHandler([](const std::string& text) { TLog::GetLogger()->Log(TLogLevel::Warn, text); });
    });
}

TDBFSession::~TDBFSession() = default;

void TDBFSession::Connect(const TUniConnection& connection) {
    // The listed options are passed only when set, so an empty one leaves the store's own default.
    // The store connects only after all options are in place.
    store_->SetOption("Database", connection.Database);
    // The code page of the text in the tables: a conversion writes in the one chosen at logon.
    for (const char* name :
         {"DBFFormat", "UseUnicode", "Direct", "CollatingSequence", "CodePage", "LowerCaseFileNames", "IndexFiles"}) {
        const std::string value = connection.SpecificOptions().Value(name);
        if (!value.empty()) store_->SetOption(name, value);
    }
    store_->Connect();
}

void TDBFSession::Disconnect() {
    // Disconnecting a session that is not connected does nothing.
    if (store_->Connected()) store_->Disconnect();
}

bool TDBFSession::Connected() const { return store_->Connected(); }
std::string TDBFSession::ServerVersion() const { return store_->ServerVersion(); }

long long TDBFSession::Execute(const std::string& sql, const TUniParams& params) {
    return store_->Execute(sql, ToStoreParams(params));
}

std::unique_ptr<TUniDriverCursor> TDBFSession::Open(const std::string& sql, const TUniParams& params, int) {
    return std::make_unique<TDBFDriverCursor>(store_->Open(sql, ToStoreParams(params)));
}

void TDBFSession::StartTransaction() { store_->StartTransaction(); }
void TDBFSession::Commit() { store_->Commit(); }
void TDBFSession::Rollback() { store_->Rollback(); }
bool TDBFSession::InTransaction() const { return store_->InTransaction(); }

void TDBFSession::Cancel() {
    // Without a connected store, Cancel does nothing.
    if (store_ && store_->Connected()) store_->Database().Interrupt();
}

TTableStore* TDBFSession::TableStore() { return tableStore_.get(); }

TMetaTable TDBFSession::MetaData(const std::string& kind, const TNameValueList& restrictions) {
    auto cursor = store_->GetMetaData(kind, restrictions);
    TMetaTable table;
    // The result's columns are the catalogue cursor's column names, in the same order.
    for (const auto& column : cursor->Columns()) table.Columns.push_back(column.Name);
    while (cursor->Next()) {
        std::vector<std::string> row;
        for (size_t i = 0; i < table.Columns.size(); ++i) {
            const TVirtualValue v = cursor->Value(i);
            // A column named UNIQUE, in any letter case, is given as "True" or "False", with null
            // read as "False". Nulls in other columns become empty text.
            if (SameText(table.Columns[i], "UNIQUE"))
                row.push_back(v.ContainsValue() && v.AsBoolean() ? "True" : "False");
            else row.push_back(v.ContainsValue() ? v.AsText() : std::string());
        }
        table.Rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace kalverin
