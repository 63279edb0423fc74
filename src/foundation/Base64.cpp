/*
 * Encodes and decodes standard Base64 with "=" padding, and builds on it a byte scrambler for
 * stored option values. The buffer functions write into memory the caller has sized and return how
 * many bytes they wrote; the QByteArray wrappers allocate for the largest case, then shrink to
 * that count. Encrypt XORs each byte with the high byte of a 16-bit running key and Base64-encodes
 * the result; Decrypt decodes and XORs again. The key advances from each scrambled byte, so both
 * directions produce the same key sequence from the same key word.
 */
#include "CommonUnit.h"

#include <array>
#include <new>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 255 lies outside 0..63, so the pad marker cannot be mistaken for a decoded alphabet value.
constexpr unsigned char kPad = 255;

// Alphabet characters map to 0..63 and "=" to the pad marker. Any other character (a stored
// value edited by hand) decodes as 0: decoding never fails.
constexpr std::array<unsigned char, 256> MakeDecodeTable()
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    table['='] = kPad;
    return table;
}
constexpr auto kDecode = MakeDecodeTable();

// Scrambler constants. Both directions start from the key word afresh on every call.
constexpr std::uint16_t kKeyWord = 0x6B3D;
constexpr std::uint16_t kMultiplier = 0x9E37;
constexpr std::uint16_t kAddend = 0x7F4A;

// Unsigned arithmetic wraps, and the cast keeps the low 16 bits. The next key depends on the
// scrambled byte, which Decrypt also sees, so it can rebuild the same key sequence.
std::uint16_t NextKey(unsigned char scrambled, std::uint16_t key)
{
    return static_cast<std::uint16_t>((unsigned(scrambled) + key) * unsigned(kMultiplier) + kAddend);
}

} // namespace

std::int64_t Base64EncodeBuf(const char *source, char *destination, std::int64_t count)
{
    const auto *in = reinterpret_cast<const unsigned char *>(source);
    std::int64_t out = 0;
    std::int64_t i = 0;
    // Runs while three whole bytes remain: for count 5 it runs once at i 0, then stops at i 3
    // because 5 < 5 is false, which leaves a rest of 2.
    for (; i + 2 < count; i += 3) {
        // Packs three bytes into 24 bits, which the next four lines cut into 6-bit alphabet
        // indices.
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        destination[out++] = kAlphabet[(v >> 18) & 63];
        destination[out++] = kAlphabet[(v >> 12) & 63];
        destination[out++] = kAlphabet[(v >> 6) & 63];
        destination[out++] = kAlphabet[v & 63];
    }
    const std::int64_t rest = count - i;
    if (rest > 0) {
        // Missing bytes count as zero: a rest of 1 gives two characters and "==", a rest of 2
        // gives three characters and "=".
        const unsigned v = (unsigned(in[i]) << 16) | (rest == 2 ? unsigned(in[i + 1]) << 8 : 0u);
        destination[out++] = kAlphabet[(v >> 18) & 63];
        destination[out++] = kAlphabet[(v >> 12) & 63];
        destination[out++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        destination[out++] = '=';
    }
    return out;
}

QByteArray Base64Encode(const QByteArray &source)
{
    try {
        // Four characters per started group of three bytes: 5 bytes give 4 * (7 / 3) = 8, and an
        // empty source gives 0.
        QByteArray result(4 * ((source.size() + 2) / 3), Qt::Uninitialized);
        result.resize(Base64EncodeBuf(source.constData(), result.data(), source.size()));
        return result;
    } catch (...) {
        return QByteArray();
    }
}

std::int64_t Base64DecodeBuf(const char *source, char *destination, std::int64_t count)
{
    const auto *in = reinterpret_cast<const unsigned char *>(source);
    auto *out = reinterpret_cast<unsigned char *>(destination);
    std::int64_t written = 0;
    // Only whole groups of four are read, so trailing characters are ignored: for 10 characters,
    // groups start at 0 and 4, and at 8 the test 11 < 10 fails.
    for (std::int64_t g = 0; g + 3 < count; g += 4) {
        const unsigned v1 = kDecode[in[g]];
        const unsigned v2 = kDecode[in[g + 1]];
        const unsigned v3 = kDecode[in[g + 2]];
        const unsigned v4 = kDecode[in[g + 3]];
        out[written++] = static_cast<unsigned char>((v1 << 2) | (v2 >> 4));
        // An "=" in the third place ends the group after one byte, and one in the fourth place
        // ends it after two.
        if (v3 == kPad)
            continue;
        out[written++] = static_cast<unsigned char>((v2 << 4) | (v3 >> 2));
        if (v4 == kPad)
            continue;
        out[written++] = static_cast<unsigned char>((v3 << 6) | v4);
    }
    return written;
}

QByteArray Base64Decode(const QByteArray &source)
{
    try {
        // Three bytes per whole group is the most that can be written. For example, 8 characters
        // ending in "=" allocate 6 bytes and shrink to 5.
        QByteArray result((source.size() / 4) * 3, Qt::Uninitialized);
        result.resize(Base64DecodeBuf(source.constData(), result.data(), source.size()));
        return result;
    } catch (...) {
        return QByteArray();
    }
}

QByteArray Encrypt(const QByteArray &value)
{
    if (value.isEmpty())
        return QByteArray();
    try {
        QByteArray scrambled(value.size(), Qt::Uninitialized);
        // The key restarts from the key word on every call, so equal values always scramble to
        // equal text.
        std::uint16_t key = kKeyWord;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // The XOR uses only the key's high byte.
            const auto out = static_cast<unsigned char>(static_cast<unsigned char>(value[i]) ^ (key >> 8));
            scrambled[i] = static_cast<char>(out);
            // Advances from the scrambled output byte, the same byte Decrypt reads, so the two key
            // sequences match.
            key = NextKey(out, key);
        }
        // Base64 turns the scrambled bytes into text that can be stored as an option value.
        return Base64Encode(scrambled);
    } catch (const std::exception &e) {
        WriteLog(ltError, QStringLiteral("Encrypt"), QString::fromLocal8Bit(e.what()));
        return value;
    }
}

QByteArray Decrypt(const QByteArray &stored)
{
    if (stored.isEmpty())
        return QByteArray();
    try {
        const QByteArray decoded = Base64Decode(stored);
        // A stored value shorter than four characters decodes to nothing and is returned as it
        // stands.
        if (decoded.isEmpty())
            return stored;
        QByteArray value(decoded.size(), Qt::Uninitialized);
        std::uint16_t key = kKeyWord;
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            const auto in = static_cast<unsigned char>(decoded[i]);
            // XOR with the same key byte restores the original byte.
            value[i] = static_cast<char>(in ^ (key >> 8));
            key = NextKey(in, key);
        }
        return value;
    } catch (const std::exception &e) {
        WriteLog(ltError, QStringLiteral("Decrypt"), QString::fromLocal8Bit(e.what()));
        return stored;
    }
}
