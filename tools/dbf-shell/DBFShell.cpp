// kalverin-dbf: runs SQL statements over a folder of DBF tables.
//
//   kalverin-dbf [--format NAME] [--codepage N] [--index NTX|NDX] [--lowercase-names] [--csv] FOLDER
//                [STATEMENT...]
//
// Each STATEMENT argument is one statement; without any, statements are read
// from standard input, separated by ";" outside quotes. A query prints its
// rows, any other statement the number of rows it changed. The first failing
// statement prints its message on standard error and ends the run with exit
// status 1; usage errors end it with 2.

#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ShellOutput.h"
#include "StatementSplitter.h"
#include "base/TextUtil.h"
#include "dbf/sql/DBFConnection.h"
#include "dbf/sql/DBFSQLLexer.h"

namespace {

using namespace kalverin;

// Printed to standard output on --help, and to standard error after every usage error.
constexpr const char* kUsage =
    "usage: kalverin-dbf [--format NAME] [--codepage N] [--index NTX|NDX] [--lowercase-names] [--csv]\n"
    "                    FOLDER [STATEMENT...]\n"
    "  --format NAME   format of new tables: dfdBaseIII, dfdBaseIV, dfdBaseV, dfdBaseVII (default),\n"
    "                  dfFoxPro2, dfVisualFoxPro, dfHiPerSix\n"
    "  --codepage N    code page of the text in the tables (default: the one each table's header\n"
    "                  marks, 1252 for tables without a mark and for new tables)\n"
    "  --index KIND    index files of new indexes of dBASE III and HiPerSix tables: NTX (default),\n"
    "                  one .NTX file per key, or NDX; the table's .INDEXES file lists them\n"
    "  --lowercase-names  name new tables' files in lower case (customers.dbf, customers.fpt)\n"
    "  --csv           print query results as CSV instead of an aligned table\n"
    "Without STATEMENT arguments the statements are read from standard input, separated by \";\".\n";

// Command-line settings gathered by main before any table is opened; the string options are passed
// to the connection unchanged, so their values are checked there rather than here.
struct TShellOptions {
    std::string Format = "dfdBaseVII";
    std::string CodePage;  // empty: each table's own mark
    std::string IndexFiles = "NTX";
    bool Csv = false;
    bool LowerCaseNames = false;
    std::string Folder;
    std::vector<std::string> Statements;
    // Set after parsing: true only when no STATEMENT argument follows FOLDER.
    bool FromStdin = true;
};

// Returns 2 so that main can end the run with it directly; used both for bad arguments and for
// option values the connection rejects.
int UsageError(const std::string& message) {
    std::cerr << "kalverin-dbf: " << message << "\n" << kUsage;
    return 2;
}

// True for statements that return rows.
bool IsQuery(const std::string& statement) {
    // Only the first token decides. A statement starting with one of these words goes through Open
    // and its rows are printed; anything else goes through Execute and its count is printed.
    TDBFSQLLexer lexer(statement);
    const TDBFToken first = lexer.Next();
    if (first.Kind != TDBFTokenKind::Word) return false;
    for (const char* word : {"SELECT", "WITH", "VALUES", "PRAGMA", "EXPLAIN"})
        if (SameText(first.Text, word)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    TShellOptions options;
    int i = 1;
    // Options are read up to the first argument that is not one. A lone "-" counts as FOLDER,
    // because only arguments longer than one character are taken as options.
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--format" || arg == "--codepage" || arg == "--index") {
            // A value option consumes the next argument, as in --format dfFoxPro2; the spaced form
            // and the =-joined form set the same field.
            if (i + 1 >= argc) return UsageError(arg + " needs a value");
            (arg == "--format" ? options.Format : arg == "--index" ? options.IndexFiles : options.CodePage) = argv[++i];
        } else if (arg.rfind("--index=", 0) == 0) {
            // 8 is the length of "--index=", so --index=NDX leaves NDX; 9 and 11 below strip
            // "--format=" and "--codepage=" the same way.
            options.IndexFiles = arg.substr(8);
        } else if (arg.rfind("--format=", 0) == 0) {
            options.Format = arg.substr(9);
        } else if (arg.rfind("--codepage=", 0) == 0) {
            options.CodePage = arg.substr(11);
        } else if (arg == "--csv") {
            options.Csv = true;
        } else if (arg == "--lowercase-names") {
            options.LowerCaseNames = true;
        } else if (arg == "--") {
            ++i;
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            break;
        }
    }
    if (i >= argc) return UsageError("FOLDER is missing");
    options.Folder = argv[i++];
    for (; i < argc; ++i) options.Statements.push_back(argv[i]);
    options.FromStdin = options.Statements.empty();

    TDBFConnection connection;
    // Only these three values come straight from option text; a rejection here is a usage error
    // with status 2, not a statement failure.
    try {
        connection.SetOption("DBFFormat", options.Format);
        connection.SetOption("CodePage", options.CodePage);
        connection.SetOption("IndexFiles", options.IndexFiles);
    } catch (const std::exception& e) {
        return UsageError(e.what());
    }
    connection.SetOption("Database", options.Folder);
    connection.SetOption("Direct", "True");
    connection.SetOption("LowerCaseFileNames", options.LowerCaseNames ? "True" : "False");

    try {
        connection.Connect();
        if (options.FromStdin) {
            // Standard input is read to its end before any statement runs, then split at
            // semicolons outside quotes and comments.
            const std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
            options.Statements = SplitStatements(script);
        }
        for (const auto& statement : options.Statements) {
            // Skips blank statement arguments; SplitStatements already drops empty pieces read
            // from standard input.
            if (Trim(statement).empty()) continue;
            if (IsQuery(statement)) {
                auto cursor = connection.Open(statement);
                if (options.Csv) PrintCsv(*cursor, std::cout);
                else PrintTable(*cursor, std::cout);
            } else {
                std::cout << connection.Execute(statement) << "\n";
            }
            // Flushing after each statement puts its output on standard output before a later
            // failure's message reaches standard error.
            std::cout.flush();
        }
        // A transaction still open after the last statement is committed, so a script need not end
        // with COMMIT.
        if (connection.InTransaction()) connection.Commit();
        connection.Disconnect();
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "kalverin-dbf: " << e.what() << "\n";
        try {
            // After a failure an open transaction is rolled back instead. Errors while closing are
            // printed as well, and the exit status stays 1.
            if (connection.InTransaction()) connection.Rollback();
            connection.Disconnect();
        } catch (const std::exception& closing) {
            std::cerr << "kalverin-dbf: " << closing.what() << "\n";
        }
        return 1;
    }
    return 0;
}
