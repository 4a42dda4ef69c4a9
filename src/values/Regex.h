#pragma once
// A compiled PCRE2 expression (8-bit code units, UTF mode). Compiled once and
// then shared read-only: matching is thread-safe because every thread keeps
// its own match data. Text that is not valid UTF-8 never matches.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace kalverin {

class TRegex {
public:
    // Fails with an error naming the expression and the position of the fault.
    explicit TRegex(const std::string& pattern);
    ~TRegex();
    TRegex(const TRegex&) = delete;
    TRegex& operator=(const TRegex&) = delete;
    TRegex(TRegex&& other) noexcept;

    const std::string& Pattern() const { return pattern_; }

    // True when the expression matches somewhere in `subject`.
    bool Matches(std::string_view subject) const;
    // Finds the first match; on success [begin, end) is the byte range of
    // capture group `group` (0 = the whole match). False when there is no
    // match or the group did not take part in it.
    bool Search(std::string_view subject, unsigned group, size_t& begin, size_t& end) const;
    // Matches once and gives the text of every capture group in order (an
    // empty text for a group that took no part). False when there is no match.
    bool Groups(std::string_view subject, std::vector<std::string>& groups) const;

private:
    std::string pattern_;
    pcre2_real_code_8* code_ = nullptr;
};

}  // namespace kalverin
