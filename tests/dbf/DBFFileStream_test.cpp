// The file stream reads back what was written, whatever mix of buffered
// writes, direct writes, stores through the map, cuts and reads (scans that
// read ahead, reads here and there) comes before: every read is checked
// against a copy of the file kept in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "TestSupport.h"
#include "dbf/files/DBFFileStream.h"

namespace kalverin::test {
namespace {

std::string Pattern(size_t size, std::mt19937& random) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
    return bytes;
}

void Store(std::string& model, uint64_t offset, const std::string& bytes) {
    if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), '\0');
    model.replace(offset, bytes.size(), bytes);
}

TEST(DBFFileStream, EveryReadGivesWhatTheFileHoldsAfterAnyMixOfChanges) {
    TempDir dir;
    const std::string path = dir.File("t.dbf");
    std::mt19937 random(20261214);
    std::string model = Pattern(3 * TDBFFileStream::kReadAheadLimit + 123, random);
    std::ofstream(path, std::ios::binary) << model;

    TDBFFileStream stream(path, TDBFFileStream::TMode::OpenExisting);
    const size_t record = 97;
    uint64_t scan = 0;  // where the next read of the scan starts
    bool mapped = false;
    for (int step = 0; step < 20000; ++step) {
        const int op = static_cast<int>(random() % 100);
        const uint64_t size = model.size();
        // Reads may start past the end; writes start at most at the end (the
        // store never leaves a hole, and a read does not see one a buffered
        // write past the end would make).
        const uint64_t at = random() % (size + record);
        const uint64_t writeAt = random() % (size + 1);
        if (op < 60) {
            // The next record of a scan (a read ahead fills its block), or
            // from the start again at the end of the file.
            if (scan >= size) scan = 0;
            std::string got(record, '\0');
            got.resize(stream.ReadAt(scan, got.data(), record));
            ASSERT_EQ(got, model.substr(std::min<uint64_t>(scan, size), record)) << "step " << step << " at " << scan;
            scan += record;
        } else if (op < 70) {
            std::string got(record, '\0');
            got.resize(stream.ReadAt(at, got.data(), record));
            ASSERT_EQ(got, at < size ? model.substr(at, record) : "") << "step " << step << " at " << at;
        } else if (op < 82) {
            // A mapped file is written directly, never through the buffer.
            const std::string bytes = Pattern(1 + random() % 300, random);
            if (mapped) stream.WriteNow(writeAt, bytes.data(), bytes.size());
            else stream.WriteAt(writeAt, bytes.data(), bytes.size());
            Store(model, writeAt, bytes);
        } else if (op < 90) {
            const std::string bytes = Pattern(1 + random() % 300, random);
            stream.WriteNow(writeAt, bytes.data(), bytes.size());
            Store(model, writeAt, bytes);
        } else if (op < 92) {
            stream.Flush();
        } else if (op < 94) {
            const uint64_t cut = size / 2 + random() % (size / 2 + 1);
            stream.Truncate(cut);
            model.resize(cut);
        } else if (op < 95) {
            mapped = stream.Map();
        } else if (op < 96) {
            stream.Unmap();
            mapped = false;
        } else if (op < 99) {
            // A store through the map, as the index files write their nodes.
            const std::string bytes = Pattern(1 + random() % 64, random);
            const uint64_t place = size > bytes.size() ? random() % (size - bytes.size()) : 0;
            if (char* into = mapped ? stream.Mapped(place, bytes.size()) : nullptr) {
                std::memcpy(into, bytes.data(), bytes.size());
                Store(model, place, bytes);
            }
        } else {
            ASSERT_EQ(stream.Size(), model.size()) << "step " << step;
        }
    }
    stream.Close();
    std::ifstream in(path, std::ios::binary);
    const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(onDisk == model);
}

}  // namespace
}  // namespace kalverin::test
