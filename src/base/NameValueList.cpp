/*
 * A name/value list kept as an ordered vector of pairs. IndexOf is the single lookup used by
 * Value, SetValue, Contains and Remove, and it compares names case-insensitively. Add and AddLine
 * append without looking for an existing entry. The text forms convert the whole list to and from
 * "name=value" lines or separator-joined items.
 */
#include "base/NameValueList.h"

#include "base/TextUtil.h"

namespace kalverin {

int TNameValueList::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (SameText(entries_[i].first, name)) return static_cast<int>(i);
    }
    return -1;
}

std::string TNameValueList::Value(const std::string& name) const {
    const int i = IndexOf(name);
    // An absent name and an entry with an empty value both give "".
    return i < 0 ? std::string() : entries_[static_cast<size_t>(i)].second;
}

void TNameValueList::SetValue(const std::string& name, const std::string& value) {
    const int i = IndexOf(name);
    // Only the first matching entry is removed; duplicates appended by Add stay.
    if (value.empty()) {
        if (i >= 0) entries_.erase(entries_.begin() + i);
    } else if (i >= 0) {
        entries_[static_cast<size_t>(i)].second = value;
    } else {
        entries_.emplace_back(name, value);
    }
}

bool TNameValueList::Contains(const std::string& name) const { return IndexOf(name) >= 0; }

bool TNameValueList::BoolValue(const std::string& name) const { return LenientBool(Value(name)); }

void TNameValueList::Add(const std::string& name, const std::string& value) { entries_.emplace_back(name, value); }

void TNameValueList::AddLine(const std::string& line) {
    // The split is at the first "=", so "a=b=c" gives name "a" with value "b=c". Neither part is
    // trimmed.
    const auto eq = line.find('=');
    if (eq == std::string::npos) Add(line, "");
    else Add(line.substr(0, eq), line.substr(eq + 1));
}

void TNameValueList::Remove(const std::string& name) {
    const int i = IndexOf(name);
    if (i >= 0) entries_.erase(entries_.begin() + i);
}

std::string TNameValueList::Text() const {
    std::string out;
    // Every entry, the last included, ends with CR LF.
    for (const auto& [n, v] : entries_) out += n + "=" + v + CRLF;
    return out;
}

void TNameValueList::SetText(const std::string& text) {
    entries_.clear();
    for (const auto& line : SplitLines(text)) AddLine(line);
}

std::string TNameValueList::DelimitedText(char separator) const {
    std::string out;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i) out += separator;
        out += entries_[i].first + "=" + entries_[i].second;
    }
    return out;
}

void TNameValueList::SetDelimitedText(const std::string& text, char separator) {
    entries_.clear();
    // An empty text gives an empty list.
    if (text.empty()) return;
    // Items are split at every separator, so a value holding the separator is read back as more
    // than one entry.
    for (const auto& item : Split(text, separator)) AddLine(item);
}

}  // namespace kalverin
