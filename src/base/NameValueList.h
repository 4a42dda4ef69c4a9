#pragma once
// The name=value list that carries per-column data (column = type, column =
// format, column = NULL text). Names are matched without regard to ASCII case,
// the first match wins, and assigning an empty value removes the entry.

#include <string>
#include <utility>
#include <vector>

namespace kalverin {

class TNameValueList {
public:
    using Entry = std::pair<std::string, std::string>;

    // Value of the first entry named `name`, or an empty text.
    std::string Value(const std::string& name) const;
    // Sets the first entry named `name`; an empty value removes it.
    void SetValue(const std::string& name, const std::string& value);
    bool Contains(const std::string& name) const;
    // Lenient boolean of the value: "-1", any non-zero number and "true".
    bool BoolValue(const std::string& name) const;
    // Appends an entry without looking for an existing one.
    void Add(const std::string& name, const std::string& value);
    // Adds a "name=value" line (a line without "=" is a name with empty value).
    void AddLine(const std::string& line);
    void Remove(const std::string& name);
    void Clear() { entries_.clear(); }

    size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    const std::string& Name(size_t index) const { return entries_.at(index).first; }
    const std::string& ValueAt(size_t index) const { return entries_.at(index).second; }
    // Index of the first entry named `name`, or -1.
    int IndexOf(const std::string& name) const;

    // The list as "name=value" lines joined with CR LF, and back.
    std::string Text() const;
    void SetText(const std::string& text);
    // The list as one line of `separator`-joined "name=value" items, and back.
    std::string DelimitedText(char separator) const;
    void SetDelimitedText(const std::string& text, char separator);

    bool operator==(const TNameValueList& other) const = default;

private:
    std::vector<Entry> entries_;
};

}  // namespace kalverin
