/*
 * Pins Base64Encode and Base64Decode to the standard test vectors and to lenient decoding. It also
 * checks the Encrypt and Decrypt scrambler built on them. The scrambler's stored form is Base64
 * text, so the tests decode it to compare the lengths and prefixes of the scrambled bytes.
 */
#include "CommonUnit.h"

#include <gtest/gtest.h>

TEST(Base64Encode, FollowsTheStandard)
{
    struct Row
    {
        const char *plain;
        const char *encoded;
    };
    const Row rows[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.plain);
        EXPECT_EQ(Base64Encode(QByteArray(row.plain)), QByteArray(row.encoded));
        EXPECT_EQ(Base64Decode(QByteArray(row.encoded)), QByteArray(row.plain));
    }
    const QByteArray all = [] {
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
        return bytes;
    }();
    // All 256 byte values must encode exactly as Qt's own toBase64 does.
    EXPECT_EQ(Base64Encode(all), all.toBase64());
}

TEST(Base64Decode, IsLenient)
{
    struct Row
    {
        const char *encoded;
        QByteArray plain;
    };
    const Row rows[] = {
        {"Zm9vYg", QByteArray("foo")},    // a partial last group is ignored
        {"Zg==Zg==", QByteArray("ff")},   // padding ends only its own group
        {"Zm=v", QByteArray("f")},        // a pad in third place yields one byte
        {"Zm8=", QByteArray("fo")},
        {"abc", QByteArray()},
        {"", QByteArray()},
        {"Z!9v", QByteArray("d\x0fo")}, // "!" decodes as 0; nothing fails
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.encoded);
        EXPECT_EQ(Base64Decode(QByteArray(row.encoded)), row.plain);
    }
}

TEST(Scrambler, RoundTripsAndIsDeterministic)
{
    const QByteArray values[] = {QByteArray("a"), QByteArray("secret"),
                                 QByteArray("pässwörd with blanks, commas"),
                                 QByteArray(1000, '\xff'), QByteArray("\0\1\2", 3)};
    for (const QByteArray &value : values) {
        SCOPED_TRACE(value.left(20).toStdString());
        const QByteArray stored = Encrypt(value);
        EXPECT_NE(stored, value);
        EXPECT_EQ(stored, Encrypt(value));
        EXPECT_EQ(Decrypt(stored), value);
        // Scrambling keeps the length: the decoded stored form is exactly as long as the value.
        EXPECT_EQ(Base64Decode(stored).size(), value.size());
    }
}

TEST(Scrambler, PrefixScramblesToPrefix)
{
    const QByteArray shorter = Base64Decode(Encrypt("password"));
    const QByteArray longer = Base64Decode(Encrypt("password123"));
    // The scrambled form of a longer value starts with that of its prefix, so the output for the
    // first bytes does not depend on the bytes after them.
    EXPECT_TRUE(longer.startsWith(shorter));
}

TEST(Scrambler, EmptyAndUndecodableInputs)
{
    EXPECT_TRUE(Encrypt(QByteArray()).isEmpty());
    EXPECT_TRUE(Decrypt(QByteArray()).isEmpty());
    // "abc" decodes to nothing, and Decrypt then returns its input as it is.
    EXPECT_EQ(Decrypt("abc"), QByteArray("abc"));
}
