/*
 * Writes the source rows that failed into a comma-separated bad file whose name is made safe
 * first, with the user's documents folder as a fallback when the file's own folder cannot be
 * written. Bind takes the path and columns from the reader. StartCreate resets the counts for an
 * item. WriteCurrentRow opens the file on first use and appends the reader's current row. Close
 * finishes the file and removes it when no row failed. Every failure is kept as text for TakeError
 * instead of being thrown.
 */
#include "engine/BadFileCreator.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/UserFolders.h"
#include "engine/DataReader.h"
#include "engine/FileEncoding.h"

namespace kalverin {

namespace {

// For example "../x\y" becomes "_.._x_y": each slash turns into "_", then the leading "." gets a
// "_" in front. An empty name becomes "_".
std::string SafeFileNamePart(std::string name) {
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    if (name.empty() || name[0] == '.') name.insert(0, "_");
    return name;
}

// The folder exists and a file can be made in it; an existing file there can be replaced.
bool CanWriteFile(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
    std::error_code ec;
    return !std::filesystem::exists(p, ec) || ::access(path.c_str(), W_OK) == 0;
}

}  // namespace

// Under the documents folder, everything after it is flattened into one name, so a subfolder's "/"
// becomes "_". A path equal to the folder itself takes the last-slash branch instead.
std::string SafeBadFilePath(const std::string& path) {
    const std::string documents = UserDocumentsFolder();
    if (path.size() > documents.size() && path.compare(0, documents.size(), documents) == 0)
        return documents + SafeFileNamePart(path.substr(documents.size()));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return SafeFileNamePart(path);
    return path.substr(0, slash + 1) + SafeFileNamePart(path.substr(slash + 1));
}

TBadFileCreator::TBadFileCreator() : writer_(std::make_unique<TTxtWriter>()) { writer_->SetEncoding(EncodingUtf8Bom); }

TBadFileCreator::~TBadFileCreator() = default;

void TBadFileCreator::Bind(TDataReader* reader) {
    reader_ = reader;
    std::string path;
    reader->GetBadFileName(path);
    badFilePath_ = SafeBadFilePath(path);
    writer_->SetSeparator(",");
    writer_->SetQuote('"');
    writer_->SetWriteHeader(reader->HasHeader());
    writer_->SetFieldNames(reader->ColumnNames());
    columnCount_ = reader->GetColumnCount();
}

void TBadFileCreator::StartCreate() {
    hasBadRows_ = false;
    failedRows_ = 0;
}

// On the fallback only the file name is kept, placed in the documents folder.
void TBadFileCreator::Open() {
    hasBadRows_ = false;
    if (!CanWriteFile(badFilePath_))
        badFilePath_ = UserDocumentsFolder() + std::filesystem::path(badFilePath_).filename().string();
    writer_->SetFileName(badFilePath_);
    writer_->BeforeWork();
    isOpen_ = true;
}

void TBadFileCreator::WriteCurrentRow() {
    // Counted before any check, so a row that cannot be written still keeps Close from deleting an
    // earlier file.
    ++failedRows_;
    if (!reader_) {
        error_ = "Create bad file error: no source is bound to the bad file";
        return;
    }
    if (!isOpen_) {
        try {
            Open();
        } catch (const std::exception& e) {
            error_ = "Create bad file error: " + std::string(e.what());
            return;
        }
    }
    try {
        writer_->BeginRow();
        for (int j = 0; j < columnCount_; ++j) {
            reader_->GetValue(j, value_);
            writer_->SetValue(j, value_);
        }
        writer_->Write();
        // Flushing after each row puts every written row into the file while the item runs.
        writer_->Flush();
        hasBadRows_ = true;
    } catch (const std::exception& e) {
        error_ = "Write bad file error: " + std::string(e.what());
    }
}

void TBadFileCreator::Close() {
    if (isOpen_) {
        isOpen_ = false;
        try {
            writer_->AfterWork();
        } catch (const std::exception& e) {
            error_ = "Close bad file error: " + std::string(e.what());
        }
    }
    // An item without failed rows leaves no bad file, also none from an earlier run. When rows
    // failed but could not be written, an earlier file stays: it may be all the user has.
    if (failedRows_ == 0 && !badFilePath_.empty()) std::remove(badFilePath_.c_str());
}

// The swap empties error_, so each failure text is handed out once.
std::string TBadFileCreator::TakeError() {
    std::string error;
    error.swap(error_);
    return error;
}

}  // namespace kalverin
