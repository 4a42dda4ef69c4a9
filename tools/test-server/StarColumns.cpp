#include "StarColumns.h"

#include "base/TextUtil.h"

#include <memory>

namespace kalverin::tds {

namespace {

// One table of a FROM clause: the object and the name a star qualifies it by.
struct TStarSource {
    std::shared_ptr<const TObjectDef> object;  // null: a derived table or an unknown name
    std::string qualifier;                     // the alias, else the table's own name
    bool aliased = false;
    // How the store knows the table in the written-out column names.
    std::string Prefix() const { return aliased || !object ? qualifier : object->StoreName(); }
};

TToken MakeToken(ETokenKind kind, std::string text, bool spaced) {
    TToken t;
    t.kind = kind;
    t.text = std::move(text);
    t.space.assign(spaced ? 1 : 0, ' ');
    return t;
}

bool EndsFromClause(const TToken& t) {
    for (const char* word : {"where", "group", "order", "having", "union", "except", "intersect", "option", "for"})
        if (t.Is(word)) return true;
    return false;
}

bool IsJoinWord(const TToken& t) {
    for (const char* word : {"join", "inner", "left", "right", "full", "outer", "cross", "apply", "on"})
        if (t.Is(word)) return true;
    return false;
}

// The tables of the FROM clause that starts at `from` (the FROM keyword),
// up to the clause's end at the same bracket depth.
std::vector<TStarSource> ReadFromClause(const TTokens& st, size_t from, const TCatalog& catalog) {
    std::vector<TStarSource> sources;
    size_t i = from + 1;
    bool expectTable = true;
    while (i < st.size()) {
        const TToken& t = st[i];
        if (t.IsSymbol(')') || EndsFromClause(t)) break;
        if (t.IsSymbol('(')) {  // a derived table or an ON condition's brackets
            i = MatchingParen(st, i) + 1;
            if (expectTable) {
                sources.push_back({nullptr, {}});
                if (i < st.size() && st[i].Is("as")) ++i;
                if (i < st.size() && st[i].IsName() && !IsJoinWord(st[i]) && !EndsFromClause(st[i])) {
                    sources.back().qualifier = st[i++].Name();
                    sources.back().aliased = true;
                }
                expectTable = false;
            }
            continue;
        }
        if (t.IsSymbol(',') || t.Is("join") || t.Is("apply")) {
            expectTable = true;
            ++i;
            continue;
        }
        if (expectTable && t.IsName()) {
            std::vector<std::string> parts{t.Name()};
            ++i;
            while (i + 1 < st.size() && st[i].IsSymbol('.') && st[i + 1].IsName()) {
                parts.push_back(st[i + 1].Name());
                i += 2;
            }
            const std::string name = parts.back();
            const std::string schema =
                parts.size() >= 2 && !parts[parts.size() - 2].empty() ? parts[parts.size() - 2] : std::string("dbo");
            TStarSource source{catalog.Find(catalog.SchemaName(schema), name), name};
            if (i < st.size() && st[i].Is("as")) ++i;
            if (i < st.size() && st[i].IsName() && !IsJoinWord(st[i]) && !EndsFromClause(st[i]) && !st[i].Is("with")) {
                source.qualifier = st[i++].Name();
                source.aliased = true;
            }
            sources.push_back(std::move(source));
            expectTable = false;
            continue;
        }
        ++i;
    }
    return sources;
}

bool HidesColumns(const TStarSource& source) {
    if (!source.object) return false;
    for (const TColumnDef& c : source.object->columns)
        if (source.object->LeftOutOfStar(c)) return true;
    return false;
}

// The columns the star shows, comma-separated, each as `prefix.column`
// (just `column` when `prefix` is empty).
void AppendShownColumns(const TStarSource& source, const std::string& prefix, TTokens& out, bool& first) {
    for (const TColumnDef& c : source.object->columns) {
        if (source.object->LeftOutOfStar(c)) continue;
        if (!first) out.push_back(MakeToken(ETokenKind::Symbol, ",", false));
        if (!prefix.empty()) {
            out.push_back(MakeToken(ETokenKind::Quoted, QuoteIdent(prefix), !first));
            out.push_back(MakeToken(ETokenKind::Symbol, ".", false));
        }
        out.push_back(MakeToken(ETokenKind::Quoted, QuoteIdent(c.name), !first && prefix.empty()));
        first = false;
    }
}

// The FROM keyword of the select list the token at `at` belongs to, or npos.
size_t FromOfSelectList(const TTokens& st, size_t at) {
    int depth = 0;
    for (size_t k = at; k < st.size(); ++k) {
        if (st[k].IsSymbol('(')) ++depth;
        else if (st[k].IsSymbol(')')) {
            if (--depth < 0) return std::string::npos;
        } else if (depth == 0 && st[k].Is("from")) return k;
        else if (depth == 0 && (EndsFromClause(st[k]) || st[k].Is("select"))) return std::string::npos;
    }
    return std::string::npos;
}

// Whether the star at `at` starts a select-list item: it follows SELECT,
// DISTINCT, ALL, TOP n or a comma.
bool StartsSelectItem(const TTokens& st, size_t at) {
    if (at == 0) return false;
    const TToken& prev = st[at - 1];
    if (prev.Is("select") || prev.Is("distinct") || prev.Is("all") || prev.IsSymbol(',')) return true;
    if (at >= 2 && st[at - 2].Is("top")) return true;
    if (prev.IsSymbol(')')) {
        for (size_t open = at - 1; open-- > 0;)
            if (st[open].IsSymbol('(') && MatchingParen(st, open) == at - 1) return open > 0 && st[open - 1].Is("top");
    }
    return false;
}

// INSERT [INTO] table VALUES|SELECT ... without a column list: the list of
// the columns it fills when the table has hidden columns (the others, but
// identity columns and those the store computes), written in after the
// table's name.
TTokens WithImplicitInsertColumns(const TTokens& st, const TCatalog& catalog) {
    size_t i = 1;
    if (i < st.size() && st[i].Is("into")) ++i;
    if (i >= st.size() || !st[i].IsName()) return st;
    std::vector<std::string> parts{st[i++].Name()};
    while (i + 1 < st.size() && st[i].IsSymbol('.') && st[i + 1].IsName()) {
        parts.push_back(st[i + 1].Name());
        i += 2;
    }
    if (i >= st.size() || !(st[i].Is("values") || st[i].Is("select"))) return st;
    const std::string schema = parts.size() >= 2 ? parts[parts.size() - 2] : std::string("dbo");
    const auto object = catalog.Find(catalog.SchemaName(schema), parts.back());
    if (!object) return st;
    bool hidden = false;
    for (const TColumnDef& c : object->columns) hidden = hidden || c.hidden;
    if (!hidden) return st;
    TTokens list{MakeToken(ETokenKind::Symbol, "(", true)};
    for (const TColumnDef& c : object->columns) {
        if (c.hidden || c.computed || c.columnSet || c.identity) continue;
        if (list.size() > 1) list.push_back(MakeToken(ETokenKind::Symbol, ",", false));
        list.push_back(MakeToken(ETokenKind::Quoted, QuoteIdent(c.name), list.size() > 1));
    }
    list.push_back(MakeToken(ETokenKind::Symbol, ")", false));
    TTokens out(st.begin(), st.begin() + static_cast<long>(i));
    out.insert(out.end(), list.begin(), list.end());
    out.insert(out.end(), st.begin() + static_cast<long>(i), st.end());
    return out;
}

}  // namespace

TTokens ExpandSelectStars(const TTokens& input, const TCatalog& catalog) {
    const TTokens st = !input.empty() && input[0].Is("insert") ? WithImplicitInsertColumns(input, catalog) : input;
    TTokens out;
    bool changed = false;
    for (size_t i = 0; i < st.size(); ++i) {
        const TToken& t = st[i];
        if (!t.IsSymbol('*') || (i + 1 < st.size() && !st[i + 1].IsSymbol(',') && !st[i + 1].Is("from"))) {
            out.push_back(t);
            continue;
        }
        // `qualifier.*` (the qualifier may itself be schema.table) or a bare star.
        const bool qualified = i >= 2 && st[i - 1].IsSymbol('.') && st[i - 2].IsName();
        size_t itemStart = i;
        if (qualified) {
            itemStart = i - 2;
            while (itemStart >= 2 && st[itemStart - 1].IsSymbol('.') && st[itemStart - 2].IsName()) itemStart -= 2;
        }
        const size_t from = FromOfSelectList(st, i + 1);
        if (!StartsSelectItem(st, itemStart) || from == std::string::npos) {
            out.push_back(t);
            continue;
        }
        const std::vector<TStarSource> sources = ReadFromClause(st, from, catalog);
        std::vector<const TStarSource*> covered;
        for (const TStarSource& s : sources)
            if (!qualified || SameText(s.qualifier, st[i - 2].Name())) covered.push_back(&s);
        bool hides = false;
        for (const TStarSource* s : covered) hides = hides || HidesColumns(*s);
        if (!hides) {
            out.push_back(t);
            continue;
        }
        out.resize(out.size() - (i - itemStart));
        TTokens columns;
        bool first = true;
        for (const TStarSource* s : covered) {
            const std::string prefix = sources.size() == 1 && !s->aliased ? std::string() : s->Prefix();
            if (HidesColumns(*s)) {
                AppendShownColumns(*s, prefix, columns, first);
                continue;
            }
            if (!first) columns.push_back(MakeToken(ETokenKind::Symbol, ",", false));
            if (!prefix.empty()) {
                columns.push_back(MakeToken(ETokenKind::Quoted, QuoteIdent(prefix), !first));
                columns.push_back(MakeToken(ETokenKind::Symbol, ".", false));
            }
            columns.push_back(MakeToken(ETokenKind::Symbol, "*", !first && prefix.empty()));
            first = false;
        }
        if (!columns.empty()) columns.front().space = st[itemStart].space.empty() ? " " : st[itemStart].space;
        out.insert(out.end(), columns.begin(), columns.end());
        changed = true;
    }
    return changed ? out : st;
}

}  // namespace kalverin::tds
