#pragma once
// Reversible encipherment of the passwords that session files and the logon
// history keep: DES (ECB, one 8-byte block at a time) under a key derived
// from a five-digit pass phrase, written as lower-case hexadecimal. Anyone
// with the program can reverse it: it keeps passwords from being read at a
// glance, it does not protect them.

#include <string>

namespace kalverin {

// The pass phrase used when config.ini does not set one.
inline constexpr const char* DefaultPassPhrase = "48213";

// The pass phrase: [Logon] PassPhrase of config.ini in the per-user folder,
// else DefaultPassPhrase.
std::string PassPhraseSetting();

// Enciphers a password (UTF-8). Fails with "Error: the last char is NULL char."
// when its last character is code 0. An empty password gives an empty text.
std::string EncryptPassword(const std::string& password, const std::string& passPhrase);
// Deciphers a stored text (hexadecimal digits of either case); fails with
// "Error: not a Hex String" for anything else.
std::string DecryptPassword(const std::string& stored, const std::string& passPhrase);

// The same with PassPhraseSetting().
std::string EncryptPassword(const std::string& password);
std::string DecryptPassword(const std::string& stored);

}  // namespace kalverin
