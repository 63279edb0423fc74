#include "VideoInfo.h"

#include "CommonUnit.h"
#include "Globals.h"
#include "HttpAccess.h"
#include "JsonPath.h"
#include "VideoSite.h"

#include <QBuffer>
#include <QFileInfo>
#include <QJsonObject>
#include <QPainter>
#include <QUrl>

#include <stdexcept>

namespace {

constexpr QSize VideoInfoThumbnailSize(120, 67);
constexpr QSize SearchThumbnailSize(80, 45);
// Shorter answers cannot hold a title and a thumbnail address.
constexpr qsizetype MinVideoInfoSize = 129;
constexpr int JpegQuality = 90;

// numerator / denominator (> 0) rounded to the nearest whole number, a half to the even one.
int RoundHalfEven(qint64 numerator, qint64 denominator)
{
    qint64 quotient = numerator / denominator;
    qint64 remainder = numerator % denominator;
    if (remainder < 0) {
        remainder += denominator;
        --quotient;
    }
    if (2 * remainder > denominator || (2 * remainder == denominator && (quotient & 1) != 0))
        ++quotient;
    return int(quotient);
}

bool IsSafeFileID(const QString &id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!allowed)
            return false;
    }
    return true;
}

// An empty answer is an empty image; bytes that are no image are a failure.
QImage DecodeImage(const QByteArray &bytes)
{
    QImage image;
    if (!bytes.isEmpty() && !image.loadFromData(bytes))
        throw std::runtime_error("The thumbnail image cannot be decoded");
    return image;
}

void SaveThumbnailFile(const QString &path, const QImage &thumbnail)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !thumbnail.save(&buffer, "JPG", JpegQuality))
        throw std::runtime_error(QStringLiteral("Cannot encode %1").arg(path).toStdString());
    const QString failure = SaveWholeFile(path, bytes);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}

} // namespace

QRect ThumbnailBand(const QSize &source)
{
    const int band = RoundHalfEven(qint64(source.width()) * 9, 16);
    const int top = RoundHalfEven(qint64(source.height()) - band, 2);
    return QRect(0, top, source.width(), band);
}

void DrawThumbnail(QImage &target, const QImage &source)
{
    target.fill(QColor(0, 0, 0));
    if (source.isNull())
        return;
    // Only the part of the band inside the source is scaled, and drawn where it lies in the
    // band: the band of a wide strip can be thousands of times the image (a gigabyte from a
    // small file), and what of it lies outside the source stays black anyway.
    const QRect band = ThumbnailBand(source.size());
    const QRect inside = band.intersected(source.rect());
    if (inside.isEmpty())
        return;
    const double scale = double(target.height()) / band.height();
    const int top = qRound((inside.top() - band.top()) * scale);
    const int bottom = qRound((inside.bottom() + 1 - band.top()) * scale);
    if (bottom <= top)
        return;
    // scaled() averages the pixels it shrinks.
    const QImage part =
        source.copy(inside)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .scaled(target.width(), bottom - top, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&target);
    painter.drawImage(0, top, part);
}

QString ThumbnailFilePath(const QString &VideoID)
{
    if (ImagesDir.isEmpty() || !IsSafeFileID(VideoID))
        return QString();
    return ImagesDir + QLatin1Char('/') + VideoID + QStringLiteral(".jpg");
}

QString VideoInfoURL(const QString &VideoID)
{
    // The watch page's address is one query value and is encoded as one, id included, so
    // that no character of an id can add or change a parameter of either address.
    const QString origin = VideoSiteOrigin();
    const QString watchPage = origin + QStringLiteral("/watch?v=") + VideoID;
    return origin + QStringLiteral("/oembed?url=") + QString::fromLatin1(QUrl::toPercentEncoding(watchPage)) +
           QStringLiteral("&format=json");
}

bool GetVideoInfo(PVideoRec Video)
{
    return GetVideoInfo(Video, [](const QString &URL) { return GetStreamFrom(URL); });
}

bool GetVideoInfo(PVideoRec Video, const TFetchStream &Fetch)
{
    if (Video == nullptr || Video->ID.isEmpty())
        return false;
    try {
        const std::optional<QByteArray> answer = Fetch(VideoInfoURL(Video->ID));
        if (!answer || answer->size() < MinVideoInfoSize)
            return false;
        const QString text = TextFromBody(*answer);
        if (text.isEmpty())
            return false;
        const std::optional<QJsonValue> json = ParseJSONValue(text);
        if (!json)
            return false;
        if (!json->isObject())
            throw std::runtime_error("The video information is not a JSON object");

        const QJsonObject info = json->toObject();
        if (info.contains(QStringLiteral("title")))
            Video->Title = JsonText(info.value(QStringLiteral("title")));
        const QString thumbnailURL = JsonText(info.value(QStringLiteral("thumbnail_url")));
        if (thumbnailURL.isEmpty())
            return true;
        const std::optional<QByteArray> imageBytes = Fetch(thumbnailURL);
        if (!imageBytes)
            return true;
        const QImage source = DecodeImage(*imageBytes);
        if (source.width() <= 0)
            return true;

        if (Video->Thumbnail.isNull())
            Video->Thumbnail = QImage(VideoInfoThumbnailSize, QImage::Format_RGB32);
        DrawThumbnail(Video->Thumbnail, source);
        // An id that is no safe file name gets its thumbnail but no cache file.
        const QString path = ThumbnailFilePath(Video->ID);
        if (!path.isEmpty()) {
            // The cache only serves the history: a video plays without it.
            try {
                SaveThumbnailFile(path, Video->Thumbnail);
            } catch (const std::exception &e) {
                LogError(QStringLiteral("CommonUnit.GetVideoInfo"), QString::fromUtf8(e.what()));
            }
        }
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("CommonUnit.GetVideoInfo"), QString::fromUtf8(e.what()));
        return false;
    }
}

void SetSearchThumbnail(PVideoRec Video, const std::optional<QByteArray> &Answer)
{
    if (!Answer || Video == nullptr)
        return;
    try {
        const QImage source = DecodeImage(*Answer);
        Video->Thumbnail = QImage(SearchThumbnailSize, QImage::Format_RGB32);
        DrawThumbnail(Video->Thumbnail, source);
    } catch (...) {
    }
}

QImage LoadThumbnailFile(const QString &VideoID)
{
    const QString path = ThumbnailFilePath(VideoID);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QImage();
    QImage image;
    if (!image.load(path))
        throw std::runtime_error(QStringLiteral("Cannot decode %1").arg(path).toStdString());
    return image;
}
