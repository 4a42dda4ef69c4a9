#pragma once
// TSqlWriter: writes the statements a database writer would run into a SQL
// file instead, one complete statement per row with the row's values as
// literals, each ended by ";" and CR LF; "Replace" starts the file with the
// delete-all statement. An upsert has no single statement for a DBF
// destination, so "Upsert" (like an update without a written key) is
// refused in BeforeWork, before the file is touched. The file's encoding is
// the session's choice; unset, it is UTF-8. Used by one thread; failures
// raise an EKalverinError.

#include <memory>
#include <string>

#include "db/SqlText.h"
#include "engine/FileWriter.h"
#include "engine/SqlCreator.h"

namespace kalverin {

class TSqlWriter : public TFlatFileWriter {
    KALVERIN_CLASS(TSqlWriter)
public:
    TSqlWriter();
    ~TSqlWriter() override;

    // Keeps the destination structure (not owned): its written fields are the field names.
    void SetTableStruct(TTableStruct* tableStruct);
    TSqlCreator& SqlCreator() { return *sqlCreator_; }

    void BeforeWork() override;
    void AfterWork() override { CloseFile(); }
    void BeginRow() override;
    // The literal of `text` goes in place of field `index`'s parameter.
    void SetValue(int index, const std::string& text) override;
    void SetNull(int index) override;
    void Write() override;
    bool NeedInitBySourceTableStruct() const override { return false; }
    bool NeedReadSourceSample() const override { return false; }

private:
    std::unique_ptr<TSqlCreator> sqlCreator_;
    TTableStruct* tableStruct_ = nullptr;
    std::string statement_;
    // The statement cut at its parameters, the field of each parameter, and the row's literals.
    TSqlParamSplit split_;
    std::vector<size_t> paramFields_;
    std::vector<std::string> literals_;
    std::string line_;
};

}  // namespace kalverin
