#pragma once
// Little- and big-endian integers inside index file pages, for any byte
// container indexed like a string (std::string, char arrays, mapped pages).

#include <cstddef>
#include <cstdint>

namespace kalverin::index_bytes {

template <class B>
void Put16(B& b, size_t at, uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
template <class B>
void Put32(B& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
template <class B>
void Put32BE(B& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}
template <class B>
uint32_t Get16(const B& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}
template <class B>
uint32_t Get32(const B& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}
template <class B>
uint32_t Get32BE(const B& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

}  // namespace kalverin::index_bytes
