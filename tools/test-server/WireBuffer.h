#pragma once
// Little helpers to build and read the byte layouts of the wire protocol:
// little-endian integers, UTF-16LE text and the length-prefixed text forms.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kalverin::tds {

// Appends UTF-16LE of a UTF-8 text to `out`; returns the number of UTF-16
// code units written.
size_t AppendUtf16(std::string& out, std::string_view utf8);
// UTF-16LE bytes to UTF-8.
std::string Utf16ToUtf8(std::string_view bytes);

// A growable byte buffer with the integer and text forms of the protocol.
class TWireBuffer {
public:
    std::string data;

    void U8(uint8_t v) { data.push_back(static_cast<char>(v)); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void U16BE(uint16_t v) {
        U8(static_cast<uint8_t>(v >> 8));
        U8(static_cast<uint8_t>(v));
    }
    void Raw(const void* p, size_t n) { data.append(static_cast<const char*>(p), n); }
    void Put(const void* p, size_t n) { Raw(p, n); }
    // ASCII text as UTF-16LE.
    void PutAsciiAsUtf16(std::string_view s) {
        for (char c : s) data += {c, '\0'};
    }
    void Bytes(std::string_view s) { data.append(s); }
    // B_VARCHAR: one-byte length in characters, then UTF-16LE.
    void BVarChar(std::string_view utf8);
    // US_VARCHAR: two-byte length in characters, then UTF-16LE.
    void UsVarChar(std::string_view utf8);
    size_t Size() const { return data.size(); }
    void PatchU16(size_t at, uint16_t v) { std::memcpy(&data[at], &v, 2); }
};

// Reads the integer and text forms from a received message; running past the
// end raises std::runtime_error so that a short message is a protocol error.
class TWireReader {
public:
    explicit TWireReader(std::string_view bytes) : bytes_(bytes) {}
    size_t Pos() const { return pos_; }
    size_t Left() const { return bytes_.size() - pos_; }
    void Seek(size_t pos) {
        if (pos > bytes_.size()) throw std::runtime_error("message too short");
        pos_ = pos;
    }
    void Skip(size_t n) { Seek(pos_ + n); }
    std::string_view Take(size_t n) {
        Need(n);
        std::string_view v = bytes_.substr(pos_, n);
        pos_ += n;
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Take(1)[0]); }
    uint16_t U16() {
        uint16_t v;
        std::memcpy(&v, Take(2).data(), 2);
        return v;
    }
    uint32_t U32() {
        uint32_t v;
        std::memcpy(&v, Take(4).data(), 4);
        return v;
    }
    uint64_t U64() {
        uint64_t v;
        std::memcpy(&v, Take(8).data(), 8);
        return v;
    }
    std::string BVarChar() {
        const size_t n = U8();
        return Utf16ToUtf8(Take(n * 2));
    }
    std::string UsVarChar() {
        const size_t n = U16();
        return Utf16ToUtf8(Take(n * 2));
    }
    std::string_view All() const { return bytes_; }

private:
    void Need(size_t n) const {
        if (n > bytes_.size() - pos_) throw std::runtime_error("message too short");
    }
    std::string_view bytes_;
    size_t pos_ = 0;
};

}  // namespace kalverin::tds
