// Opens a table made from the input and runs the operations its last section
// spells: inserts, edits, deletes, searches, transactions, flushes, zap and
// reindex. When the run started from a reindexed table, every live record
// must then be found in every index under the key of its value.
//
// With the compare bit the reindexed table is kept as it is, and a copy gets
// its header length shifted or index entries pointed at other record numbers
// (past the table, or records of other keys): the damaged copy must then be
// refused, or give every record of a scan and every lookup through its index
// exactly as the undamaged table does.
//
// With the damage bit the trees are first damaged in their structure (a
// child shared by two entries, keys swapped or overwritten, a pointer back
// up the tree, a leaf emptied): whatever the operations then do, a table
// that CHECK TABLE finds sound must find every live record through every
// index, and after a reindex CHECK TABLE must find no index problem.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "base/Error.h"
#include "dbf/formats/DBFDBase.h"
#include "dbf/index/DBFIndexTableHooks.h"
#include "dbf/sql/DBFData.h"
#include "../support/IndexTreeSurgeon.h"

using namespace kalverin;

namespace {

std::vector<TVirtualValue> Values(TDBFDBase& table, fuzz::TOpReader& ops) {
    std::vector<TVirtualValue> values;
    for (int i = 0; i < table.GetFieldCount(); ++i) {
        switch (ops.Byte() % 4) {
            case 0: values.push_back(TVirtualValue()); break;
            case 1: values.push_back(TVirtualValue::Integer(static_cast<int64_t>(ops.Below(2000)) - 1000)); break;
            default: values.push_back(TVirtualValue::Text(ops.Text())); break;
        }
    }
    return values;
}

TDBFIndexFile* IndexOf(TDBFDBase& table) {
    auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(table.IndexHooks());
    return hooks ? &hooks->File() : nullptr;
}

// Every live record (numbered from 1) is in every index under the key of its value.
void CheckLiveRecordsFound(TDBFDBase& table) {
    TDBFIndexFile* index = IndexOf(table);
    if (!index) return;
    for (int32_t r = 0; r < table.GetRecordCount(); ++r) {
        table.SetRecno(r);
        if (!table.ReadRecord() || table.GetRecordDeleted()) continue;
        for (int i = 0; i < index->GetIndexCount(); ++i) {
            // Keys of several fields are checked by CHECK TABLE, which builds
            // them as the table does.
            if (index->GetIndexExpression(i).BuildsText()) continue;
            const int field = index->GetIndexExpression(i).FieldNo;
            // A field the table reads as null may still hold bytes (control
            // characters read as blank), which its key keeps: not checked.
            if (table.GetFieldNull(field)) continue;
            // A unique index holds one record of each key. When that record's
            // key changes or it is deleted, the other records with the key
            // come back only with a reindex, as in the xBase programs, so a
            // live record may rightly be missing from it.
            if (index->GetIndexIsUnique(i)) continue;
            std::string key;
            if (index->GetIndexKeyType(i) == 'C' &&
                index->GetIndexExpression(i).DbfExpression == TDBFExpression::deNONE) {
                // Character keys are the record's bytes, as dBASE and FoxPro key them.
                key = index->GetIndexNullable(i) ? "\x80" : "";
                key += table.RecordBuffer().substr(static_cast<size_t>(table.GetFieldOffset(field)),
                                                   static_cast<size_t>(table.GetFieldLength(field)));
                key.resize(static_cast<size_t>(index->GetIndexKeyLength(i)), ' ');
            } else {
                key = index->GetIndexKeyData(i, table.GetFieldValue(field));
            }
            TDBFIndexPath path;
            const bool found = index->Find(i, static_cast<uint32_t>(r + 1), key, path);
            if (!found) {
                std::fprintf(stderr, "record %d is missing from index %s; key", r + 1, index->GetIndexName(i).c_str());
                for (unsigned char c : key) std::fprintf(stderr, " %02X", c);
                std::fprintf(stderr, "\n");
                if (std::getenv("KALVERIN_FUZZ_TRACE"))
                    for (const auto& [k, rec] : index->Dump(i)) {
                        std::fprintf(stderr, "  entry %u:", rec);
                        for (unsigned char c : k) std::fprintf(stderr, " %02X", c);
                        std::fprintf(stderr, "\n");
                    }
                std::abort();
            }
        }
    }
}

// Damages the trees of the table's index file as `ops` spells.
void DamageTrees(TDBFDBase& table, fuzz::TOpReader& ops, bool trace) {
    TDBFIndexFile* index = IndexOf(table);
    if (!index || index->GetIndexCount() == 0) return;
    TIndexTreeSurgeon surgeon(*index);
    const int cuts = 1 + static_cast<int>(ops.Below(4));
    for (int cut = 0; cut < cuts && ops.More(); ++cut) {
        const bool cdx = index->Flavor() == TIndexFlavor::Cdx;
        const int tag = cdx && ops.Byte() % 8 == 0
                            ? -1
                            : static_cast<int>(ops.Below(static_cast<uint32_t>(index->GetIndexCount())));
        // A node on a path the input chooses, and its parent.
        std::vector<uint32_t> path{surgeon.Root(tag)};
        for (int depth = static_cast<int>(ops.Below(4)); depth > 0; --depth) {
            TIndexNode& node = surgeon.Node(tag, path.back());
            if (node.Leaf || node.Empty()) break;
            path.push_back(node.Ptrs[ops.Below(static_cast<uint32_t>(node.Count()))]);
        }
        TIndexNode& node = surgeon.Node(tag, path.back());
        const size_t count = node.Count();
        const int kind = ops.Byte() % 5;
        if (trace)
            std::fprintf(stderr, "damage %d in tag %d at node %u (%zu entries)\n", kind, tag, path.back(), count);
        switch (kind) {
            case 0:  // two entries share a child
                if (!node.Leaf && count >= 2)
                    node.Ptrs[ops.Below(static_cast<uint32_t>(count))] =
                        node.Ptrs[ops.Below(static_cast<uint32_t>(count))];
                break;
            case 1:  // two keys swap places
                if (count >= 2) {
                    const size_t a = ops.Below(static_cast<uint32_t>(count)),
                                 b = ops.Below(static_cast<uint32_t>(count));
                    const std::string ka(node.Key(a)), kb(node.Key(b));
                    node.SetKey(a, kb);
                    node.SetKey(b, ka);
                }
                break;
            case 2:  // a key overwritten
                if (count >= 1) node.SetKey(ops.Below(static_cast<uint32_t>(count)), ops.Text());
                break;
            case 3:  // a pointer to a node higher up (a cycle) or to the root
                if (!node.Leaf && count >= 1)
                    node.Ptrs[ops.Below(static_cast<uint32_t>(count))] =
                        path[ops.Below(static_cast<uint32_t>(path.size()))];
                break;
            case 4:  // a leaf loses its entries
                if (node.Leaf) node.Truncate(ops.Below(static_cast<uint32_t>(count) + 1));
                break;
        }
        surgeon.Changed(node);
    }
    surgeon.Save();
}

// The index problems CHECK TABLE reports (memo problems of the input's own
// memo file are not the subject here).
std::vector<std::string> IndexProblems(TDBFDBase& table) {
    std::vector<std::string> out;
    for (auto& problem : table.CheckTable())
        if (problem.rfind("index ", 0) == 0 || problem.rfind("Index file", 0) == 0) out.push_back(problem);
    return out;
}

[[noreturn]] void Fail(const char* what, const std::vector<std::string>& problems) {
    std::fprintf(stderr, "%s\n", what);
    for (const auto& p : problems) std::fprintf(stderr, "  %s\n", p.c_str());
    std::abort();
}

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The header length of the table file shifted by a few bytes either way.
void ShiftHeaderLength(const std::string& file, fuzz::TOpReader& ops, bool trace) {
    std::string bytes = ReadBytes(file);
    if (bytes.size() < 12) return;
    const int length = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    int shift = static_cast<int>(ops.Below(33)) - 16;
    if (shift == 0) shift = 1;
    const int shifted = std::clamp(length + shift, 0, 65535);
    if (trace) std::fprintf(stderr, "header length %d -> %d\n", length, shifted);
    bytes[8] = static_cast<char>(shifted & 0xFF);
    bytes[9] = static_cast<char>(shifted >> 8);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Leaf entries of the index pointed at other record numbers, some past the table.
void MoveRecordNumbers(fuzz::TOpReader& ops, bool trace) {
    auto table = MakeDBFTable(fuzz::ScratchFolder(), "t", TDBFFormat::dfdBaseVII);
    if (!table->Open()) return;
    TDBFIndexFile* index = IndexOf(*table);
    if (!index || index->GetIndexCount() == 0) return;
    TIndexTreeSurgeon surgeon(*index);
    const uint32_t records = static_cast<uint32_t>(table->GetRecordCount());
    for (int cut = 1 + static_cast<int>(ops.Below(3)); cut > 0 && ops.More(); --cut) {
        const int tag = static_cast<int>(ops.Below(static_cast<uint32_t>(index->GetIndexCount())));
        uint32_t at = surgeon.Root(tag);
        for (int depth = 0; depth < 16 && !surgeon.Node(tag, at).Leaf && !surgeon.Node(tag, at).Empty(); ++depth)
            at = surgeon.Node(tag, at).Ptrs[ops.Below(static_cast<uint32_t>(surgeon.Node(tag, at).Count()))];
        TIndexNode& leaf = surgeon.Node(tag, at);
        if (!leaf.Leaf || leaf.Empty()) continue;
        const size_t entry = ops.Below(static_cast<uint32_t>(leaf.Count()));
        const uint32_t recNo = ops.Below(records + 20);
        if (trace)
            std::fprintf(stderr, "tag %d, leaf %u, entry %zu: record %u -> %u\n", tag, at, entry, leaf.Ptrs[entry],
                         recNo);
        leaf.Ptrs[entry] = recNo;
        surgeon.Changed(leaf);
    }
    surgeon.Save();
    table->Close();
}

// What a scan of `data` under `conditions` gives: each record's number and bytes.
std::vector<std::pair<int32_t, std::string>> Scan(TDBFData& data, std::vector<TVirtualConstraint> conditions) {
    std::vector<std::pair<int32_t, std::string>> rows;
    TDBFScan scan;
    if (data.Open(scan, std::move(conditions)) < 0) return rows;
    do rows.emplace_back(scan.RecNo, data.File().RecordBuffer());
    while (data.Next(scan));
    return rows;
}

// The damaged copy (in the scratch folder) against the undamaged table in
// `good`: refused, or every answer the same.
void CompareWithUndamaged(const std::string& good, fuzz::TOpReader& ops, bool trace) {
    TDBFData reference("t", good + "/t.DBF", 0);
    TDBFData damaged("t", fuzz::ScratchFolder() + "/t.DBF", 0);
    std::vector<std::pair<int32_t, std::string>> all;
    try {
        all = Scan(reference, {});
    } catch (const EKalverinError&) {
        return;  // a table the store cannot read even undamaged
    }
    // The lookups: the values of a few records in the fields that carry an
    // index of every record (not a unique one, which keeps one record a key).
    std::vector<std::vector<TVirtualConstraint>> lookups;
    TDBFIndexFile* index = nullptr;
    if (auto* hooks = dynamic_cast<TDBFIndexTableHooks*>(reference.File().IndexHooks())) index = &hooks->File();
    for (int n = 0; index && n < 8 && !all.empty() && ops.More(); ++n) {
        const int32_t recNo = all[ops.Below(static_cast<uint32_t>(all.size()))].first;
        for (int i = 0; i < index->GetIndexCount(); ++i) {
            const TDBFExpressionValue& expression = index->GetIndexExpression(i);
            if (!index->GetIndexIsValid(i) || index->GetIndexIsUnique(i) ||
                expression.DbfExpression != TDBFExpression::deNONE)
                continue;
            TDBFDBase& file = reference.File();
            file.SetRecno(recNo);
            if (!file.ReadRecord() || file.GetFieldNull(expression.FieldNo)) continue;
            try {
                lookups.push_back({{expression.FieldNo, voEqual, file.GetFieldValue(expression.FieldNo)}});
            } catch (const EKalverinError&) {
                // A value that cannot be decoded is no lookup.
            }
        }
    }
    std::vector<std::vector<std::pair<int32_t, std::string>>> expected;
    try {
        for (const auto& lookup : lookups) expected.push_back(Scan(reference, lookup));
    } catch (const EKalverinError&) {
        return;
    }
    try {
        if (Scan(damaged, {}) != all) Fail("a scan of the damaged table differs from the undamaged one", {});
        for (size_t i = 0; i < lookups.size(); ++i)
            if (Scan(damaged, lookups[i]) != expected[i]) {
                if (trace) std::fprintf(stderr, "lookup on field %d\n", lookups[i][0].FieldNo);
                Fail("a lookup in the damaged table differs from the undamaged one", {});
            }
    } catch (const EKalverinError& e) {
        // Refused: what the damage is for.
        if (trace) std::fprintf(stderr, "refused: %s\n", e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PrepareStore();
    fuzz::TOpReader ops(fuzz::WriteTableFiles(std::string_view(reinterpret_cast<const char*>(data), size)));
    try {
        auto table = MakeDBFTable(fuzz::ScratchFolder(), "t", TDBFFormat::dfdBaseVII);
        if (!table->Open()) return 0;
        // With the first bit the run starts from an index rebuilt from the
        // table, so the result can be checked; without it the file's own
        // (possibly damaged) trees are worked on.
        const uint8_t mode = ops.Byte();
        const bool checked = mode & 1;
        const bool damaged = mode & 2;
        // KALVERIN_FUZZ_TRACE=1 prints each operation (for a finding's replay).
        static const bool trace = std::getenv("KALVERIN_FUZZ_TRACE") != nullptr;
        if (mode & 4) {
            // The undamaged table, reindexed, beside a copy that gets damaged.
            table->ReindexTable();
            table->Close();
            const std::string good = fuzz::ScratchFolder() + "/good";
            fs::create_directories(good);
            for (const auto& entry : fs::directory_iterator(fuzz::ScratchFolder()))
                if (entry.is_regular_file())
                    fs::copy_file(entry.path(), good + "/" + entry.path().filename().string(),
                                  fs::copy_options::overwrite_existing);
            if (ops.Byte() % 2 == 0) ShiftHeaderLength(fuzz::ScratchFolder() + "/t.DBF", ops, trace);
            else MoveRecordNumbers(ops, trace);
            CompareWithUndamaged(good, ops, trace);
            return 0;
        }
        if (checked || damaged) table->ReindexTable();
        if (damaged) DamageTrees(*table, ops, trace);
        if (trace) {
            std::fprintf(stderr, "checked %d\n", checked);
            if (TDBFIndexFile* index = IndexOf(*table))
                for (int i = 0; i < index->GetIndexCount(); ++i)
                    std::fprintf(stderr, "index %s: %zu entries\n", index->GetIndexName(i).c_str(),
                                 index->Dump(i).size());
        }
        for (int step = 0; step < 64 && ops.More(); ++step) {
            const int32_t count = table->GetRecordCount();
            const int op = ops.Byte() % 12;
            if (trace) std::fprintf(stderr, "step %d: op %d, %d records\n", step, op, count);
            try {
                switch (op) {
                    case 0:
                    case 1:
                    case 2: {
                        auto values = Values(*table, ops);
                        table->InsertRecord(values);
                        break;
                    }
                    case 3: {
                        table->SetRecno(static_cast<int32_t>(ops.Below(static_cast<uint32_t>(count) + 1)));
                        auto values = Values(*table, ops);
                        if (trace) {
                            std::fprintf(stderr, "  edit record %d:", table->GetRecno() + 1);
                            for (const auto& v : values)
                                std::fprintf(stderr, " [%s]", v.ContainsValue() ? v.AsText().c_str() : "null");
                            std::fprintf(stderr, "\n");
                        }
                        table->EditRecord(values);
                        break;
                    }
                    case 4:
                        table->SetRecno(static_cast<int32_t>(ops.Below(static_cast<uint32_t>(count) + 1)));
                        // Deleting only: the store has no statement that recalls a record.
                        table->SetRecordDeleted(true);
                        break;
                    case 5: table->StartTransaction(); break;
                    case 6: table->CommitTransaction(); break;
                    case 7: table->RollbackTransaction(); break;
                    case 8: table->Flush(); break;
                    case 9: table->ReindexTable(); break;
                    case 10:
                        if (ops.Byte() == 0) table->ZapTable();
                        break;
                    case 11:
                        if (TDBFIndexFile* index = IndexOf(*table); index && index->GetIndexCount() > 0) {
                            const int i = static_cast<int>(ops.Below(static_cast<uint32_t>(index->GetIndexCount())));
                            const std::string key = index->GetIndexKeyData(i, TVirtualValue::Text(ops.Text()));
                            TDBFIndexPath first, last;
                            std::vector<uint32_t> found;
                            if (index->FindFirstEntry(i, key, first) && index->FindLastEntry(i, key, last))
                                index->FillListByEntries(i, first, last, found);
                        }
                        break;
                }
            } catch (const EKalverinError& e) {
                // A refused value or a damaged file: the next step goes on.
                if (trace) std::fprintf(stderr, "  refused: %s\n", e.what());
            }
        }
        table->Flush();
        if (damaged) {
            // Sound by CHECK TABLE means sound for the searches too.
            bool checkedSound = false;
            try {
                checkedSound = IndexProblems(*table).empty();
            } catch (const EKalverinError& e) {
                if (trace) std::fprintf(stderr, "check refused: %s\n", e.what());
            }
            if (checkedSound) CheckLiveRecordsFound(*table);
            bool reindexed = false;
            try {
                table->ReindexTable();
                reindexed = true;
            } catch (const EKalverinError& e) {
                if (trace) std::fprintf(stderr, "reindex refused: %s\n", e.what());
            }
            if (reindexed) {
                std::vector<std::string> problems;
                try {
                    problems = IndexProblems(*table);
                } catch (const EKalverinError&) {
                    // A record whose value cannot be decoded cannot be keyed.
                }
                if (!problems.empty()) Fail("index problems left after a reindex:", problems);
            }
        } else if (checked) {
            CheckLiveRecordsFound(*table);
        }
        table->Close();
    } catch (const EKalverinError&) {}
    return 0;
}
