/*
 * Keeps one process-wide maker, replaced by each SetSqlFileWriterMaker call, that
 * MakeSqlFileWriter forwards to.
 */
#include "session/SqlFileWriterMaker.h"

#include "base/Error.h"
#include "engine/DataWriter.h"

namespace kalverin {

namespace {
TSqlFileWriterMakerFunc maker;
}

void SetSqlFileWriterMaker(TSqlFileWriterMakerFunc func) { maker = std::move(func); }

std::unique_ptr<TDataWriter> MakeSqlFileWriter(const std::string& file, const std::string& encoding,
                                               TTableStruct& tableStruct) {
    // Empty before any maker is set, or after an empty one was set: fails, naming the file.
    if (!maker) throw EKalverinError("Cannot write the SQL file " + file + ": no SQL file writer is available.");
    return maker(file, encoding, tableStruct);
}

}  // namespace kalverin
