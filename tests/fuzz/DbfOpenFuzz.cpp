// Opens a table with its memo and index files made from the input and reads
// everything: every field of every record, every index in key order. Damaged
// files must end in the store's own error, never in a crash.
#include <cstdint>
#include <string_view>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "base/Error.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/index/DBFIndexTableHooks.h"

using namespace kalverin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PrepareStore();
    fuzz::WriteTableFiles(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        auto table = MakeDBFTable(fuzz::ScratchFolder(), "t", TDBFFormat::dfdBaseVII);
        if (!table->Open()) return 0;
        for (int i = 0; i < table->GetFieldCount(); ++i) table->DescribeField(i);
        for (table->First(); !table->Eof(); table->Next()) {
            if (!table->ReadRecord()) break;
            for (int i = 0; i < table->GetFieldCount(); ++i) table->GetFieldValue(i);
        }
        if (auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table->IndexHooks())) {
            TDBFIndexFile& index = hooks->File();
            for (int i = 0; i < index.GetIndexCount(); ++i) {
                index.Dump(i);
                index.CheckBranchKeys(i);
            }
        }
        table->Close();
    } catch (const EKalverinError&) {}
    return 0;
}
