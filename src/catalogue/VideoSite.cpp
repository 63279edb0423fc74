/*
 * Keeps the site origin in a mutex-guarded string; VideoSiteOrigin returns a copy taken under the
 * lock, and the setter drops one final slash.
 */
#include "VideoSite.h"

#include <mutex>

namespace {

std::mutex gOriginLock;

QString &Origin()
{
    static QString origin = QStringLiteral("https://www.youtube.com");
    return origin;
}

} // namespace

QString VideoSiteOrigin()
{
    std::lock_guard guard(gOriginLock);
    return Origin();
}

void SetVideoSiteOrigin(const QString &origin)
{
    std::lock_guard guard(gOriginLock);
    Origin() = origin.endsWith(QLatin1Char('/')) ? origin.chopped(1) : origin;
}
