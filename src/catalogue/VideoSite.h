#pragma once

// The video site that video information, search pages and thumbnails come from. Its origin
// is fixed in the program; only tests point it at a local server.

#include <QString>

// "https://www.youtube.com" unless a test has set another; without a final "/".
QString VideoSiteOrigin();
// For tests only. Call it before any request or search starts.
void SetVideoSiteOrigin(const QString &origin);
