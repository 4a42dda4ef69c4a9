#pragma once
// One conversion from the command line without a session file: a source table
// (source_table=) or query (source_query=, source_query_file=) into one DBF
// table, with the load type, key, row window, error limit, strictness, NULLIF
// texts and verification as arguments. The arguments become the session a
// session file of that kind would hold (.uld for a table, .ulq for a query),
// so the run is the one that file would give; save_session= writes that file
// instead of running it, or before running it with run=yes. load=none
// converts nothing and only verifies the destination against the source.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/NameValueList.h"

namespace kalverin {

class TConvertSession;
class TConvertSessionObjectFactory;
class TDBObjectFactory;

// What the arguments ask for, checked for form but not against the databases.
struct TOneTableRequest {
    std::string SourceSchema, SourceTable;  // source_table=SCHEMA.TABLE
    std::string Query;                      // source_query= or the text of source_query_file=
    std::string QueryFile;
    std::string DestTable;
    std::string LoadType = "Append";  // "Append", "Replace", "Update", "Upsert" or "None"
    std::string Key;                  // fields joined by "+"
    bool Create = false;
    // create= was not given: the run makes the table when it is missing
    // (and leaves an existing one as create=no does).
    bool CreateIfMissing = false;
    std::optional<long long> Rows, Skip, Errors;
    std::optional<bool> Strict;
    std::vector<std::pair<std::string, std::string>> NullIf;  // field, text
    std::string Verify;                                       // "", "Count", "Full"
    std::string SaveSession;
    bool Run = true;
    // watermark=COLUMN: later runs read only the rows above the highest value
    // converted (IncrementalRead.h) and upsert them by the key.
    std::string Watermark;

    bool IsQuery() const { return !Query.empty() || !QueryFile.empty(); }
    bool VerifyOnly() const { return LoadType == "None"; }
};

// "yes", "true", "1" and "no", "false", "0" in any letter case; false for anything else.
bool ParseYesNoArgument(const std::string& text, bool& value);
// The argument names of a one-table run (for the unknown-argument check and --list-arguments).
const std::vector<std::string>& OneTableArgumentNames();
// Whether the arguments ask for a one-table run.
bool WantsOneTable(const TNameValueList& arguments);
// Reads the arguments into `request`; returns the one line of a usage error
// ("kalverin: ..."), empty when they go together.
std::string ReadOneTableArguments(const TNameValueList& arguments, TOneTableRequest& request);
// Reads source_query_file into the request; fails with EKalverinError when it cannot be read.
void LoadQueryFile(TOneTableRequest& request);
// The session the request stands for. With NULLIF texts the destination's
// fields are read from the logged-on destination (or, when the table is to be
// made, kept by name for the fields it will get).
std::unique_ptr<TConvertSession> BuildOneTableSession(const TOneTableRequest& request,
                                                      TConvertSessionObjectFactory& factory, TDBObjectFactory* dest);
// Writes the session into `file` in one rename (a file of the kind's
// extension; a new file readable by its owner only, an existing one keeping a
// ".bak" copy and its other sections).
void SaveOneTableSession(TConvertSession& session, const std::string& file);
// The file name a save writes: `file`, with the kind's extension when it has none.
std::string SessionFileName(const std::string& file, bool query);
// Where a one-table run without save_session= remembers its watermarks:
// "command-line.watermarks" in the per-user folder.
std::string CommandLineWatermarkFile();
// The help text of the one-table arguments.
std::string OneTableUsageText();

}  // namespace kalverin
