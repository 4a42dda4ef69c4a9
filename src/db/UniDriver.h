#pragma once
// The contract between the data-access classes (TUniConnection, TUniQuery,
// TUniMetaData) and a provider's driver. A driver session is one live
// connection; a cursor is one open result set read forward in blocks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Error.h"
#include "db/FieldType.h"
#include "dbf/codec/Cell.h"
#include "dbf/codec/VirtualValue.h"

namespace kalverin {

class TUniConnection;
class TTableStore;

// One column of a result set.
struct TUniFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;  // characters or bytes; 0 when unlimited
    int Precision = 0;
    int Scale = 0;
};

// A named parameter of a statement (":name" in the SQL text).
struct TUniParam {
    std::string Name;
    TVirtualValue Value;
};
using TUniParams = std::vector<TUniParam>;

// One open result set. Values are read from the current row.
class TUniDriverCursor {
public:
    virtual ~TUniDriverCursor() = default;
    virtual const std::vector<TUniFieldDef>& Fields() const = 0;
    // Moves to the next row; false when there is none (the first call moves to row 1).
    virtual bool Next() = 0;
    virtual bool IsNull(size_t column) const = 0;
    // The value's own text: numbers in plain decimal form, strings as they are,
    // binary values as upper-case hexadecimal, dates "yyyy-mm-dd hh:nn:ss".
    virtual void GetText(size_t column, std::string& out) const = 0;
    // Raw bytes of a binary value (the text bytes for other types).
    virtual std::string GetBytes(size_t column) const = 0;
    virtual TSQLTimeStamp GetTimeStamp(size_t column) const = 0;
    // The value as a typed cell (out's text keeps its room). This default
    // gives dates and times as their parts and every other value as its text.
    virtual void GetCell(size_t column, TCell& out) const;
    // GetCell of every column of the current row into row[0..columns).
    virtual void GetRowCells(TCell* row) const;
    virtual void Close() = 0;
};

// A statement ended early on purpose: cancelled from another thread (a
// stop) or by the driver once the read timeout passed. Callers that go on
// after an error of a side statement (a row count) must not go on after
// this one.
class EStatementCancelled : public EKalverinError {
public:
    using EKalverinError::EKalverinError;
};

// One live connection of a provider.
class TUniDriverSession {
public:
    virtual ~TUniDriverSession() = default;
    virtual void Connect(const TUniConnection& connection) = 0;
    virtual void Disconnect() = 0;
    virtual bool Connected() const = 0;
    virtual std::string ServerVersion() const = 0;
    virtual long long Execute(const std::string& sql, const TUniParams& params) = 0;
    // Opens a result set fetched `fetchRows` rows per round trip.
    virtual std::unique_ptr<TUniDriverCursor> Open(const std::string& sql, const TUniParams& params, int fetchRows) = 0;
    virtual void StartTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // Asks the statement that runs on this session (in another thread) to
    // end early; it then fails with the driver's cancel message. Does nothing
    // when no statement runs. The only operation that may be called while
    // another thread uses the session.
    virtual void Cancel() {}
    // Breaks the connection from another thread when a cancel did not end the
    // call in progress; the connection is lost afterwards.
    virtual void Abort() {}
    // The provider's own way of writing rows into its tables (TableStore.h),
    // owned by the session; nullptr for a provider that writes through SQL
    // statements only.
    virtual TTableStore* TableStore() { return nullptr; }
};

// Makes the driver session of a provider name; raises for an unknown name.
std::unique_ptr<TUniDriverSession> CreateDriverSession(const std::string& providerName);

}  // namespace kalverin
