/*
 * Implements the SQLite virtual-table callbacks of the "dbf" module over TDBFData adapters that a
 * TDBFDatabase hands out. Connect finds the adapter named by the module argument and declares its
 * columns. BestIndex passes each usable comparison on as a numbered argument and writes a matching
 * "column:operator," plan text, which Filter parses back into conditions to open the cursor's
 * TDBFScan. Next advances that scan, and Column and RowId read through its bookmark. Update turns
 * SQLite's delete, insert and update calls into adapter edits and reports the changes to the
 * database, while the engine's transaction callbacks do nothing.
 */
#include "dbf/sql/DBFVirtualTable.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/TextUtil.h"
#include "dbf/sql/DBFData.h"
#include "dbf/sql/DBFDatabase.h"
#include "dbf/sql/DBFSQLiteValue.h"

namespace kalverin {

namespace {

// VTab casts SQLite's sqlite3_vtab pointer straight back to this struct, so Base has to stay its
// first member.
struct TDBFVTab {
    sqlite3_vtab Base{};
    TDBFDatabase* Database = nullptr;
    TDBFData* Data = nullptr;
    std::vector<TVirtualValue> Values;  // the row an insert or update stores, reused
};

// As with TDBFVTab, Base has to stay first for Cursor's cast.
struct TDBFVCursor {
    sqlite3_vtab_cursor Base{};
    TDBFScan Scan;
};

TDBFVTab* VTab(sqlite3_vtab* vtab) { return reinterpret_cast<TDBFVTab*>(vtab); }
TDBFVCursor* Cursor(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<TDBFVCursor*>(cursor); }

// Frees any earlier message first (sqlite3_free accepts null), so repeated failures do not pile up
// messages; SQLite reports zErrMsg for the failing call.
int Fail(sqlite3_vtab* vtab, const std::exception& e) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
}

// Serves both xCreate and xConnect. In SQLite's argument list argv[0..2] are the module, database
// and table names, so argv[3] is the first module argument, the registered DBF table name.
int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    auto* database = static_cast<TDBFDatabase*>(aux);
    try {
        if (argc < 4) throw EKalverinError("The dbf module needs the registered table name");
        // The name as the module's argument quotes it, a quote inside doubled.
        std::string name = argv[3];
        // Only a name that starts and ends with the same quote is unquoted, for example 'a''b'
        // becomes a'b; an unquoted name is looked up as written.
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
            const std::string quote(1, name.front());
            name = ReplaceAll(name.substr(1, name.size() - 2), quote + quote, quote);
        }
        TDBFData* data = database->FindTable(name);
        if (!data) throw EKalverinError(FormatMessage("Table %s is not found", {name}));
        const std::string declaration = database->DeclareTable(*data);
        const int rc = sqlite3_declare_vtab(db, declaration.c_str());
        if (rc != SQLITE_OK) throw EKalverinError("Table " + name + " cannot be used in SQL: " + sqlite3_errmsg(db));
        // Allocated only after every check has passed, so a failed connect leaves nothing to free;
        // Disconnect deletes it.
        auto* vtab = new TDBFVTab;
        vtab->Database = database;
        vtab->Data = data;
        *out = &vtab->Base;
        return SQLITE_OK;
    } catch (const std::exception& e) {
        *error = sqlite3_mprintf("%s", e.what());
        return SQLITE_ERROR;
    }
}

int Disconnect(sqlite3_vtab* vtab) {
    delete VTab(vtab);
    return SQLITE_OK;
}

// Maps SQLite's comparison operators to the adapter's; -1 for the others
// (LIKE, GLOB, MATCH, REGEXP, IS, ...), which the engine evaluates alone.
int OperatorOf(unsigned char op) {
    switch (op) {
        case SQLITE_INDEX_CONSTRAINT_EQ: return voEqual;
        case SQLITE_INDEX_CONSTRAINT_GT: return voGreater;
        case SQLITE_INDEX_CONSTRAINT_LT: return voLess;
        case SQLITE_INDEX_CONSTRAINT_GE: return voGreaterEqual;
        case SQLITE_INDEX_CONSTRAINT_LE: return voLessEqual;
        case SQLITE_INDEX_CONSTRAINT_NE: return voNotEqual;
    }
    return -1;
}

// Hands every usable comparison to Filter as the next argv index, in constraint order, and records
// "column:operator," for it in the plan. For example, rowid = 7 AND field 2 > 5 gives argv indexes
// 1 and 2 and the plan "-1:<voEqual>,2:<voGreater>,". The costs rank the plans: rowid lookup, then
// key equality, then key range, then full scan.
int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    TDBFData* data = VTab(vtab)->Data;
    try {
        const auto& fields = data->DescribeFields();
        // Clamped to at least 1 so that std::log2 and the divisions below never see zero. With
        // 1024 records a key lookup costs 20, a key range about 351 and a full scan 1124.
        const double records = std::max(1, data->GetRecordCount());
        std::string plan;
        int argument = 0;
        bool rowIdLookup = false, keyLookup = false, keyRange = false;
        for (int i = 0; i < info->nConstraint; ++i) {
            const auto& constraint = info->aConstraint[i];
            const int op = OperatorOf(constraint.op);
            if (!constraint.usable || op < 0) continue;
            const int column = constraint.iColumn;
            info->aConstraintUsage[i].argvIndex = ++argument;
            info->aConstraintUsage[i].omit = 0;  // the engine checks every condition again
            plan += std::to_string(column) + ":" + std::to_string(op) + ",";
            // A negative column is the rowid, which RowId takes from the scan's bookmark.
            if (column < 0 && op == voEqual) rowIdLookup = true;
            // The column is checked against the field list before indexing it, so that an
            // out-of-range column is never read.
            if (column >= 0 && column < static_cast<int>(fields.size()) && fields[column].IsKey) {
                if (op == voEqual) keyLookup = true;
                else if (op != voNotEqual) keyRange = true;
            }
        }
        if (rowIdLookup) {
            info->estimatedCost = 1;
            info->estimatedRows = 1;
            // Tells SQLite that a rowid equality returns at most one row.
            info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
        } else if (keyLookup) {
            info->estimatedCost = 10 + std::log2(records);
            info->estimatedRows = 10;
        } else if (keyRange) {
            info->estimatedCost = records / 3 + 10;
            info->estimatedRows = static_cast<sqlite3_int64>(records / 3) + 1;
        } else {
            info->estimatedCost = records + 100;
            info->estimatedRows = static_cast<sqlite3_int64>(records);
        }
        info->idxNum = argument;
        // SQLite frees idxStr after use because needToFreeIdxStr is set, which is why it comes
        // from sqlite3_mprintf.
        info->idxStr = sqlite3_mprintf("%s", plan.c_str());
        info->needToFreeIdxStr = 1;
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(vtab, e);
    }
}

// The scan stays unopened until Filter opens it with its conditions.
int OpenCursor(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = new TDBFVCursor;
    *out = &cursor->Base;
    return SQLITE_OK;
}

int CloseCursor(sqlite3_vtab_cursor* cursor) {
    delete Cursor(cursor);
    return SQLITE_OK;
}

// Reads the plan entries in the same order BestIndex assigned the argv indexes, so argv[i] is the
// value of the i-th entry. Parsing stops at argc or at the end of the plan, whichever comes first.
int Filter(sqlite3_vtab_cursor* base, int, const char* plan, int argc, sqlite3_value** argv) {
    TDBFVCursor* cursor = Cursor(base);
    TDBFData* data = VTab(base->pVtab)->Data;
    try {
        std::vector<TVirtualConstraint> conditions;
        const std::string text = plan ? plan : "";
        size_t pos = 0;
        for (int i = 0; i < argc && pos < text.size(); ++i) {
            const size_t colon = text.find(':', pos);
            const size_t comma = text.find(',', colon);
            TVirtualConstraint condition;
            condition.FieldNo = std::stoi(text.substr(pos, colon - pos));
            condition.Operator = std::stoi(text.substr(colon + 1, comma - colon - 1));
            condition.Value = FromSQLiteValue(argv[i]);
            conditions.push_back(std::move(condition));
            pos = comma + 1;
        }
        data->Open(cursor->Scan, std::move(conditions));
        return SQLITE_OK;
    } catch (const std::exception& e) {
        // Marks the scan finished, so Eof stops the engine from reading a scan that failed to
        // open.
        cursor->Scan.Eof = true;
        return Fail(base->pVtab, e);
    }
}

int Next(sqlite3_vtab_cursor* base) {
    try {
        VTab(base->pVtab)->Data->Next(Cursor(base)->Scan);
        return SQLITE_OK;
    } catch (const std::exception& e) {
        Cursor(base)->Scan.Eof = true;
        return Fail(base->pVtab, e);
    }
}

int Eof(sqlite3_vtab_cursor* base) { return Cursor(base)->Scan.Eof ? 1 : 0; }

// The adapter keeps one current record, which another cursor on the same table may have moved, so
// each read first returns to this cursor's bookmark.
int Column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    TDBFData* data = VTab(base->pVtab)->Data;
    try {
        // An UPDATE that leaves this column alone does not need its value.
        if (sqlite3_vtab_nochange(context)) return SQLITE_OK;
        data->GotoBookmark(data->GetBookmark(Cursor(base)->Scan));
        ResultVirtualValue(context, data->GetEngineValue(column));
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(base->pVtab, e);
    }
}

// The bookmark doubles as the rowid; Update gets it back in argv[0] and passes it to GotoBookmark.
int RowId(sqlite3_vtab_cursor* base, sqlite3_int64* rowId) {
    *rowId = VTab(base->pVtab)->Data->GetBookmark(Cursor(base)->Scan);
    return SQLITE_OK;
}

// Follows SQLite's xUpdate convention. One argument deletes the row argv[0]. A NULL argv[0]
// inserts, and the new rowid comes from InsertRecord, not from argv[1]. Otherwise argv[0] is the
// row to update, and argv[2] onward hold one value per field.
int Update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowId) {
    TDBFVTab* table = VTab(vtab);
    TDBFData* data = table->Data;
    try {
        if (argc == 1) {
            data->GotoBookmark(sqlite3_value_int64(argv[0]));
            data->DeleteRecord();
            table->Database->TableChanged(data);
            return SQLITE_OK;
        }
        const auto& fields = data->DescribeFields();
        const int count = static_cast<int>(fields.size());
        // Anything but two leading arguments plus one value per field is refused before any record
        // is touched.
        if (argc - 2 != count) throw EKalverinError("Wrong number of values for table " + data->Name());
        // Reused row after row: its texts keep their room.
        std::vector<TVirtualValue>& values = table->Values;
        values.resize(count);
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            for (int i = 0; i < count; ++i) ReadSQLiteValue(argv[i + 2], values[i]);
            *rowId = table->Database->InsertRecord(*data, values);
            return SQLITE_OK;
        }
        const sqlite3_int64 oldId = sqlite3_value_int64(argv[0]);
        if (sqlite3_value_type(argv[1]) != SQLITE_NULL && sqlite3_value_int64(argv[1]) != oldId)
            throw EKalverinError("The row id of a DBF record cannot be changed: record " + std::to_string(oldId) +
                                 " of table " + data->Name());
        data->GotoBookmark(oldId);
        for (int i = 0; i < count; ++i) {
            // Columns the statement leaves alone arrive without a value (Column skipped them), so
            // they are read from the current record and EditRecord always gets a full row.
            if (sqlite3_value_nochange(argv[i + 2]))
                values[i] = data->GetFieldNull(i) ? TVirtualValue() : data->GetFieldValue(i);
            else ReadSQLiteValue(argv[i + 2], values[i]);
        }
        data->EditRecord(values);
        // An edit that changes no value is only counted: the table is not marked changed and no
        // value changes are added.
        if (data->File().LastEditUnchanged()) {
            table->Database->AddUnchangedEdit();
            return SQLITE_OK;
        }
        table->Database->TableChanged(data);
        table->Database->AddValueChanges(data->File().LastRecordChanges());
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return Fail(vtab, e);
    }
}

// The engine's own transaction calls do nothing: the connection's
// transaction drives the tables' undo logs.
int NoOp(sqlite3_vtab*) { return SQLITE_OK; }

// xCreate shares Connect and xDestroy shares Disconnect, so dropping the virtual table only frees
// the struct and leaves the DBF table registered. The savepoint callbacks are null.
const sqlite3_module kDBFModule = {
    /* iVersion */ 2,
    /* xCreate */ Connect,
    /* xConnect */ Connect,
    /* xBestIndex */ BestIndex,
    /* xDisconnect */ Disconnect,
    /* xDestroy */ Disconnect,
    /* xOpen */ OpenCursor,
    /* xClose */ CloseCursor,
    /* xFilter */ Filter,
    /* xNext */ Next,
    /* xEof */ Eof,
    /* xColumn */ Column,
    /* xRowid */ RowId,
    /* xUpdate */ Update,
    /* xBegin */ NoOp,
    /* xSync */ NoOp,
    /* xCommit */ NoOp,
    /* xRollback */ NoOp,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

}  // namespace

// `database` becomes the module's client data, which SQLite passes to Connect as aux. No
// destructor is given, so the caller keeps ownership, and `database` must outlive the connection's
// dbf tables.
void RegisterDBFModule(sqlite3* db, TDBFDatabase* database) {
    const int rc = sqlite3_create_module_v2(db, "dbf", &kDBFModule, database, nullptr);
    if (rc != SQLITE_OK) throw EKalverinError(std::string("Cannot register the DBF module: ") + sqlite3_errmsg(db));
}

}  // namespace kalverin
