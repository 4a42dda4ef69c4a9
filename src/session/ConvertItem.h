#pragma once
// TConvertItem: the one reusable conversion item of a session, as the row
// loop sees it. ConfigOne hands it the current source and destination options
// and the rows and misc options (none owned); Prepare then builds the reader
// chain (the source's reader, its column subset, the row window), takes the
// writer of the destination options and readies the bad file. The item owns
// the row window and the bad file; the reader and writer belong to the options.

#include <memory>

#include "engine/ConvertItemBase.h"
#include "session/IncrementalRead.h"

namespace kalverin {

class TSourceOptions;
class TTableDestOptions;
class TConvertRowsSelectOptions;
class TConvertMiscOptions;
class TPartRowDataReader;

class TConvertItem : public TConvertItemBase {
public:
    TConvertItem();
    ~TConvertItem() override;

    void Configure(TSourceOptions* source, TTableDestOptions* dest, TConvertRowsSelectOptions* rows,
                   TConvertMiscOptions* misc);
    // The watermark of the item about to run (an empty column: none).
    void SetWatermark(const TItemWatermark& watermark) { incremental_.Configure(watermark); }
    TSourceOptions* SourceOptions() const { return source_; }
    TTableDestOptions* DestOptions() const { return dest_; }

    void Prepare() override;
    TDataReader* GetDataReader() const override { return reader_; }
    TDataWriter* GetDataWriter() const override { return writer_; }
    TBadRowSink* GetBadFileCreator() const override { return badFile_.get(); }
    int GetErrorsToAllow() const override;
    // Binds the bad file to the open reader; fails with "ReadColumnCount: ..."
    // when the writer has fewer columns than the reader.
    void DoAfterDataReaderOpen() override;
    bool IsSharedDest() const override;
    bool IsLastItem() const override;
    long long WatermarkSourceRows() const override { return incremental_.SourceRows(); }
    void AfterAllRowsWritten() override { incremental_.Remember(); }
    std::vector<std::string> TakeNotes() override { return incremental_.TakeNotes(); }

private:
    TSourceOptions* source_ = nullptr;
    TTableDestOptions* dest_ = nullptr;
    TConvertRowsSelectOptions* rows_ = nullptr;
    TConvertMiscOptions* misc_ = nullptr;
    TDataReader* reader_ = nullptr;
    TDataWriter* writer_ = nullptr;
    std::unique_ptr<TPartRowDataReader> rowWindow_;
    std::unique_ptr<TBadRowSink> badFile_;
    TIncrementalRead incremental_;
};

}  // namespace kalverin
