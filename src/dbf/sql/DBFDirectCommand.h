#pragma once
// TDBFDirectCommand: one statement sent to a DBF connection. ParseSQL tells
// table statements (CREATE TABLE, DROP TABLE, CREATE INDEX, DROP INDEX, PACK,
// ZAP, REINDEX, ALTER, CHECK TABLE), which are carried out directly on the table files,
// from row statements, which the SQLite engine runs over the tables.

#include <string>

#include "dbf/sql/TableMembers.h"
#include "dbf/sql/DBFConnection.h"

namespace kalverin {

class TDBFDatabase;

enum TDBFTableAction {
    taNone,
    taCreate,
    taDrop,
    taPack,
    taZap,
    taReindex,
    taAlter,
    taCreateIndex,
    taDropIndex,
    taCheck
};

enum TAlterOperation { aoNone, aoAddField, aoDropField, aoAlterField };

class TDBFDirectCommand {
public:
    // `database` may be null for parsing alone; CREATE INDEX then leaves the
    // field's number at -1 (IndexFieldName keeps the name).
    explicit TDBFDirectCommand(TDBFDatabase* database = nullptr) : database_(database) {}

    // Classifies `text` and fills the parsed statement.
    void ParseSQL(const std::string& text);

    // A table action only marks the command prepared; a row statement is
    // checked by the engine.
    void Prepare();

    // Runs the statement: a table action on the files, anything else in the
    // row engine. Returns the rows changed (0 for a table action).
    long long Execute(const TDBFParams& params = {});

    // The parsed statement.
    const std::string& SQL() const { return FSQL; }
    TDBFTableAction TableAction() const { return FTableAction; }
    bool IsTableAction() const { return FTableAction != taNone; }
    const std::string& TableName() const { return FTableName; }
    const TTableMembers& Members() const { return FMembers; }
    bool PackMemo() const { return FPackMemo; }
    bool PackDbf() const { return FPackDbf; }
    TAlterOperation AlterOperation() const { return FAlterOperation; }
    const std::string& IndexFieldName() const { return FIndexFieldName; }

    // True when the engine runs the statement itself: SELECT, INSERT,
    // UPDATE, DELETE and the other statements SQLite knows by their first word.
    static bool IsRowStatement(const std::string& text);

private:
    // `unique`: CREATE UNIQUE INDEX, a candidate tag.
    void ParseIndexStatement(class TDBFSQLLexer& lexer, bool create, bool unique = false);
    void ParseAlter(class TDBFSQLLexer& lexer);

    TDBFDatabase* database_;
    bool prepared_ = false;

    std::string FSQL;
    std::string FTableName;
    TDBFTableAction FTableAction = taNone;
    TTableMembers FMembers;
    bool FPackMemo = false;
    bool FPackDbf = false;
    TAlterOperation FAlterOperation = aoNone;
    std::string FIndexFieldName;
};

}  // namespace kalverin
