#pragma once
// TConvertItemBase: the conversion item as the row loop sees it: one source
// converted into one destination. The session layer's item implements it
// (building the reader chain, the writer and the bad file from the session's
// options); tests implement it over readers and writers they make. The item
// owns nothing the loop frees; the loop never frees what it gets from here.

#include <string>
#include <vector>

namespace kalverin {

class TDataReader;
class TDataWriter;
class TBadRowSink;

class TConvertItemBase {
public:
    virtual ~TConvertItemBase() = default;

    // Builds the reader (with its row window and column subset), the writer
    // and the structures of this item; raises when the item cannot run.
    virtual void Prepare() = 0;
    // Valid after Prepare.
    virtual TDataReader* GetDataReader() const = 0;
    virtual TDataWriter* GetDataWriter() const = 0;
    // May be null: failed rows are then only counted and logged.
    virtual TBadRowSink* GetBadFileCreator() const = 0;
    // More failed rows than this stop the item; 0 or less never stops it.
    virtual int GetErrorsToAllow() const = 0;
    // After the reader is open: binds the bad file to it and checks that the
    // writer has at least as many columns as the reader; raises otherwise.
    virtual void DoAfterDataReaderOpen() = 0;

    // Several items load into one destination table: the writer is started
    // by the first item that reaches its start and finished after the last.
    virtual bool IsSharedDest() const { return false; }
    // The last of the items that share the destination.
    virtual bool IsLastItem() const { return true; }

    // An incremental item (one with a watermark) tells the source's rows when
    // it started, so that the rows it left unread can be counted; -1 for an
    // item that reads every row.
    virtual long long WatermarkSourceRows() const { return -1; }
    // Called after the item's last commit when every row it read was written
    // (not stopped, no row failed): an incremental item remembers how far it
    // read. Raises when that cannot be kept (the item then fails).
    virtual void AfterAllRowsWritten() {}
    // What the item has to tell the run's log since it was last asked (how
    // an incremental item reads, what it remembered).
    virtual std::vector<std::string> TakeNotes() { return {}; }
};

}  // namespace kalverin
