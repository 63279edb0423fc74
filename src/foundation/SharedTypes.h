#pragma once

// Records and enumerations shared by several subsystems.

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

// A 32-bit ARGB colour, as stored in the options file ("$AARRGGBB").
using TAlphaColor = std::uint32_t;

enum class TLogType : std::uint8_t { ltError, ltInfo, ltNetError };
using enum TLogType;

// Kinds of option; the names are also the type field of an option definition line.
enum class TItemType : std::uint8_t {
    itString,
    itPassword,
    itFolder,
    itFile,
    itInteger,
    itSingle,
    itBoolean,
    itStrList,
    itColor,
    itHeader,
};
using enum TItemType;

// The web player's states -1..5 map to the ordinals 0..6; psReady and psNone are ours.
enum class TPlayerState : std::uint8_t {
    psUnstarted,
    psEnded,
    psPlaying,
    psPaused,
    psBuffering,
    ps_4,
    psCued,
    psReady,
    psNone,
};
using enum TPlayerState;

// One video. Allocated singly and owned by whoever holds it (a list item or a loading player).
struct TVideoRec
{
    QDateTime DateTime;        // last loaded; the history's sort key
    QString ID;                // the 11-character video id
    QString Title;
    QImage Thumbnail;          // QImage, not QPixmap: the search thread makes thumbnails
    bool Live = false;
    QString Length;            // texts as the search page gives them
    QString ViewCount;
    QString PublishedTime;
    QDateTime HistoryDateTime; // when the record was first made
};
using PVideoRec = TVideoRec *;
using TVideoRecPtr = std::unique_ptr<TVideoRec>;
