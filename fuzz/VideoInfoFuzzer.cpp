// GetVideoInfo's handling of what the video site answers, without the network. The input is the
// oEmbed answer, then, after its first NUL byte, the thumbnail's bytes (no NUL: the thumbnail
// request gets no answer). What is asked, what the result says, the thumbnail's size and the
// cache file must agree with the answer.

#include "FuzzSupport.h"
#include "HttpAccess.h"
#include "VideoInfo.h"

#include <QFile>
#include <QJsonDocument>

namespace {

const QString kID = QStringLiteral("Fuzz_Video1");
constexpr QSize kOwnThumbnail(96, 54);

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    StartFuzzing({.App = TFuzzApp::Gui, .SupportFolder = true});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QByteArray input = InputBytes(Data, Size);
    const qsizetype split = input.indexOf('\0');
    const QByteArray answer = split < 0 ? input : input.left(split);
    const std::optional<QByteArray> image =
        split < 0 ? std::nullopt : std::optional<QByteArray>(input.mid(split + 1));
    const QString cacheFile = ThumbnailFilePath(kID);
    const QString errorLog = ErrorLogFile();
    QFile::remove(cacheFile);
    QFile::remove(errorLog);

    // Half the records come with a thumbnail of their own, which is drawn over at its size.
    TVideoRec video;
    video.ID = kID;
    video.Title = QStringLiteral("before");
    if (Size % 2 == 1) {
        video.Thumbnail = QImage(kOwnThumbnail, QImage::Format_RGB32);
        video.Thumbnail.fill(Qt::gray);
    }
    const QImage before = video.Thumbnail;

    QStringList asked;
    const bool result = GetVideoInfo(&video, [&](const QString &URL) -> std::optional<QByteArray> {
        asked << URL;
        return asked.size() == 1 ? std::optional<QByteArray>(answer) : image;
    });

    FUZZ_EXPECT(!asked.isEmpty() && asked.size() <= 2 && asked.first() == VideoInfoURL(kID),
                asked.join(QLatin1Char(' ')));
    const bool isObject = QJsonDocument::fromJson(TextFromBody(answer).toUtf8()).isObject();
    if (answer.size() <= 128) {
        FUZZ_EXPECT(!result && asked.size() == 1 && video.Title == QLatin1String("before") &&
                        video.Thumbnail == before,
                    Escaped(answer));
    }
    if (result) {
        FUZZ_EXPECT(isObject, Escaped(answer));
        FUZZ_EXPECT(!QFile::exists(errorLog), Escaped(ReadWholeFile(errorLog)));
    }
    // Without image bytes nothing can fail after the answer was read.
    if (answer.size() > 128 && isObject && (!image || image->isEmpty()))
        FUZZ_EXPECT(result, Escaped(answer));

    // Drawing into the record's own thumbnail detaches it from the copy kept here.
    const bool drawn = video.Thumbnail.cacheKey() != before.cacheKey();
    if (!video.Thumbnail.isNull()) {
        const QSize size = before.isNull() ? QSize(120, 67) : kOwnThumbnail;
        FUZZ_EXPECT(
            video.Thumbnail.size() == size,
            QStringLiteral("%1 x %2").arg(video.Thumbnail.width()).arg(video.Thumbnail.height()));
    }
    // A thumbnail drawn is cached, and the cache reads back at its size.
    FUZZ_EXPECT(QFile::exists(cacheFile) == (drawn && result), Escaped(answer));
    if (QFile::exists(cacheFile))
        FUZZ_EXPECT(LoadThumbnailFile(kID).size() == video.Thumbnail.size(), Escaped(answer));
    return 0;
}
