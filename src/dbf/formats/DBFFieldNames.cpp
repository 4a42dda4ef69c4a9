/*
 * Builds the field names a new or rebuilt table gets. Each name is cut to the format's width. A
 * name equal, ignoring case, to one placed before it is given the lowest free "_n" suffix.
 * MakeDBFFieldNames turns UTF-8 names into the code page's bytes, runs the byte version on them,
 * and turns the result back into UTF-8.
 */
#include "dbf/formats/DBFFieldNames.h"

#include <algorithm>

#include "base/CodePage.h"
#include "base/TextUtil.h"

namespace kalverin {

size_t DBFFieldNameWidth(TDBFFormat format) { return format == TDBFFormat::dfdBaseVII ? 32 : 10; }

std::vector<std::string> MakeDBFFieldNameBytes(const std::vector<std::string>& names, TDBFFormat format,
                                               const std::vector<bool>& kept) {
    const size_t width = DBFFieldNameWidth(format);
    // A kept name may fill the descriptor's whole name area: 11 bytes in 32-byte descriptors, 32
    // in dBASE VII.
    const size_t descriptorWidth = format == TDBFFormat::dfdBaseVII ? 32 : 11;
    auto isKept = [&](size_t i) { return i < kept.size() && kept[i]; };
    std::vector<std::string> cut;
    for (size_t i = 0; i < names.size(); ++i)
        cut.push_back(names[i].substr(0, std::min(isKept(i) ? descriptorWidth : width, names[i].size())));
    // Names already given; Visual FoxPro's null-flags field comes first.
    std::vector<std::string> taken;
    if (format == TDBFFormat::dfVisualFoxPro) taken.push_back("_NullFlags");
    auto isTaken = [&](const std::string& name) {
        return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return SameText(t, name); });
    };
    std::vector<std::string> result;
    for (size_t i = 0; i < cut.size(); ++i) {
        std::string name = cut[i];
        // Kept names are never renamed, even when they clash.
        if (!isKept(i) && isTaken(name)) {
            for (int n = 1;; ++n) {
                const std::string suffix = "_" + std::to_string(n);
                // The suffix replaces the name's last bytes. With width 10 and "CUSTOMERID", "_1"
                // gives "CUSTOMER_1" and "_10" gives "CUSTOME_10".
                const std::string candidate = cut[i].substr(0, std::min(cut[i].size(), width - suffix.size())) + suffix;
                // A candidate that a later column's cut name already equals is passed over, so
                // that later column keeps its own name.
                const bool laterUses = std::any_of(cut.begin() + static_cast<std::ptrdiff_t>(i) + 1, cut.end(),
                                                   [&](const std::string& c) { return SameText(c, candidate); });
                if (!isTaken(candidate) && !laterUses) {
                    name = candidate;
                    break;
                }
            }
        }
        taken.push_back(name);
        result.push_back(name);
    }
    return result;
}

std::vector<std::string> MakeDBFFieldNames(const std::vector<std::string>& names, TDBFFormat format, int codePage) {
    // A code page of zero or less falls back to 1252.
    const auto page = TCodePage::Get(codePage > 0 ? codePage : 1252);
    std::vector<std::string> bytes;
    for (const auto& name : names) bytes.push_back(page->FromUtf8(name));
    std::vector<std::string> made = MakeDBFFieldNameBytes(bytes, format);
    for (auto& name : made) name = page->ToUtf8(name);
    return made;
}

}  // namespace kalverin
