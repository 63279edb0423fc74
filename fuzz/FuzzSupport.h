#pragma once

// What the fuzz targets share: the process set-up that Qt reads once (platform, locale, time
// zone, a fresh per-user folder), the check of a promise, and small file helpers.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

enum class TFuzzApp : std::uint8_t
{
    None,
    Gui,
    Widgets
};

struct TFuzzSetup
{
    const char *Locale = "C.UTF-8";
    const char *TimeZone = "UTC";
    TFuzzApp App = TFuzzApp::None;
    // A fresh XDG_DATA_HOME, removed at exit, and InitAppPaths run on it.
    bool SupportFolder = false;
};

// Call once, from LLVMFuzzerInitialize, before anything reads the locale or the time zone.
void StartFuzzing(const TFuzzSetup &Setup);

// A promise that the code under test broke: prints which, with the details, and aborts, so that
// libFuzzer keeps the input as a finding.
[[noreturn]] void Broken(const char *Promise, const QString &Details);

#define FUZZ_EXPECT(condition, details)                                                            \
    do {                                                                                           \
        if (!(condition))                                                                          \
            Broken(#condition, details);                                                           \
    } while (false)

// A text with every character outside printable ASCII written as \uXXXX, for the messages.
QString Escaped(const QString &Text);
QString Escaped(const QByteArray &Bytes);

// UTF-16 as it stands: a byte-order mark at the start stays a character (QString::fromUtf16
// drops it; FromUtf8AsIs is the same for UTF-8).
QString Utf16Text(const QByteArray &Bytes);

QByteArray InputBytes(const std::uint8_t *Data, std::size_t Size);
QByteArray ReadWholeFile(const QString &Path);
void WriteWholeFile(const QString &Path, const QByteArray &Bytes);
// The per-user folder's file of that name.
QString SupportFile(const QString &Name);
// The per-user folder's error log, which LogError writes.
QString ErrorLogFile();
