#pragma once
// TBadFileCreator: the bad file of an item, the source rows that failed, as
// comma-separated values in UTF-8 with a byte-order mark. Every column of the
// failed row is written in source order between double quotes (inner double
// quotes doubled, line breaks flattened), one row per CR LF line, without a
// header. The file is opened at the first failed row of an item (an existing
// one is kept as ".bak") and deleted when the item closes without failed
// rows. Its name comes from the source and is made safe: no "/", "\",
// control characters or leading "." in the file name, so it always lies in
// its folder; a folder that cannot be written falls back to the user's
// documents folder. A failure to create or write the file never stops the
// conversion: its text is kept for TakeError. Used by one thread.

#include <memory>
#include <string>

#include "engine/BadRowSink.h"
#include "engine/TxtWriter.h"

namespace kalverin {

class TBadFileCreator : public TBadRowSink {
public:
    TBadFileCreator();
    ~TBadFileCreator() override;

    void Bind(TDataReader* reader) override;
    void StartCreate() override;
    void WriteCurrentRow() override;
    void Close() override;
    bool HasBadRows() const override { return hasBadRows_; }
    std::string BadFilePath() const override { return badFilePath_; }
    std::string TakeError() override;

private:
    void Open();

    bool isOpen_ = false;
    std::string badFilePath_;
    bool hasBadRows_ = false;
    long long failedRows_ = 0;  // rows handed over in this item, written or not
    TDataReader* reader_ = nullptr;
    std::unique_ptr<TTxtWriter> writer_;
    int columnCount_ = 0;
    std::string error_;
    std::string value_;
};

// `path` with its file name made safe: the part after the user's documents
// folder (or, elsewhere, after the last "/") gets "_" for every "/", "\" and
// control character and for a leading ".".
std::string SafeBadFilePath(const std::string& path);

}  // namespace kalverin
