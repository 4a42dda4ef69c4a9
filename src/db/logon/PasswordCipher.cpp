#include "db/logon/PasswordCipher.h"

#include <nettle/des.h>
#include <nettle/md5.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/Error.h"
#include "base/IniFile.h"
#include "base/Settings.h"
#include "base/TextUtil.h"

namespace kalverin {

namespace {

constexpr size_t BlockSize = DES_BLOCK_SIZE;  // 8

// The DES key: the first 8 characters of the upper-case hexadecimal MD5 of
// the pass phrase. The digest covers as many bytes as the pass phrase has
// characters, taken from its UTF-16LE form (so "12345" hashes '1',0,'2',0,'3').
des_ctx MakeKey(const std::string& passPhrase) {
    std::string utf16;
    for (char32_t cp : Utf8ToCodePoints(passPhrase)) {
        // Characters outside the BMP do not occur in a digit pass phrase; the
        // low 16 bits are enough for the digest's input.
        utf16.push_back(static_cast<char>(cp & 0xFF));
        utf16.push_back(static_cast<char>((cp >> 8) & 0xFF));
    }
    const size_t length = Utf8ToCodePoints(passPhrase).size();
    md5_ctx md5;
    md5_init(&md5);
    md5_update(&md5, std::min(length, utf16.size()), reinterpret_cast<const uint8_t*>(utf16.data()));
    std::array<uint8_t, MD5_DIGEST_SIZE> digest{};
    md5_digest(&md5, digest.size(), digest.data());

    static const char* upper = "0123456789ABCDEF";
    std::array<uint8_t, DES_KEY_SIZE> key{};
    for (size_t i = 0; i < key.size(); ++i) {
        const uint8_t byte = digest[i / 2];
        key[i] = static_cast<uint8_t>(upper[i % 2 == 0 ? byte >> 4 : byte & 0x0F]);
    }
    des_ctx ctx;
    // A weak key still sets the schedule; the derived keys are hex digits and
    // never weak in practice, so the result is not checked.
    des_set_key(&ctx, key.data());
    return ctx;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One byte per character. Characters up to U+00FF give their own code as the
// stored form always did; a password with a character beyond that cannot be
// held one byte per character, so its UTF-8 bytes are stored instead, behind
// a code-0 byte that no typed password begins with.
std::string PasswordBytes(const std::string& password) {
    std::string bytes;
    for (char32_t cp : Utf8ToCodePoints(password)) {
        if (cp > 0xFF) return std::string(1, '\0') + password;
        bytes.push_back(static_cast<char>(cp));
    }
    return bytes;
}

// Reverses PasswordBytes.
std::string PasswordText(const std::string& bytes) {
    if (!bytes.empty() && bytes.front() == '\0') return bytes.substr(1);
    std::string text;
    for (unsigned char c : bytes) AppendUtf8(text, c);
    return text;
}

}  // namespace

std::string PassPhraseSetting() {
    const std::string value = Trim(TIniFile(ConfigFileName(), false).ReadString("Logon", "PassPhrase"));
    return value.empty() ? DefaultPassPhrase : value;
}

std::string EncryptPassword(const std::string& password, const std::string& passPhrase) {
    if (!password.empty() && password.back() == '\0') throw EKalverinError("Error: the last char is NULL char.");
    std::string plain = PasswordBytes(password);
    if (plain.empty()) return {};
    plain.append((BlockSize - plain.size() % BlockSize) % BlockSize, '\0');

    const des_ctx ctx = MakeKey(passPhrase);
    std::string out;
    out.reserve(plain.size() * 2);
    static const char* lower = "0123456789abcdef";
    uint8_t block[BlockSize];
    for (size_t at = 0; at < plain.size(); at += BlockSize) {
        des_encrypt(&ctx, BlockSize, block, reinterpret_cast<const uint8_t*>(plain.data() + at));
        for (uint8_t b : block) {
            out.push_back(lower[b >> 4]);
            out.push_back(lower[b & 0x0F]);
        }
    }
    return out;
}

std::string DecryptPassword(const std::string& stored, const std::string& passPhrase) {
    if (stored.size() % 2 != 0) throw EKalverinError("Error: not a Hex String");
    std::string cipher;
    cipher.reserve(stored.size() / 2);
    for (size_t i = 0; i < stored.size(); i += 2) {
        const int high = HexDigit(stored[i]);
        const int low = HexDigit(stored[i + 1]);
        if (high < 0 || low < 0) throw EKalverinError("Error: not a Hex String");
        cipher.push_back(static_cast<char>(high * 16 + low));
    }
    // Only whole blocks can be deciphered; a cut-off text is no stored password.
    if (cipher.size() % BlockSize != 0) throw EKalverinError("Error: not a Hex String");

    const des_ctx ctx = MakeKey(passPhrase);
    std::string plain(cipher.size(), '\0');
    for (size_t at = 0; at < cipher.size(); at += BlockSize) {
        des_decrypt(&ctx, BlockSize, reinterpret_cast<uint8_t*>(plain.data() + at),
                    reinterpret_cast<const uint8_t*>(cipher.data() + at));
    }
    while (!plain.empty() && plain.back() == '\0') plain.pop_back();
    return PasswordText(plain);
}

std::string EncryptPassword(const std::string& password) { return EncryptPassword(password, PassPhraseSetting()); }

std::string DecryptPassword(const std::string& stored) { return DecryptPassword(stored, PassPhraseSetting()); }

}  // namespace kalverin
