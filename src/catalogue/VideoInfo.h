#pragma once

// A video's title and thumbnail from the video site, and the thumbnail cache "Images".

#include "SharedTypes.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// Asks the site's oEmbed endpoint for the record's id. Sets Title and draws Thumbnail as far
// as the answer allows (a new 120 × 67 image, or over the record's own at its size) and
// writes the cache file. True when the answer was a JSON object and nothing failed after; a
// cache file that cannot be written is logged and leaves the result true.
bool GetVideoInfo(PVideoRec Video);
// The same with the two requests (the oEmbed answer, then the thumbnail) made by Fetch, which
// answers as GetStreamFrom does: the answers' handling without the network.
using TFetchStream = std::function<std::optional<QByteArray>(const QString &URL)>;
bool GetVideoInfo(PVideoRec Video, const TFetchStream &Fetch);

// Draws a search result's downloaded thumbnail into a new 80 × 45 image of the record.
// Reports nothing: nothing, or an answer that is no image, leaves the record without one.
void SetSearchThumbnail(PVideoRec Video, const std::optional<QByteArray> &Answer);

// The cached thumbnail of an id; a null image when the id is empty, unsafe or has no file.
// Throws std::runtime_error when a file exists but cannot be decoded.
QImage LoadThumbnailFile(const QString &VideoID);

// The full-width 16:9 band of an image, centred vertically; both sums rounded half to even.
QRect ThumbnailBand(const QSize &source);
// Fills the target opaque black and draws the source's band over the whole of it, smoothly
// scaled; what of the band lies outside the source stays black.
void DrawThumbnail(QImage &target, const QImage &source);

// The cache file of an id: ImagesDir/<id>.jpg. Empty when the id holds anything but ASCII
// letters, digits, "-" and "_" (so no id can reach outside the folder) or no folder is set.
QString ThumbnailFilePath(const QString &VideoID);
// The oEmbed request for an id.
QString VideoInfoURL(const QString &VideoID);
