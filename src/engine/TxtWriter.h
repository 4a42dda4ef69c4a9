#pragma once
// TTxtWriter: writes rows as separated values, one line per row ended by
// CR LF, with an optional header line of the field names. Values are quoted
// (all of them by default; otherwise numeric fields go unquoted), a double
// quote inside a double-quoted value is doubled, and line breaks inside a
// value are flattened (CR becomes a blank, LF goes) so that every row stays
// one line. Used by one thread; file failures raise as for TFlatFileWriter.

#include <string>

#include "engine/FileWriter.h"

namespace kalverin {

class TTxtWriter : public TFlatFileWriter {
    KALVERIN_CLASS(TTxtWriter)
public:
    // Opens the file and writes the header line when asked for.
    void BeforeWork() override;
    void AfterWork() override { CloseFile(); }
    void BeginRow() override { line_.clear(); }
    void SetValue(int index, const std::string& text) override;
    void Write() override;

    void SetSeparator(const std::string& separator) { separator_ = separator; }
    // The quote character from its character code.
    void SetQuote(int charCode) { quote_ = std::string(1, static_cast<char>(charCode)); }
    void SetWriteHeader(bool writeHeader) { writeHeader_ = writeHeader; }
    void SetTrailingSeparator(bool trailing) { trailingSeparator_ = trailing; }
    void SetQuoteAll(bool quoteAll) { quoteAll_ = quoteAll; }
    void SetFlattenLineBreaks(bool flatten) { flattenLineBreaks_ = flatten; }

    const std::string& Line() const { return line_; }

private:
    // The separator after field `index`: none after the last one unless trailing separators are on.
    void AppendSeparator(size_t index);

    std::string line_;
    std::string separator_ = ",";
    std::string quote_ = "\"";
    bool writeHeader_ = false;
    bool trailingSeparator_ = false;
    bool quoteAll_ = true;
    bool flattenLineBreaks_ = true;
};

}  // namespace kalverin
