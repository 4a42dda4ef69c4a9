#pragma once
// Decoders of the raw forms a driver hands over for values fetched as
// SQL_C_BINARY: money and smallmoney as scaled integers, decimal and numeric
// as an SQL_NUMERIC_STRUCT, datetime and smalldatetime as a day number and a
// clock count. Fetching these forms spares the driver's own conversion of
// every cell into text or date parts; the decoders give the same value, and
// for numbers the same text the driver would have printed. Pure functions;
// bytes of a length the form does not have are refused (false).

#include <cstdint>
#include <string>

#include "dbf/codec/Cell.h"

namespace kalverin {

// Money: the amount times 10 000 in 64 bits as the wire has it (the high 32
// bits, then the low 32 bits, each in the machine's order); smallmoney the
// same in one 32-bit integer.
bool ScaledMoney(const char* bytes, long length, int64_t& scaled);
// A scaled money amount as the driver writes it: "-1234.5000", always four
// decimals.
void AppendMoneyText(std::string& out, int64_t scaled);

// The bytes of an SQL_NUMERIC_STRUCT (precision, scale, sign with 1 for
// positive, then 16 bytes of magnitude, least significant first).
constexpr long NumericStructBytes = 19;
// Its value as the driver prints a decimal: a "-" for a negative sign, the
// whole digits ("0" when there are none), then "." and exactly `scale`
// digits. False for a negative scale or a scale above 38.
bool AppendNumericText(std::string& out, const char* bytes, long length);

// A datetime (8 bytes: days since 1900-01-01, then 1/300 s since midnight)
// or a smalldatetime (4 bytes: unsigned days since 1900-01-01, then minutes
// since midnight), both in the machine's order, into date and time parts.
// A datetime's fraction is its tick in milliseconds as SQL Server shows it
// (0, 3 or 7 in the last place).
bool LegacyDateTimeParts(const char* bytes, long length, TCellTimeStamp& out);

}  // namespace kalverin
