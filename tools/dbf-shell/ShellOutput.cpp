/*
 * Prints a cursor's rows for the shell, either as a space-padded table or as CSV. Show turns each
 * value into text (NULL, hexadecimal for bytes) and reports whether it is a number. PrintTable
 * reads every row into memory first, because the column widths are only known after the last row,
 * and then writes the header, a rule and the rows. PrintCsv writes each row as soon as it reads
 * it. Both return the number of rows read from the cursor.
 */
#include "ShellOutput.h"

#include <ostream>
#include <string>
#include <vector>

#include "base/TextUtil.h"
#include "dbf/sql/DBFCursor.h"

namespace kalverin {

namespace {

// A value as the shell shows it; bytes as hexadecimal.
std::string Show(const TVirtualValue& value, bool& isNumber) {
    // isNumber is set before the NULL test, so a NULL in an integer or float column is
    // right-aligned like that column's numbers.
    isNumber = value.Kind == vkInteger || value.Kind == vkFloat;
    if (!value.ContainsValue()) return "NULL";
    if (value.Kind == vkBinary) {
        static const char* const digits = "0123456789ABCDEF";
        std::string text = "0x";
        // Two digits per byte, high half first: the bytes 0x1F and 0xA0 give "0x1FA0".
        for (unsigned char c : value.AsText()) {
            text += digits[c >> 4];
            text += digits[c & 15];
        }
        return text;
    }
    return value.AsText();
}

// Numbers with more digits than a double holds come from numeric and money
// columns as text; they are aligned as numbers all the same.
bool IsNumberColumn(const std::string& dataType) {
    // Matched by prefix, so a type such as "NUMERIC(20,4)" counts.
    return dataType.rfind("NUMERIC", 0) == 0 || dataType.rfind("BIGINT", 0) == 0 || dataType.rfind("MONEY", 0) == 0;
}

std::string Pad(const std::string& text, size_t width, bool right) {
    // Widths count UTF-8 characters rather than bytes, so accented text lines up. Text as wide as
    // the column or wider is returned unchanged; right pads on the left, so "42" at width 5
    // becomes "   42".
    const size_t length = Utf8Length(text);
    if (length >= width) return text;
    const std::string fill(width - length, ' ');
    return right ? fill + text : text + fill;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    // A field containing a comma, quote, CR or LF is quoted and its inner quotes are doubled: a"b
    // becomes "a""b".
    return "\"" + ReplaceAll(text, "\"", "\"\"") + "\"";
}

}  // namespace

long long PrintTable(TDBFCursor& cursor, std::ostream& out) {
    const auto& columns = cursor.Columns();
    std::vector<size_t> widths;
    // Each width starts at the header's length and grows to fit the widest cell.
    for (const auto& column : columns) widths.push_back(Utf8Length(column.Name));
    std::vector<std::vector<std::pair<std::string, bool>>> rows;
    while (cursor.Next()) {
        std::vector<std::pair<std::string, bool>> row;
        for (size_t i = 0; i < columns.size(); ++i) {
            bool isNumber = false;
            const TVirtualValue value = cursor.Value(i);
            std::string text = Show(value, isNumber);
            if (value.Kind == vkText && IsNumberColumn(columns[i].DataType)) isNumber = true;
            // One line per row: line breaks inside values are shown escaped.
            text = ReplaceAll(ReplaceAll(text, "\r", "\\r"), "\n", "\\n");
            // Measured after escaping, since the escaped text is what gets printed.
            widths[i] = std::max(widths[i], Utf8Length(text));
            row.emplace_back(std::move(text), isNumber);
        }
        rows.push_back(std::move(row));
    }
    auto line = [&](const std::vector<std::pair<std::string, bool>>& cells) {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) text += " | ";
            text += Pad(cells[i].first, widths[i], cells[i].second);
        }
        // TrimRight drops the padding of the last column.
        out << TrimRight(text) << '\n';
    };
    std::vector<std::pair<std::string, bool>> header;
    for (const auto& column : columns) header.emplace_back(column.Name, false);
    line(header);
    std::string rule;
    for (size_t i = 0; i < widths.size(); ++i) {
        // "-+-" lines up under the " | " that separates cells.
        if (i) rule += "-+-";
        rule += std::string(widths[i], '-');
    }
    out << rule << '\n';
    for (const auto& row : rows) line(row);
    return static_cast<long long>(rows.size());
}

long long PrintCsv(TDBFCursor& cursor, std::ostream& out) {
    const auto& columns = cursor.Columns();
    for (size_t i = 0; i < columns.size(); ++i) out << (i ? "," : "") << CsvField(columns[i].Name);
    out << "\r\n";
    long long count = 0;
    while (cursor.Next()) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const TVirtualValue value = cursor.Value(i);
            bool isNumber = false;
            // NULL is written as an empty field.
            out << (i ? "," : "") << (value.ContainsValue() ? CsvField(Show(value, isNumber)) : "");
        }
        out << "\r\n";
        ++count;
    }
    return count;
}

}  // namespace kalverin
