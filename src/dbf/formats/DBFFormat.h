#pragma once
// The table-file formats of the DBF store (TDBFFormat and its names, from the
// base layer), the kinds of index file, and how a file's version byte tells
// its format.

#include <cstdint>

#include "base/DBFFormat.h"

namespace kalverin {

// Kind of index file that goes with a table.
enum class TIndexFileType { itNone, itNDX, itMDX, itCDX, itNTX };

// The format a file with version byte `version` is read as (0x03 may also be
// a dBASE IV or V table without memo file; DetectDBFFormat tells them apart).
TDBFFormat FormatFromVersionByte(uint8_t version);

}  // namespace kalverin
