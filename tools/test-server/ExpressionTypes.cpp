/*
 * Works out the SQL Server type of small expressions inside one tokenised statement. The
 * constructor first collects every catalogue table or view named after FROM, JOIN, UPDATE or INTO,
 * together with its alias. TypeOf strips enclosing brackets and then tries, in order, a parameter,
 * a string or number literal, a CAST/CONVERT call, a ToString()/STAsText() call and finally a
 * plain or qualified column of those sources. SelectList finds the first top-level SELECT, splits
 * its list at top-level commas, removes aliases and types each item through TypeOf. TargetType and
 * TargetSeparator are static and work on any token list.
 */
#include "ExpressionTypes.h"

#include "SqlError.h"
#include "base/TextUtil.h"

namespace kalverin::tds {

namespace {

// Keywords that can follow a source name without being its alias, so that in "FROM t WHERE" the
// alias stays "t" and does not become "where".
bool EndsSourceName(const TToken& t) {
    static const char* kWords[] = {"where",     "join",  "inner", "left",   "right", "full",   "outer",  "cross",
                                   "on",        "group", "order", "having", "union", "with",   "option", "except",
                                   "intersect", "for",   "apply", "pivot",  "set",   "values", "select", "output"};
    for (const char* w : kWords)
        if (t.Is(w)) return true;
    return false;
}

bool IsCastName(const TToken& t) { return t.Is("cast") || t.Is("convert") || t.Is("try_cast") || t.Is("try_convert"); }

}  // namespace

TExpressionTypes::TExpressionTypes(const TTokens& statement, const TCatalog& catalog, const TSqlParams* params)
    : st_(statement), catalog_(catalog), params_(params) {
    // The bound k + 1 < size skips a keyword that ends the statement and so has no name after it.
    for (size_t k = 0; k + 1 < st_.size(); ++k) {
        if (!(st_[k].Is("from") || st_[k].Is("join") || st_[k].Is("update") || st_[k].Is("into"))) continue;
        size_t i = k + 1;
        std::vector<std::string> parts;
        // Collects a dotted name part by part: "db.sales.orders" gives three parts. The loop stops
        // at the first part that is not followed by a '.'.
        while (i < st_.size() && st_[i].IsName()) {
            parts.push_back(st_[i].Name());
            if (i + 1 < st_.size() && st_[i + 1].IsSymbol('.')) i += 2;
            else break;
        }
        if (parts.empty()) continue;
        // Steps past the last part read, onto the token that may be AS or an alias.
        ++i;
        const std::string schema =
            parts.size() >= 2 && !parts[parts.size() - 2].empty() ? parts[parts.size() - 2] : "dbo";
        auto object = catalog_.Find(schema, parts.back());
        // Names that the catalogue does not hold are skipped, so their columns never get a type.
        if (!object) continue;
        std::string alias = parts.back();
        // The alias comes from "AS x", or from a bare name that is not one of the clause keywords;
        // otherwise the table name itself serves as the alias.
        if (i + 1 < st_.size() && st_[i].Is("as") && st_[i + 1].IsName()) alias = st_[i + 1].Name();
        else if (i < st_.size() && st_[i].IsName() && !EndsSourceName(st_[i])) alias = st_[i].Name();
        sources_.push_back({alias, object});
    }
}

// Only the forms "col" and "q.col" are recognised. An unqualified column takes its type from the
// first source, in statement order, that has it. A qualifier may match either the alias or the
// object's own name.
std::optional<TSqlType> TExpressionTypes::ColumnType(size_t from, size_t to) const {
    std::string qualifier, column;
    if (to == from + 1 && st_[from].IsName()) {
        column = st_[from].Name();
    } else if (to == from + 3 && st_[from].IsName() && st_[from + 1].IsSymbol('.') && st_[from + 2].IsName()) {
        qualifier = st_[from].Name();
        column = st_[from + 2].Name();
    } else {
        return std::nullopt;
    }
    for (const auto& [alias, object] : sources_) {
        if (!qualifier.empty() && !SameText(qualifier, alias) && !SameText(qualifier, object->name)) continue;
        if (const TColumnDef* c = object->FindColumn(column)) return c->type;
    }
    return std::nullopt;
}

std::optional<TSqlType> TExpressionTypes::TypeOf(size_t from, size_t to) const {
    while (to > from + 1 && st_[from].IsSymbol('(') && MatchingParen(st_, from) == to - 1) ++from, --to;
    if (to <= from) return std::nullopt;
    const TToken& t = st_[from];
    TSqlType type;
    // A variable takes the type of the parameter with the same name. With no matching parameter
    // the type is unknown, and the lookup does not fall through to the column search.
    if (to == from + 1 && t.kind == ETokenKind::Variable && params_) {
        for (const TSqlParam& p : *params_)
            if (SameText(p.name, t.text)) return p.type;
        return std::nullopt;
    }
    if (to == from + 1 && t.kind == ETokenKind::String) {
        type.id = t.national ? ESqlType::NVarChar : ESqlType::VarChar;
        const size_t length = Utf8Length(t.StringValue());
        // The length is counted in characters, and an empty literal still gets length 1: '' is
        // varchar(1) and N'héllo' is nvarchar(5).
        type.length = length == 0 ? 1 : static_cast<int>(length);
        return type;
    }
    if (to == from + 1 && t.kind == ETokenKind::Number) {
        if (t.text.find_first_of("eE") != std::string::npos) {
            type.id = ESqlType::Float;
            return type;
        }
        const size_t point = t.text.find('.');
        // Every character except the point counts as a digit. "123.45" gives 5 digits and scale 2,
        // so numeric(5,2). "1234567890" has 10 digits, which is too many for int, so it becomes
        // numeric(10,0). "42" keeps the default type.
        const int digits = static_cast<int>(t.text.size() - (point == std::string::npos ? 0 : 1));
        if (point == std::string::npos && digits <= 9) return type;  // int
        type.id = ESqlType::Numeric;
        type.scale = point == std::string::npos ? 0 : static_cast<int>(t.text.size() - point - 1);
        // Clamps precision to 1..38, so a 40-digit literal is typed numeric(38,0).
        type.precision = digits < 1 ? 1 : digits > 38 ? 38 : digits;
        return type;
    }
    // Treated as a cast only when the call's brackets close at the end of the range, so "CAST(a AS
    // int) + 1" falls through and gets no type.
    if (IsCastName(t) && from + 1 < to && st_[from + 1].IsSymbol('(') && MatchingParen(st_, from + 1) == to - 1)
        return TargetType(st_, from);
    // value.ToString(), value.STAsText(): nvarchar(4000) for a hierarchyid, nvarchar(max) for the others.
    if (to >= from + 5 && st_[to - 1].IsSymbol(')') && st_[to - 2].IsSymbol('(') && st_[to - 4].IsSymbol('.') &&
        (st_[to - 3].Is("tostring") || st_[to - 3].Is("stastext") || st_[to - 3].Is("astextzm"))) {
        // Types the part before ".method()" recursively; when that part is not a CLR type, the
        // result is unknown.
        const std::optional<TSqlType> value = TypeOf(from, to - 4);
        if (!value || !value->IsUdt()) return std::nullopt;
        type.id = ESqlType::NVarChar;
        type.length = value->udt == EUdtKind::HierarchyId ? 4000 : -1;
        return type;
    }
    return ColumnType(from, to);
}

std::vector<std::optional<TSqlType>> TExpressionTypes::SelectList() const {
    std::vector<std::optional<TSqlType>> out;
    size_t i = 0;
    int depth = 0;
    // Finds the first SELECT outside brackets, so the SELECT of an "INSERT ... SELECT" is found
    // while those of subqueries are skipped. A statement without one gives an empty list.
    for (; i < st_.size(); ++i) {
        if (st_[i].IsSymbol('(')) ++depth;
        else if (st_[i].IsSymbol(')')) --depth;
        else if (depth == 0 && st_[i].Is("select")) break;
    }
    if (i >= st_.size()) return out;
    ++i;
    if (i < st_.size() && (st_[i].Is("distinct") || st_[i].Is("all"))) ++i;
    if (i < st_.size() && st_[i].Is("top")) {
        i += 1;
        if (i < st_.size() && st_[i].IsSymbol('(')) i = MatchingParen(st_, i) + 1;
        else ++i;
    }
    size_t itemStart = i;
    depth = 0;
    // Runs up to i == size, so the last item is closed by the end of the statement.
    for (; i <= st_.size(); ++i) {
        const bool end =
            i == st_.size() || (depth == 0 && (st_[i].Is("from") || st_[i].Is("into") || st_[i].Is("where") ||
                                               st_[i].Is("union") || st_[i].Is("order") || st_[i].Is("group") ||
                                               st_[i].Is("except") || st_[i].Is("intersect") || st_[i].Is("having")));
        if (end || (depth == 0 && st_[i].IsSymbol(','))) {
            size_t a = itemStart, b = i;
            // An item ending in "*" (either "*" or "t.*") makes the whole result empty, because
            // the number of columns cannot be known.
            if (b > a && st_[b - 1].IsSymbol('*')) return {};
            // alias = expression
            if (b > a + 2 && st_[a].IsName() && st_[a + 1].IsSymbol('=')) a += 2;
            // expression [AS] alias
            else if (b > a + 2 && st_[b - 2].Is("as") && (st_[b - 1].IsName() || st_[b - 1].kind == ETokenKind::String))
                b -= 2;
            else if (b > a + 1 && st_[b - 1].IsName() &&
                     (st_[b - 2].IsSymbol(')') || st_[b - 2].kind == ETokenKind::Variable ||
                      st_[b - 2].kind == ETokenKind::String || st_[b - 2].kind == ETokenKind::Number))
                b -= 1;
            out.push_back(TypeOf(a, b));
            itemStart = i + 1;
            if (end) break;
            continue;
        }
        if (st_[i].IsSymbol('(')) ++depth;
        else if (st_[i].IsSymbol(')')) --depth;
    }
    return out;
}

// Starts after the function name and its '('. The depth counter ignores an AS or comma inside
// nested brackets, for example "CONVERT(decimal(10, 2), x)". If no separator is found, error 102
// is raised.
size_t TExpressionTypes::TargetSeparator(const TTokens& tokens, size_t at, size_t close) {
    const bool cast = tokens[at].Is("cast") || tokens[at].Is("try_cast");
    int depth = 0;
    for (size_t k = at + 2; k < close; ++k) {
        if (tokens[k].IsSymbol('(')) ++depth;
        else if (tokens[k].IsSymbol(')')) --depth;
        else if (depth == 0 && (cast ? tokens[k].Is("as") : tokens[k].IsSymbol(','))) return k;
    }
    throw ESqlServerError(102, "Incorrect syntax near '" + tokens[at].text + "'.", 15, 1);
}

// For CAST the type runs from after AS to the closing bracket; for CONVERT it runs from after '('
// to the comma.
TSqlType TExpressionTypes::TargetType(const TTokens& tokens, size_t at) {
    const size_t close = MatchingParen(tokens, at + 1);
    const size_t sep = TargetSeparator(tokens, at, close);
    const bool cast = tokens[at].Is("cast") || tokens[at].Is("try_cast");
    const size_t from = cast ? sep + 1 : at + 2;
    const size_t to = cast ? close : sep;
    std::string text = JoinTokens(tokens, from, to);
    TSqlType type;
    if (!TSqlType::Parse(text, type))
        throw ESqlServerError(243, "Type " + text + " is not a defined system type.", 16, 2);
    // "CAST(x AS varchar)" becomes varchar(30). "varchar(10)" and "varchar(max)" contain '(' and
    // keep the length they parse to.
    const bool sized = text.find('(') != std::string::npos;
    if (!sized && (type.id == ESqlType::Char || type.id == ESqlType::VarChar || type.id == ESqlType::NChar ||
                   type.id == ESqlType::NVarChar || type.id == ESqlType::Binary || type.id == ESqlType::VarBinary))
        type.length = 30;
    return type;
}

}  // namespace kalverin::tds
