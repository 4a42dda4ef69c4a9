// Stored password encipherment: vectors computed independently (Python's MD5
// and the openssl command's DES-ECB), round trips and the refusals.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "base/Error.h"
#include "base/Settings.h"
#include "base/UserFolders.h"
#include "db/logon/PasswordCipher.h"

using namespace kalverin;

TEST(PasswordCipher, MatchesIndependentVectors) {
    struct Case {
        const char* passPhrase;
        const char* password;
        const char* stored;
    };
    const Case cases[] = {
        {"48213", "secret", "b47c21550edbfed4"},
        {"48213", "12345678", "00d44e0e55e01711"},  // exactly one block: no padding block added
        {"12345", "pa;s}s=\"w", "d21a89b5fc8fbd44ef3a231120589135"},
        {"48213", "caf\xC3\xA9", "fa02e6d44fb2905f"},  // U+00E9 stored as its one byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(EncryptPassword(c.password, c.passPhrase), c.stored);
        EXPECT_EQ(DecryptPassword(c.stored, c.passPhrase), c.password);
    }
}

TEST(PasswordCipher, RoundTripsEveryLengthAndCharacterRange) {
    std::string password;
    for (int length = 0; length <= 17; ++length) {
        const std::string stored = EncryptPassword(password, "48213");
        EXPECT_EQ(stored.size(), (password.size() + 7) / 8 * 16) << length;
        EXPECT_EQ(DecryptPassword(stored, "48213"), password) << length;
        password += static_cast<char>('a' + length);
    }
    // Characters beyond one byte survive too (stored as UTF-8), as do the
    // quote and separator characters of connection strings.
    for (const std::string p : {"\xE5\xAF\x86\xE7\xA0\x81\xE2\x82\xAC", "\xC3\x84\xC2\xAC x", "a;b}c=d'e\"f\\"}) {
        EXPECT_EQ(DecryptPassword(EncryptPassword(p, "48213"), "48213"), p);
    }
    // Only the first three digits reach the digest (five bytes of UTF-16).
    EXPECT_NE(EncryptPassword("secret", "48213"), EncryptPassword("secret", "49213"));
    EXPECT_EQ(EncryptPassword("secret", "48213"), EncryptPassword("secret", "48299"));
}

TEST(PasswordCipher, RefusesNulLastAndNonHexText) {
    try {
        EncryptPassword(std::string("abc\0", 4), "48213");
        FAIL() << "no error";
    } catch (const EKalverinError& e) {
        EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
    }
    EXPECT_EQ(DecryptPassword("B47C21550EDBFED4", "48213"), "secret");  // either case of hex digits
    for (const char* bad : {"b47c21550edbfed", "b47c21550edbfedx", "zz", "b47c2155"}) {
        try {
            DecryptPassword(bad, "48213");
            FAIL() << bad;
        } catch (const EKalverinError& e) {
            EXPECT_STREQ(e.what(), "Error: not a Hex String") << bad;
        }
    }
}

TEST(PasswordCipher, PassPhraseComesFromConfigIni) {
    EXPECT_EQ(PassPhraseSetting(), DefaultPassPhrase);
    EXPECT_EQ(EncryptPassword("secret"), "b47c21550edbfed4");
    test::WriteFile(ConfigFileName(), "[Logon]\nPassPhrase=12345\n");
    EXPECT_EQ(PassPhraseSetting(), "12345");
    EXPECT_EQ(DecryptPassword(EncryptPassword("secret")), "secret");
    EXPECT_EQ(EncryptPassword("pa;s}s=\"w"), "d21a89b5fc8fbd44ef3a231120589135");
    std::remove(ConfigFileName().c_str());
}
