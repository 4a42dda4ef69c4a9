#pragma once
// Making the writer that puts a destination's rows into a SQL file instead
// of the database. The maker is set by whoever links the SQL-file writer (the
// application, or a test); without one a session that asks for a SQL file
// fails its item with a clear message.

#include <functional>
#include <memory>
#include <string>

namespace kalverin {

class TDataWriter;
class TTableStruct;

using TSqlFileWriterMakerFunc = std::function<std::unique_ptr<TDataWriter>(
    const std::string& file, const std::string& encoding, TTableStruct& tableStruct)>;

void SetSqlFileWriterMaker(TSqlFileWriterMakerFunc maker);
std::unique_ptr<TDataWriter> MakeSqlFileWriter(const std::string& file, const std::string& encoding,
                                               TTableStruct& tableStruct);

}  // namespace kalverin
