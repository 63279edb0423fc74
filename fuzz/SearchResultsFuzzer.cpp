// The keyword search's cut and parse of a results page: the cut matches brackets as a plain
// walk over the page does, and the parse gives at most the limit of records, each as the page
// entry allows.

#include "CommonUnit.h"
#include "FuzzSupport.h"
#include "VideoSearch.h"

namespace {

const QString kToken = QStringLiteral("\"itemSectionRenderer\"");

// The bracket matcher in its plainest form, one character at a time: after the token's quote,
// quotes open and close strings (a backslash escapes the character after it), and outside them
// square brackets count. The page's last character is never looked at.
QString PlainCut(const QString &Page)
{
    const qsizetype at = Page.indexOf(kToken);
    if (at < 0)
        return QString();
    const QString text = QStringLiteral("[{") + Page.mid(at);
    qsizetype position = 1; // '{', the first one looked at
    int depth = 1;
    bool inString = false;
    for (; position < text.size() - 1 && depth > 0; ++position) {
        const QChar c = text[position];
        if (inString) {
            if (c == QLatin1Char('\\'))
                ++position;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(']')) {
            --depth;
        }
    }
    return text.left(std::min(position, text.size() - 1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    StartFuzzing({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString page = FromUtf8AsIs(InputBytes(Data, Size));
    const QByteArray cut = CutSearchResults(page);
    const QByteArray plain = PlainCut(page).toUtf8();
    FUZZ_EXPECT(cut == plain, Escaped(cut) + QStringLiteral("\nnot\n") + Escaped(plain));

    constexpr int limit = 32;
    std::vector<TFoundVideo> found;
    ParseSearchResults(cut, limit, found);
    FUZZ_EXPECT(found.size() <= size_t(limit), QString::number(found.size()));
    for (const TFoundVideo &entry : found) {
        const TVideoRec &video = *entry.Video;
        FUZZ_EXPECT(!video.Title.contains(QStringLiteral(" | ")), Escaped(video.Title));
        FUZZ_EXPECT(!entry.ThumbnailURL.contains(QLatin1Char('?')), Escaped(entry.ThumbnailURL));
        FUZZ_EXPECT(video.Live == video.Length.isEmpty(), Escaped(video.Length));
        FUZZ_EXPECT(video.Thumbnail.isNull() && !video.DateTime.isValid(), Escaped(video.ID));
    }
    // What was found before stays, and the limit counts it.
    std::vector<TFoundVideo> more;
    more.resize(limit / 2);
    const size_t before = more.size();
    ParseSearchResults(cut, limit, more);
    FUZZ_EXPECT(more.size() == std::min(before + found.size(), size_t(limit)),
                QStringLiteral("%1 after %2").arg(more.size()).arg(found.size()));
    return 0;
}
