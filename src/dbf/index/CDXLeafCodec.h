#pragma once
// TCDXLeafCodec: the compact leaf node of a CDX file. From byte 24 each entry
// packs a record number, a count of leading bytes shared with the previous
// key and a count of trailing fill bytes into a few bytes of bit fields; the
// remaining key bytes lie packed downwards from the end of the 512-byte node.
// Bytes 12..23 hold the free space and the layout (masks and bit counts).
// Stateless; decoding reports a damaged node as a text, never by crashing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/index/CDXLayout.h"
#include "dbf/index/IndexNode.h"

namespace kalverin {

class TCDXLeafCodec {
public:
    static constexpr size_t kNodeBytes = cdxlayout::NodeBytes;

    // Key bytes plus entry bytes a compact leaf needs for entries [from, to)
    // of `node`; for the whole node the packed size is remembered in it.
    static size_t PackedBytes(const TIndexNode& node, int keyLength, char fill, size_t from, size_t to);
    // An empty root leaf (attributes 3, no keys, no siblings).
    static std::string EmptyLeaf(int keyLength);
    // Writes the entries and keys of leaf `node` into the node bytes `b`
    // (bytes 12 on; the caller writes the node header). With `inPlace`, `b`
    // holds the bytes this node last wrote, and unchanged entries are kept.
    static void Encode(const TIndexNode& node, size_t keyLength, char fill, char* b, bool inPlace);
    // Reads the `count` entries of the leaf bytes `b` into `node`; returns
    // what is wrong with a damaged leaf, or an empty text.
    static std::string Decode(std::string_view b, uint32_t count, size_t keyLength, char fill, TIndexNode& node);
};

}  // namespace kalverin
