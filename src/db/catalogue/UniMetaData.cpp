/*
 * Holds one catalogue answer of the connection in memory and exposes it row by row. Open checks
 * the kind, then builds the answer with the reader for the connection's provider. Eof, Next and
 * FieldByName then walk the kept rows.
 */
#include "db/catalogue/UniMetaData.h"

#include "base/DBKind.h"
#include "base/Error.h"
#include "base/TextUtil.h"
#include "db/UniConnection.h"

namespace kalverin {

// Only the schema and table entries are overwritten. Other restrictions already in the list still
// apply.
void TUniMetaData::OpenForTable(const std::string& kind, const std::string& schema, const std::string& table) {
    MetaDataKind = kind;
    Restrictions.SetValue("TABLE_SCHEMA", schema);
    Restrictions.SetValue("TABLE_NAME", table);
    Open();
}

void TUniMetaData::Open() {
    // Closing first means a failed Open leaves the object inactive with no rows, not holding the
    // previous answer.
    Close();
    if (!connection_) throw EKalverinError("Metadata has no connection");
    const std::string kind = NormalizeDBType(connection_->ProviderName());
    const std::string& what = MetaDataKind;
    // The kind is checked before the provider, so an unknown kind raises even on a supported
    // connection.
    if (!SameText(what, "Tables") && !SameText(what, "Columns") && !SameText(what, "Indexes") &&
        !SameText(what, "IndexColumns"))
        throw EKalverinError("Unknown metadata kind: " + what);
    if (kind == "MsSql") table_ = ReadMsSqlMetaData(*connection_, what, Restrictions);
    else if (kind == "DBF") table_ = ReadDBFMetaData(*connection_, what, Restrictions);
    else throw EKalverinError("Metadata is not available for provider " + connection_->ProviderName());
    row_ = 0;
    active_ = true;
}

void TUniMetaData::Close() {
    table_ = {};
    row_ = 0;
    active_ = false;
}

std::string TUniMetaData::FieldByName(const std::string& column) const {
    for (size_t i = 0; i < table_.Columns.size(); ++i) {
        // Columns are matched in any case. An unknown column raises even at Eof, while a known one
        // returns an empty string there.
        if (SameText(table_.Columns[i], column)) {
            if (Eof()) return {};
            return table_.Rows[row_][i];
        }
    }
    throw EKalverinError("Field '" + column + "' not found");
}

}  // namespace kalverin
