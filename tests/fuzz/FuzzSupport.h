#pragma once
// What the fuzz targets share: a private scratch folder per process, and the
// split of one input into the files of a table (table, memo, index) and a
// tail that drives the operations after opening.
//
// Input layout: sections separated by kSeparator, in the order table file,
// memo file, index file, operations. A missing section leaves its file out.
// The memo bytes are written under every memo extension and the index bytes
// under both index extensions, so one input serves all seven formats.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalverin::fuzz {

inline constexpr std::string_view kSeparator = "\xF1KLVFZ\xF1";

// The sections of an input (at most four).
std::vector<std::string_view> SplitSections(std::string_view input);
// Joins sections with kSeparator (the seed generator's inverse of SplitSections).
std::string JoinSections(const std::vector<std::string>& sections);

// An empty scratch folder of this process, made on first use; Reset empties it.
const std::string& ScratchFolder();
void ResetScratchFolder();

// Writes the table "t" of an input into the scratch folder (emptied first)
// and returns the operations section.
std::string_view WriteTableFiles(std::string_view input);

// Reads small numbers from the operations section; zeros once it is used up.
class TOpReader {
public:
    explicit TOpReader(std::string_view bytes) : bytes_(bytes) {}
    bool More() const { return at_ < bytes_.size(); }
    uint8_t Byte() { return at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_++]) : 0; }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : (static_cast<uint32_t>(Byte()) << 8 | Byte()) % n; }
    // A text of up to 31 bytes.
    std::string Text() {
        size_t n = Byte() % 32;
        std::string out(bytes_.substr(std::min(at_, bytes_.size()), n));
        at_ += n;
        return out;
    }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

}  // namespace kalverin::fuzz
