/*
 * Builds one icon for each built-in image name, indexed by the name's position, and answers
 * lookups by index and reverse lookups by icon. ReadAhead can read the icons beforehand; the next
 * list constructed takes those and any later list reads its own.
 */
#include "ImageListUnit.h"

#include "CommonUnit.h"

#include <QImage>
#include <QPixmap>

#include <array>
#include <optional>
#include <utility>

namespace {

// The order is the list's indexes, which buttons and option rows use.
constexpr std::array kImageNames = {
    "Close_18",      "PlayToForward_18", "Pause_18",  "Stop_18",         "SpeakerDown_18",
    "SpeakerUp_18",  "VolumeOff_18",     "More_18",   "ArrowForward_18", "clean_18",
    "SpeakerOff_18", "ArrowGray_18",     "Expand_18", "Check_18",        "Check_Blue_18",
    "Check_Gray_18", "Cancel_Black_18",  "Cancel_18", "Cancel_Gray_18",
};

// Each icon takes its plain and its "@2x" file. A file that reads as null is skipped, so an icon
// may end up empty, yet it still keeps its index.
std::vector<QIcon> ReadIcons()
{
    std::vector<QIcon> icons;
    icons.reserve(kImageNames.size());
    for (const char *name : kImageNames) {
        const QString path = QStringLiteral(":/icons/") + QString::fromLatin1(name);
        QIcon icon;
        for (const QString &file :
             {path + QStringLiteral(".png"), path + QStringLiteral("@2x.png")}) {
            const QImage image = ReadBuiltInImage(file);
            if (!image.isNull())
                icon.addPixmap(QPixmap::fromImage(image));
        }
        icons.push_back(icon);
    }
    return icons;
}

// Icons and pixmaps belong to the GUI thread: both the reading ahead and the lists are made on
// it.
std::optional<std::vector<QIcon>> gReadAhead;

} // namespace

TImageList::TImageList(QObject *parent) : QObject(parent)
{
    // std::exchange leaves gReadAhead empty, so only one list takes the icons read ahead.
    if (auto readAhead = std::exchange(gReadAhead, std::nullopt))
        FImages = std::move(*readAhead);
    else
        FImages = ReadIcons();
}

void TImageList::ReadAhead()
{
    gReadAhead = ReadIcons();
}

QIcon TImageList::Image(int index) const
{
    // An index out of range gives a null icon, not a failure.
    if (index < 0 || index >= Count())
        return QIcon();
    return FImages[std::size_t(index)];
}

QString TImageList::Name(int index) const
{
    if (index < 0 || index >= Count())
        return QString();
    return QString::fromLatin1(kImageNames[std::size_t(index)]);
}

int TImageList::IndexOf(const QIcon &icon) const
{
    if (icon.isNull())
        return -1;
    // Matching is by cache key, so only copies of this list's own icons are found. An icon built
    // separately from the same files gives -1.
    for (std::size_t i = 0; i < FImages.size(); ++i) {
        if (FImages[i].cacheKey() == icon.cacheKey())
            return int(i);
    }
    return -1;
}
