#pragma once
// TOdbcCursor: an open SQL Server result set read forward in blocks of rows
// (ODBC column-wise row arrays). Only the current block is held in memory.
// Columns of unlimited size (the (MAX) types, text, image, xml) cannot be
// bound in arrays; a result holding one is read a row at a time and those
// columns are fetched piecewise.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/UniDriver.h"
#include "db/odbc/OdbcHandles.h"
#include "db/odbc/OdbcSession.h"

namespace kalverin {

class TOdbcCursor : public TUniDriverCursor {
public:
    // `cancelPoint` (may be null) learns the statement while it runs, so
    // that another thread can cancel it. With `wideAsUtf16` the driver's
    // text is UTF-8, and bounded nchar/nvarchar columns are fetched as UTF-16
    // and converted to UTF-8 by the cursor. With `rawForms` (the FreeTDS
    // driver) fixed-size values and Unicode text are fetched as the driver
    // holds them (SQL_C_BINARY) and decoded here.
    TOdbcCursor(SQLHDBC connection, const std::string& sql, const TUniParams& params, int fetchRows,
                std::shared_ptr<TOdbcCancelPoint> cancelPoint = nullptr, bool wideAsUtf16 = false,
                bool rawForms = false);
    ~TOdbcCursor() override;

    const std::vector<TUniFieldDef>& Fields() const override { return fields_; }
    bool Next() override;
    bool IsNull(size_t column) const override;
    void GetText(size_t column, std::string& out) const override;
    std::string GetBytes(size_t column) const override;
    TSQLTimeStamp GetTimeStamp(size_t column) const override;
    // Straight from the column's buffer: integers, floats, bits, binary
    // values and dates as they were fetched; decimals and money as the
    // driver's digits.
    void GetCell(size_t column, TCell& out) const override;
    void GetRowCells(TCell* row) const override;
    void Close() override;

private:
    // How a column is fetched into its buffer.
    enum class Fetch { Text, WideText, Integer, Double, Bit, Binary, Long, LongBinary, TimeStamp, Money, Numeric };
    struct Column {
        TUniFieldDef def;
        Fetch fetch = Fetch::Text;
        SQLLEN width = 0;                // bytes per row in `data`
        std::vector<char> data;          // rows_ * width bytes
        std::vector<SQLLEN> indicators;  // one per row
        std::string longValue;           // the current row's unbound value
        bool longNull = false;
        bool single = false;  // a real: single precision fetched as a double
        // Fetched as the driver's raw bytes (SQL_C_BINARY), told apart by
        // their length: integers, floats, bits, dates and date-times.
        bool raw = false;
        // Why the column's values cannot be read (a CLR type sent in its own
        // binary form); a fetched row then fails with this message.
        std::string refusal;
    };

    void Describe(bool wideAsUtf16, bool rawForms);
    void Bind();
    void ReadLongColumns();
    const char* Cell(size_t column) const;
    // GetCell of `col`, the column numbered `column`.
    void ColumnCell(const Column& col, size_t column, TCell& out) const;
    SQLLEN Indicator(size_t column) const;
    // The current row's text of a Text, WideText, Money or Numeric column (not NULL), as UTF-8.
    void CellText(const Column& col, size_t column, std::string& out) const;
    // The current row's value of an Integer, Double or Bit column (not NULL).
    int64_t CellInteger(const Column& col) const;
    double CellDouble(const Column& col) const;
    // The current row's parts of a TimeStamp column (not NULL).
    TCellTimeStamp CellTimeStamp(const Column& col) const;

    std::unique_ptr<TOdbcStatement> statement_;
    std::shared_ptr<TOdbcCancelPoint> cancelPoint_;
    std::unique_ptr<TOdbcBoundParams> params_;
    std::vector<Column> columns_;
    std::vector<TUniFieldDef> fields_;
    int rows_ = 1;
    SQLULEN fetched_ = 0;   // rows in the current block
    SQLULEN position_ = 0;  // current row in the block
    bool hasLong_ = false;
    bool atEnd_ = false;
    bool started_ = false;
};

// Parses the date/time texts of SQL Server ("2018-03-19 14:05:09.123",
// "14:05:09.1234567", "2018-03-19 14:05:09.0000000 +01:00").
TSQLTimeStamp ParseSqlTimeStamp(std::string_view text);

}  // namespace kalverin
