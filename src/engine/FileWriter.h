#pragma once
// TFileWriter: a writer whose destination is a text file instead of a table:
// the file's name (its template may hold #yyyy#, #mm#, #dd#, #hh#, #mi#, #ss#),
// encoding and field names. TFlatFileWriter owns the open file: opening keeps
// an existing file as name + ".bak" and writes the encoding's byte-order mark;
// every text is written in the encoding. Used by one thread; a failure to
// open, write or close raises an EKalverinError naming the file and the
// system's reason.

#include <cstdio>
#include <string>
#include <vector>

#include "base/NameValueList.h"
#include "db/FieldType.h"
#include "engine/DataWriter.h"
#include "engine/FileEncoding.h"

namespace kalverin {

class TFileWriter : public TDataWriter {
public:
    std::vector<std::string> GetFieldNames() const override { return fieldNames_; }
    // "To File: " + FileName.
    void GetDescription(std::string& out) const override;
    // Table name, field names and field types from the source's structure.
    void InitBySourceTableStruct(TTableStruct& sourceStruct) override;

    // FileName := `fileNameTemplate` with its date and time placeholders filled in now.
    void SetFileName(const std::string& fileNameTemplate);
    void SetEncoding(const std::string& encoding) { encoding_ = encoding; }
    void SetFieldNames(const std::vector<std::string>& names) { fieldNames_ = names; }
    // field = field type name ("ftInteger", ...), as TTableStruct::FieldTypes holds them.
    void SetFieldTypes(const TNameValueList& types) { fieldTypes_ = types; }

    const std::string& FileName() const { return fileName_; }
    const std::string& FileNameTemplate() const { return fileNameTemplate_; }
    const std::string& TableName() const { return tableName_; }

protected:
    TFieldType FieldTypeAt(size_t index) const;

    std::string tableName_;
    TNameValueList fieldTypes_;
    std::string encoding_;
    std::string fileNameTemplate_;
    std::string fileName_;
    std::vector<std::string> fieldNames_;
};

class TFlatFileWriter : public TFileWriter {
public:
    ~TFlatFileWriter() override;

    // Keeps an existing FileName as FileName + ".bak" (replacing an older one), creates the file
    // empty and writes the byte-order mark of the encoding.
    void OpenFile();
    // Appends `text` in the file's encoding.
    void WriteText(std::string_view text);
    // Hands what is buffered to the system, so that a reader sees every line written so far.
    void Flush();
    void CloseFile();
    // Closes without raising (after a failure or a stop); what was written stays.
    std::string AbandonWork() noexcept override;

private:
    [[noreturn]] void RaiseFileError(const std::string& what, int error) const;

    std::FILE* file_ = nullptr;
    TFileEncoding fileEncoding_;
};

}  // namespace kalverin
