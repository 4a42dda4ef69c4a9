/*
 * Reads and writes an item-map's table list and column mappings in a session ini section. The
 * source side fills the shared list_ with checked names from the first of three keys that has any.
 * The destination side writes TableMaps as "|"-separated entries
 * "flag;source;dest[;Watermark=col]" and FieldsMaps as a comma list of "table=map". When loading,
 * it merges entries into list_ by source name and fills blank destinations with ToBeCreated. Names
 * are checked for separator characters before writing so that loading splits them back the same
 * way.
 */
#include "session/ItemMapColumnOptions.h"

#include "base/IniFile.h"
#include "base/TextUtil.h"
#include "session/ItemMapOptions.h"
#include "session/SessionValues.h"

namespace kalverin {

namespace {

// Two null lists are equal; a null and a non-null list are not.
bool SameList(const TItemMapList* a, const TItemMapList* b) {
    if (!a || !b) return a == b;
    return *a == *b;
}

}  // namespace

// Text with no ";" has each "#" turned into ";", so a value that uses "#" between parts reads like
// one that uses ";".
std::string WithSemicolons(const std::string& text) {
    return text.find(';') == std::string::npos ? ReplaceAll(text, "#", ";") : text;
}

void TTableItemMapSourceColumnOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    list_->clear();
    // The first key that yields any names wins and the rest are ignored; each name enters checked,
    // with no destination and no watermark.
    for (const char* key : {"SelectedItems", "SelectedTables", "Tables"}) {
        const auto names = DecodeCommaList(ReadSessionRaw(ini, section, key));
        if (names.empty()) continue;
        for (const auto& name : names) list_->push_back({true, name, "", false, ""});
        return;
    }
}

bool TTableItemMapSourceColumnOptions::Equals(const TDataConvertModel& other) const {
    // Only the class is compared; the list is never compared here.
    SameClass(*this, other);
    return true;
}

std::string TTableItemMapDestColumnOptions::FieldMapOf(const std::string& sourceTable) const {
    // Letter case is ignored; an empty text is returned when the table has no mapping.
    for (const auto& [name, text] : FieldMaps) {
        if (SameText(name, sourceTable)) return text;
    }
    return {};
}

void TTableItemMapDestColumnOptions::SetFieldMap(const std::string& sourceTable, const std::string& text) {
    for (auto& [name, value] : FieldMaps) {
        if (SameText(name, sourceTable)) {
            value = text;
            return;
        }
    }
    // A new entry keeps the spelling given; an existing entry keeps its own key spelling and only
    // its text changes.
    FieldMaps[sourceTable] = text;
}

std::string TTableItemMapDestColumnOptions::TableMapsText() const {
    std::string text;
    for (size_t i = 0; i < list_->size(); ++i) {
        const TItemMapItem& item = (*list_)[i];
        CheckNoSeparator(item.SourceName, "|;", "the source table name", "TableMaps");
        CheckNoSeparator(item.DestName, "|;", "the destination table name", "TableMaps");
        if (i) text += '|';
        // The flag comes first, then the source and destination names.
        text += ListBoolText(item.Checked) + ";" + item.SourceName + ";" + item.DestName;
        // The item's own keys follow its names as Key=Value elements.
        if (!item.Watermark.empty()) {
            CheckNoSeparator(item.Watermark, "|;=", "the watermark column of " + item.SourceName, "TableMaps");
            text += ";Watermark=" + item.Watermark;
        }
    }
    return text;
}

std::string TTableItemMapDestColumnOptions::FieldsMapsText() const {
    std::vector<std::string> items;
    for (const auto& [table, map] : FieldMaps) {
        // Reading removes every double quote and splits at commas and "=".
        CheckNoSeparator(table, "\",=|;", "the source table name", "FieldsMaps");
        // The map itself may contain "=", "|" and ";", because reading splits each piece at its
        // first "=" only.
        CheckNoSeparator(map, "\",", "the column mapping of table " + table, "FieldsMaps");
        items.push_back(table + "=" + map);
    }
    return EncodeCommaList(items);
}

void TTableItemMapDestColumnOptions::SaveToFile(TIniFile& ini, const std::string& section) const {
    WriteSessionText(ini, section, "TableMaps", TableMapsText());
    WriteSessionText(ini, section, "FieldsMaps", FieldsMapsText());
}

void TTableItemMapDestColumnOptions::LoadFromFile(const TIniFile& ini, const std::string& section) {
    const std::string maps = WithSemicolons(ReadSessionText(ini, section, "TableMaps"));
    if (!maps.empty()) {
        for (const auto& entry : Split(maps, '|')) {
            const auto parts = Split(entry, ';');
            // Entries whose flag does not parse as checked, or that have fewer than three parts,
            // are skipped.
            if (parts.size() < 3 || !ParseListBool(parts[0])) continue;
            std::string watermark;
            // Extra parts are scanned for Watermark=; when several are present the last wins, and
            // parts without that key are ignored.
            for (size_t k = 3; k < parts.size(); ++k) {
                const auto eq = parts[k].find('=');
                if (eq != std::string::npos && SameText(Trim(parts[k].substr(0, eq)), "Watermark"))
                    watermark = Trim(parts[k].substr(eq + 1));
            }
            bool found = false;
            // A matching item takes the new destination and watermark but keeps its Checked state;
            // an unmatched entry is appended as checked.
            for (auto& item : *list_) {
                if (SameText(item.SourceName, parts[1])) {
                    item.DestName = parts[2];
                    item.Watermark = watermark;
                    found = true;
                    break;
                }
            }
            if (!found) list_->push_back({true, parts[1], parts[2], false, watermark});
        }
    }
    for (auto& item : *list_) {
        if (item.DestName.empty()) item.DestName = ToBeCreated;
    }
    FieldMaps.clear();
    std::string fields = WithSemicolons(ReadSessionRaw(ini, section, "FieldsMaps"));
    // Every double quote is removed before splitting at commas.
    fields = ReplaceAll(fields, "\"", "");
    if (Trim(fields).empty()) return;
    for (const auto& piece : Split(fields, ',')) {
        const auto eq = piece.find('=');
        if (eq == std::string::npos) continue;
        // The table name is trimmed but the map text is kept as written; a repeated table name
        // keeps the last map.
        FieldMaps[Trim(piece.substr(0, eq))] = piece.substr(eq + 1);
    }
}

bool TTableItemMapDestColumnOptions::Equals(const TDataConvertModel& other) const {
    const auto& o = SameClass(*this, other);
    // Both the mappings and the list contents must be equal.
    return FieldMaps == o.FieldMaps && SameList(list_, o.list_);
}

}  // namespace kalverin
