#pragma once
// TDBFTableActions: carries out a parsed table statement on the table files:
// create, drop, pack, zap, reindex, alter, create index and drop index, and
// keeps the engine's table registry in step.

namespace kalverin {

class TDBFDatabase;
class TDBFDirectCommand;

class TDBFTableActions {
public:
    static void Run(TDBFDatabase& database, const TDBFDirectCommand& command);
};

}  // namespace kalverin
