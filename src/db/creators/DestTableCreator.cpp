/*
 * Builds the table creator for a factory's database kind and gives it the factory's SQL executor.
 * A DBF creator also gets the connection and the table format named by the connection's DBFFormat
 * option.
 */
#include "db/creators/DestTableCreator.h"

#include "db/creators/DBFTableCreator.h"
#include "db/DBObjectFactory.h"
#include "dbf/formats/DBFFormat.h"

namespace kalverin {

std::unique_ptr<TTableCreator> CreateDestTableCreator(TDBObjectFactory& factory) {
    std::unique_ptr<TTableCreator> creator = CreateTableCreator(factory.GetDBType());
    creator->SetSqlExecutor(factory.GetSqlExecutor());
    if (auto* dbf = dynamic_cast<TDBFTableCreator*>(creator.get())) {
        TUniConnection* connection = factory.GetConnection();
        TDBFFormat format = TDBFFormat::dfdBaseVII;
        // Without a connection, the format stays dBASE VII.
        if (connection) TryParseDBFFormat(connection->SpecificOptions().Value("DBFFormat"), format);
        dbf->SetDBFFormat(format);
        dbf->SetConnection(connection);
    }
    return creator;
}

}  // namespace kalverin
