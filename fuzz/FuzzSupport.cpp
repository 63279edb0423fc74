/*
 * Sets up the process for the fuzz targets: platform, locale and time zone, an optional temporary
 * XDG_DATA_HOME removed at exit, and the chosen application object. It also gives the shared
 * aborting check, escaping for messages, and file helpers that abort instead of returning errors.
 * StartFuzzing must run first, since SupportFile and ErrorLogFile build on AppSupportDir, which
 * InitAppPaths sets there.
 */
#include "FuzzSupport.h"

#include "CommonUnit.h"
#include "Globals.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace {

// Path of the temporary data folder; RemoveDataHome is registered only once it holds a made
// folder.
std::string gDataHome;

void RemoveDataHome()
{
    // The error_code overload does not throw, so cleanup at exit cannot fail loudly.
    std::error_code ignored;
    std::filesystem::remove_all(gDataHome, ignored);
}

} // namespace

void StartFuzzing(const TFuzzSetup &Setup)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", Setup.Locale);
    qputenv("TZ", Setup.TimeZone);
    // The C library reads TZ only on tzset, so the new zone takes effect for later time
    // conversions.
    tzset();
    if (Setup.SupportFolder) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tetravue-fuzz-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the folder made.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        gDataHome = pattern;
        std::atexit(RemoveDataHome);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(gDataHome));
    }
    // Never destroyed: libFuzzer leaves through exit(), while Qt's own statics are going.
    static int argc = 1;
    // The application keeps argc and argv, so they must outlive it.
    static char name[] = "fuzzer";
    static char *argv[] = {name, nullptr};
    switch (Setup.App) {
    case TFuzzApp::None:
        break;
    case TFuzzApp::Gui:
        new QGuiApplication(argc, argv);
        break;
    case TFuzzApp::Widgets:
        new QApplication(argc, argv);
        break;
    }
    if (Setup.SupportFolder) {
        // Runs after XDG_DATA_HOME and the application are set up.
        InitAppPaths();
        if (AppSupportDir.isEmpty())
            Broken("InitAppPaths made the support folder", QString::fromStdString(gDataHome));
    }
}

void Broken(const char *Promise, const QString &Details)
{
    std::fprintf(stderr, "\n== Broken promise: %s\n%s\n", Promise, Details.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

QString Escaped(const QString &Text)
{
    QString shown;
    for (const QChar c : Text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('\\'))
            shown += c;
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

QString Escaped(const QByteArray &Bytes)
{
    QString shown;
    for (const char c : Bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Byte 0x0A shows as \x0a.
        if (byte >= 0x20 && byte < 0x7F && c != '\\')
            shown += QLatin1Char(c);
        else
            shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    }
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

QString Utf16Text(const QByteArray &Bytes)
{
    // An odd last byte is dropped: 5 bytes give 2 code units.
    return QStringView(reinterpret_cast<const char16_t *>(Bytes.constData()), Bytes.size() / 2)
        .toString();
}

QByteArray InputBytes(const std::uint8_t *Data, std::size_t Size)
{
    return QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size));
}

QByteArray ReadWholeFile(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        Broken("the file can be read", Path + QStringLiteral(": ") + file.errorString());
    return file.readAll();
}

void WriteWholeFile(const QString &Path, const QByteArray &Bytes)
{
    QFile file(Path);
    // A short write counts as a failure as well.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Bytes) != Bytes.size())
        Broken("the file can be written", Path + QStringLiteral(": ") + file.errorString());
}

QString SupportFile(const QString &Name)
{
    return AppSupportDir + QLatin1Char('/') + Name;
}

QString ErrorLogFile()
{
    return SupportFile(LogFileName(ltError));
}
