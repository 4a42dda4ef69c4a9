/*
 * Wraps a compiled PCRE2 pattern. The constructor compiles the pattern in UTF mode, throws with
 * the library's message if that fails, and requests JIT compilation. Each matching call uses the
 * calling thread's single match-data block from MatchData, and the next match on that thread
 * overwrites it. For that reason each method copies out the offsets or texts it needs before
 * returning.
 */
#include "values/Regex.h"

// This must be defined before pcre2.h so that the 8-bit names, such as pcre2_match, are the ones
// declared.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "base/Error.h"

namespace kalverin {

namespace {

// One match-data block per thread, large enough for every expression in use.
class TThreadMatchData {
public:
    // The block holds 32 offset pairs, one for the whole match and 31 for groups. Groups past that
    // range come back empty from Groups.
    TThreadMatchData() : data_(pcre2_match_data_create(32, nullptr)) {}
    ~TThreadMatchData() { pcre2_match_data_free(data_); }
    pcre2_match_data* Get() const { return data_; }

private:
    pcre2_match_data* data_;
};

pcre2_match_data* MatchData() {
    // thread_local gives each thread its own block, made on first use and freed when the thread
    // ends.
    thread_local TThreadMatchData data;
    return data.Get();
}

}  // namespace

TRegex::TRegex(const std::string& pattern) : pattern_(pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF, &errorCode,
                          &errorOffset, nullptr);
    if (!code_) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(errorCode, buffer, sizeof buffer);
        throw EKalverinError("Invalid regular expression \"" + pattern + "\" at " + std::to_string(errorOffset) + ": " +
                             reinterpret_cast<const char*>(buffer));
    }
    // The JIT makes matching several times faster; without it matching still works.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

TRegex::~TRegex() {
    if (code_) pcre2_code_free(code_);
}

// The moved-from object is left with a null code_, so its destructor frees nothing.
TRegex::TRegex(TRegex&& other) noexcept : pattern_(std::move(other.pattern_)), code_(other.code_) {
    other.code_ = nullptr;
}

bool TRegex::Matches(std::string_view subject) const {
    const int rc =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, MatchData(), nullptr);
    return rc >= 0;
}

bool TRegex::Search(std::string_view subject, unsigned group, size_t& begin, size_t& end) const {
    pcre2_match_data* data = MatchData();
    const int rc =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
    // An index at or above the ovector's pair count (32) is refused before the ovector is read.
    if (rc < 0 || group >= pcre2_get_ovector_count(data)) return false;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    if (ovector[2 * group] == PCRE2_UNSET) return false;
    begin = ovector[2 * group];
    end = ovector[2 * group + 1];
    return true;
}

bool TRegex::Groups(std::string_view subject, std::vector<std::string>& groups) const {
    pcre2_match_data* data = MatchData();
    const int rc =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
    if (rc < 0) return false;
    uint32_t count = 0;
    // The group count comes from the pattern rather than from rc, so groups that took no part,
    // trailing ones included, still get an empty entry.
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const uint32_t filled = pcre2_get_ovector_count(data);
    groups.assign(count, std::string());
    for (uint32_t g = 1; g <= count && g < filled; ++g)
        if (ovector[2 * g] != PCRE2_UNSET)
            groups[g - 1] = std::string(subject.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]));
    return true;
}

}  // namespace kalverin
