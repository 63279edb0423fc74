// Base64 and the option-value scrambler: sizes of the buffer routines, the round trips, and the
// lenient decoder's count of bytes per group.

#include "CommonUnit.h"
#include "FuzzSupport.h"

#include <memory>

namespace {

// Bytes the lenient decoder gives for whole groups: one when the third character is "=",
// two when only the fourth is, three otherwise; a tail of one to three characters gives none.
std::int64_t DecodedSize(const QByteArray &Text)
{
    std::int64_t size = 0;
    for (qsizetype g = 0; g + 3 < Text.size(); g += 4)
        size += Text[g + 2] == '=' ? 1 : (Text[g + 3] == '=' ? 2 : 3);
    return size;
}

bool IsCanonicalBase64(const QByteArray &Text, qsizetype ByteCount)
{
    static const QByteArray alphabet =
        QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    const qsizetype padding = (3 - ByteCount % 3) % 3;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const bool inPadding = i >= Text.size() - padding;
        if (inPadding ? Text[i] != '=' : !alphabet.contains(Text[i]))
            return false;
    }
    return true;
}

void CheckEncoding(const QByteArray &Bytes)
{
    // Exactly the room the caller is told to give, on the heap, where an overrun is seen.
    const std::int64_t room = 4 * ((Bytes.size() + 2) / 3);
    const auto buffer = std::make_unique<char[]>(size_t(room));
    const std::int64_t written = Base64EncodeBuf(Bytes.constData(), buffer.get(), Bytes.size());
    FUZZ_EXPECT(written == room, QStringLiteral("%1 for %2 bytes").arg(written).arg(Bytes.size()));
    const QByteArray encoded = Base64Encode(Bytes);
    FUZZ_EXPECT(encoded == QByteArray(buffer.get(), qsizetype(written)), Escaped(encoded));
    FUZZ_EXPECT(IsCanonicalBase64(encoded, Bytes.size()), Escaped(encoded));
    FUZZ_EXPECT(Base64Decode(encoded) == Bytes, Escaped(encoded));
}

void CheckDecoding(const QByteArray &Text)
{
    const std::int64_t room = (Text.size() / 4) * 3;
    const auto buffer = std::make_unique<char[]>(size_t(room));
    const std::int64_t written = Base64DecodeBuf(Text.constData(), buffer.get(), Text.size());
    FUZZ_EXPECT(written == DecodedSize(Text),
                QStringLiteral("%1 bytes from %2").arg(written).arg(Escaped(Text)));
    FUZZ_EXPECT(Base64Decode(Text) == QByteArray(buffer.get(), qsizetype(written)), Escaped(Text));
}

void CheckScrambler(const QByteArray &Value)
{
    const QByteArray stored = Encrypt(Value);
    FUZZ_EXPECT(stored.isEmpty() == Value.isEmpty(), Escaped(Value));
    FUZZ_EXPECT(stored.size() == 4 * ((Value.size() + 2) / 3), Escaped(stored));
    FUZZ_EXPECT(Decrypt(stored) == Value, Escaped(Value));
    FUZZ_EXPECT(Encrypt(Value) == stored, Escaped(Value));
    // The scrambled bytes of a start of the value are the start of the value's.
    const QByteArray head = Value.left(Value.size() / 2);
    FUZZ_EXPECT(Base64Decode(stored).startsWith(Base64Decode(Encrypt(head))), Escaped(Value));

    // Read as a stored text: what decodes to nothing comes back as it is; anything else is
    // unscrambled byte for byte, and scrambling it again gives its bytes back.
    const QByteArray decoded = Base64Decode(Value);
    const QByteArray read = Decrypt(Value);
    if (decoded.isEmpty()) {
        FUZZ_EXPECT(read == Value, Escaped(Value));
    } else {
        FUZZ_EXPECT(read.size() == decoded.size(), Escaped(Value));
        FUZZ_EXPECT(Base64Decode(Encrypt(read)) == decoded, Escaped(Value));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QByteArray input = InputBytes(Data, Size);
    CheckEncoding(input);
    CheckDecoding(input);
    CheckScrambler(input);
    return 0;
}
