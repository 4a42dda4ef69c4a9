// The catalogue's functions about types and columns: TYPE_NAME(type id) and
// COLUMNPROPERTY(object id, column, property), answered from the catalogue.

#include "SqlEngine.h"
#include "StoreFunctionValues.h"

#include "base/TextUtil.h"

namespace kalverin::tds {

namespace {

// TYPE_NAME(user_type_id): the name sys.types gives the id, or NULL.
void TypeName(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A NULL argument gives NULL. Otherwise the id is compared with the alias types first and the
    // system types second, so an alias entry wins over a system type with the same id.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const long long id = sqlite3_value_int64(argv[0]);
    // The engine pointer is the user data that RegisterCatalogFunctions passes to
    // sqlite3_create_function.
    const auto* engine = static_cast<const TSqlEngine*>(sqlite3_user_data(ctx));
    for (const TAliasTypeDef& alias : engine->Catalog().AliasTypes())
        if (alias.userTypeId == id) return ResultText(ctx, alias.name);
    for (const TSqlType& type : TSqlType::SystemTypes())
        if (type.UserTypeId() == id) return ResultText(ctx, type.Name());
    sqlite3_result_null(ctx);
}

// COLUMNPROPERTY(object_id, column, property): 1 or 0 for the yes-or-no
// properties, the number for the others, NULL for an unknown object,
// column or property.
void ColumnProperty(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Any NULL argument makes the result NULL.
    for (int i = 0; i < 3; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const long long id = sqlite3_value_int64(argv[0]);
    const auto* engine = static_cast<const TSqlEngine*>(sqlite3_user_data(ctx));
    std::shared_ptr<const TObjectDef> object;
    // The object is found by a linear scan over every object's id.
    for (const auto& o : engine->Catalog().Objects())
        if (o->objectId == id) object = o;
    if (!object) return sqlite3_result_null(ctx);
    const TColumnDef* column = object->FindColumn(ArgText(argv[1]));
    if (!column) return sqlite3_result_null(ctx);
    int columnId = 0;
    for (size_t k = 0; k < object->columns.size(); ++k)
        if (&object->columns[k] == column) columnId = static_cast<int>(k) + 1;
    // Property names are trimmed and lower-cased, so ' AllowsNull' matches; yes-or-no properties
    // become 1 or 0.
    const std::string property = LowerAscii(Trim(ArgText(argv[2])));
    const std::pair<const char*, long long> kProperties[] = {
        {"allowsnull", column->nullable},
        {"columnid", columnId},
        {"isidentity", column->identity},
        {"iscomputed", column->computed},
        {"issparse", column->sparse},
        {"iscolumnset", column->columnSet},
        {"ishidden", column->hidden},
        {"generatedalwaystype", column->generatedAlways},
        {"isrowguidcol", 0},
        {"precision", column->type.CatalogPrecision()},
        {"scale", column->type.CatalogScale()},
    };
    // An unlisted property falls through to NULL.
    for (const auto& [name, value] : kProperties)
        if (property == name) return sqlite3_result_int64(ctx, value);
    sqlite3_result_null(ctx);
}

}  // namespace

void RegisterCatalogFunctions(sqlite3* db, TSqlEngine* engine) {
    // Both functions receive the engine as user data, so the engine must outlive the database's
    // use of them.
    sqlite3_create_function(db, "type_name", 1, SQLITE_UTF8, engine, TypeName, nullptr, nullptr);
    sqlite3_create_function(db, "columnproperty", 3, SQLITE_UTF8, engine, ColumnProperty, nullptr, nullptr);
}

}  // namespace kalverin::tds
