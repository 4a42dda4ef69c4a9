/*
 * Implements the file writers. The base keeps the source table's name, field names and types, plus
 * the file name with its date and time placeholders expanded. The flat writer opens that file
 * (moving an existing one to .bak), writes the encoding's byte-order mark, encodes and writes each
 * text, and on close reports flush or close failures with the system's message. OpenFile must come
 * before WriteText, which raises on a file that is not open.
 */
#include "engine/FileWriter.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/Error.h"
#include "db/DBUtils.h"
#include "values/TableStruct.h"

namespace kalverin {

void TFileWriter::GetDescription(std::string& out) const { out = "To File: " + fileName_; }

void TFileWriter::InitBySourceTableStruct(TTableStruct& sourceStruct) {
    tableName_ = sourceStruct.TableName;
    fieldNames_ = sourceStruct.FieldNames;
    fieldTypes_ = sourceStruct.FieldTypes;
}

void TFileWriter::SetFileName(const std::string& fileNameTemplate) {
    fileNameTemplate_ = fileNameTemplate;
    // The template is kept separately; the expanded name is fixed when the name is set, not when
    // the file opens.
    fileName_ = ExpandDateTimePlaceholders(fileNameTemplate);
}

TFieldType TFileWriter::FieldTypeAt(size_t index) const {
    if (index >= fieldNames_.size()) return TFieldType::ftUnknown;
    // Types are looked up by the field's name; an index past the names gives ftUnknown.
    return FieldTypeFromName(fieldTypes_.Value(fieldNames_[index]));
}

TFlatFileWriter::~TFlatFileWriter() {
    if (file_) std::fclose(file_);
}

void TFlatFileWriter::RaiseFileError(const std::string& what, int error) const {
    throw EKalverinError("Cannot " + what + " \"" + fileName_ + "\": " + std::strerror(error));
}

void TFlatFileWriter::OpenFile() {
    if (file_) CloseFile();
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code form does not raise; a failed check counts as no existing file.
    if (fs::exists(fileName_, ec)) {
        const std::string bak = fileName_ + ".bak";
        // rename replaces an older .bak in the same step.
        if (std::rename(fileName_.c_str(), bak.c_str()) != 0) {
            // errno is read at once, before the message is built.
            const int error = errno;
            throw EKalverinError("Cannot rename \"" + fileName_ + "\" to \"" + bak + "\": " + std::strerror(error));
        }
    }
    // The encoding is resolved at each open, so the mark and the form follow the current encoding
    // name.
    fileEncoding_ = TFileEncoding::ByName(encoding_);
    file_ = std::fopen(fileName_.c_str(), "wb");
    if (!file_) RaiseFileError("create", errno);
    if (!fileEncoding_.ByteOrderMark.empty() &&
        std::fwrite(fileEncoding_.ByteOrderMark.data(), 1, fileEncoding_.ByteOrderMark.size(), file_) !=
            fileEncoding_.ByteOrderMark.size())
        RaiseFileError("write", errno);
}

void TFlatFileWriter::WriteText(std::string_view text) {
    if (!file_) throw EKalverinError("The file \"" + fileName_ + "\" is not open");
    // An empty text writes nothing and is not encoded.
    if (text.empty()) return;
    const std::string bytes = fileEncoding_.Encode(text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) RaiseFileError("write", errno);
}

void TFlatFileWriter::Flush() {
    if (file_ && std::fflush(file_) != 0) RaiseFileError("write", errno);
}

void TFlatFileWriter::CloseFile() {
    if (!file_) return;
    std::FILE* file = file_;
    // Cleared before anything can raise, so a failed close is not repeated by the destructor.
    // errno is saved after fflush because fclose may overwrite it.
    file_ = nullptr;
    const bool flushed = std::fflush(file) == 0;
    const int error = errno;
    if (std::fclose(file) != 0 || !flushed) RaiseFileError("write", flushed ? errno : error);
}

std::string TFlatFileWriter::AbandonWork() noexcept {
    // Closes without checking the result, so that nothing raises here.
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    return {};
}

}  // namespace kalverin
