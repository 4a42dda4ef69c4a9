#pragma once
// How the SQL window runs a text, decided without a window: a text that
// begins as a query opens a result set whose rows are shown, counted first
// where the database can count them (a PRAGMA is not); any other text runs
// as a script, statement by statement. Raises nothing: where the catalogue
// cannot tell, the rows are not counted.

#include <string>

namespace kalverin {

class TDBDictionary;
class TUniConnection;

struct TSqlRunChoice {
    bool AsQuery = false;
    bool CountRecords = false;
};

TSqlRunChoice ChooseSqlRun(TDBDictionary& dictionary, const TUniConnection* connection, const std::string& text);

}  // namespace kalverin
