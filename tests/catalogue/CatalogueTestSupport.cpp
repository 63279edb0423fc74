/*
 * Provides loopback TCP hosts for network tests, the CatalogueTest fixture's set-up and tear-down,
 * and helpers that compress bodies and encode or inspect images. TSilentHost runs an acceptor
 * thread that records each accepted socket with its client port under FLock and signals
 * FConnected. WaitForConnection and Connections wait on that condition variable, with a 30-second
 * limit. TUnreachableHost fills its own listen queue with one connection so that later connects
 * are left waiting. Gzip and deflate bodies come from one zlib routine and differ only in the
 * window bits passed to it.
 */
#include "CatalogueTestSupport.h"

#include "AppHooks.h"
#include "Globals.h"
#include "HttpAccess.h"
#include "MainThread.h"
#include "OptionsUnit.h"
#include "VideoSearch.h"
#include "VideoSite.h"

#include <QBuffer>

#include <brotli/encode.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on 127.0.0.1 at a port the system picks.
int ListenOnLoopback(int backlog, int &port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof(address);
    // Any failing step throws. getsockname reads back the port that bind chose, since port 0 was
    // asked for.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("Cannot open a listening socket");
    port = ntohs(address.sin_port);
    return listener;
}

} // namespace

// The acceptor runs until accept fails, which the destructor causes by shutting the socket down.
// Each accepted socket stays open and unanswered until Connections closes it or the host is
// destroyed.
TSilentHost::TSilentHost()
{
    FSocket = ListenOnLoopback(8, FPort);
    FAcceptor = std::thread([this] {
        for (;;) {
            sockaddr_in client{};
            socklen_t size = sizeof(client);
            const int connection =
                ::accept4(FSocket, reinterpret_cast<sockaddr *>(&client), &size, SOCK_CLOEXEC);
            if (connection < 0)
                return; // shut down
            std::lock_guard guard(FLock);
            // The client's port identifies the connection, so Connections can find its own probe
            // among the entries.
            FConnections.push_back({connection, ntohs(client.sin_port)});
            FConnected.notify_all();
        }
    });
}

// Order matters: the thread must stop before the listening socket is closed, and before
// FConnections is walked without the lock.
TSilentHost::~TSilentHost()
{
    ::shutdown(FSocket, SHUT_RDWR); // wakes the blocked accept
    FAcceptor.join();
    ::close(FSocket);
    for (const TConnection &connection : FConnections)
        ::close(connection.Socket);
}

QString TSilentHost::Origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

// Counts only the connections the acceptor has taken. Returns false if fewer than Count are
// present after 30 seconds.
bool TSilentHost::WaitForConnection(int Count)
{
    std::unique_lock guard(FLock);
    return FConnected.wait_for(guard, std::chrono::seconds(30),
                               [&] { return int(FConnections.size()) >= Count; });
}

// Makes a probe connection, waits until the acceptor lists it, then closes and removes it.
// Example: with two earlier connections, the list holds three once the probe is found, and 2 is
// returned.
int TSilentHost::Connections()
{
    // The listener hands connections out in the order they were made: once the acceptor has
    // taken one made now, it has taken every one made before.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(FPort);
    socklen_t size = sizeof(address);
    if (probe < 0 || ::connect(probe, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        if (probe >= 0)
            ::close(probe);
        throw std::runtime_error("Cannot connect to the silent host");
    }
    // The probe's local port is the client port the acceptor records for it.
    const int port = ntohs(address.sin_port);
    std::unique_lock guard(FLock);
    const auto taken = [&] {
        return std::find_if(FConnections.begin(), FConnections.end(),
                            [&](const TConnection &connection) { return connection.Port == port; });
    };
    // The wait's result is ignored: on a timeout the probe is simply not found below, and that
    // throws.
    FConnected.wait_for(guard, std::chrono::seconds(30),
                        [&] { return taken() != FConnections.end(); });
    ::close(probe);
    const auto found = taken();
    if (found == FConnections.end())
        throw std::runtime_error("The silent host took no connection");
    ::close(found->Socket);
    // Both ends of the probe are now closed, so the count covers only connections made before the
    // call.
    FConnections.erase(found);
    return int(FConnections.size());
}

TUnreachableHost::TUnreachableHost()
{
    // A backlog of 0 queues one connection, which the filler takes; nothing accepts it.
    FSocket = ListenOnLoopback(0, FPort);
    // FFiller stays connected until the destructor, so the one queue slot remains taken for the
    // host's whole life.
    FFiller = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(FPort);
    if (FFiller < 0 || ::connect(FFiller, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        throw std::runtime_error("Cannot fill the connection queue");
}

TUnreachableHost::~TUnreachableHost()
{
    ::close(FFiller);
    ::close(FSocket);
}

QString TUnreachableHost::Origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

// The base fixture runs first. The test stops if HTTP access cannot be initialised. Each test gets
// a new option store, which TearDown deletes.
void CatalogueTest::SetUp()
{
    TempAppDirTest::SetUp();
    ASSERT_TRUE(InitHTTPAccess());
    ResetSynchronizeCalls();
    Options = new TOptions(nullptr, nullptr, nullptr, nullptr, nullptr);
}

void CatalogueTest::StartServer()
{
    FServer.Start();
    SetVideoSiteOrigin(FServer.Origin());
}

void CatalogueTest::TearDown()
{
    // A search still running must not outlive the option store.
    TVideoSearch::CancelAll();
    // Searches are cancelled and released before WaitForAll, and only then is the option store
    // deleted.
    ReleaseSynchronizeCalls();
    TVideoSearch::WaitForAll();
    ResetSynchronizeCalls();
    CloseKeptConnections();
    SetTrustedCertificates(QByteArray());
    AppHooks.SearchResult = nullptr;
    delete Options;
    Options = nullptr;
    // Puts back the origin that StartServer replaced, so later tests see the default site.
    SetVideoSiteOrigin(QStringLiteral("https://www.youtube.com"));
    TempAppDirTest::TearDown();
}

// Counts occurrences of "-where:" in Error.log, not lines, so a where-text that appears twice on
// one line counts twice.
int CatalogueTest::ErrorLines(const QString &where) const
{
    return int(QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log")))
                   .count(QLatin1Char('-') + where + QLatin1Char(':')));
}

int CatalogueTest::ErrorLineCount() const
{
    // Counts newline bytes, so a last line without one is not counted.
    return int(ReadSupportFile(QStringLiteral("Error.log")).count('\n'));
}

namespace {

// Compresses in a single deflate call with Z_FINISH, into a buffer sized by deflateBound. Any
// result other than Z_STREAM_END throws.
std::string ZlibBytes(const std::string &body, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, uLong(body.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
    stream.avail_in = uInt(body.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // total_out is the compressed length; the rest of the bound-sized buffer is cut off.
    out.resize(stream.total_out);
    // The stream is ended before the result check, so it is freed on both paths.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

} // namespace

std::string GzipBytes(const std::string &body)
{
    // Adding 16 to the window bits makes zlib write a gzip header and trailer.
    return ZlibBytes(body, 15 + 16);
}

std::string DeflateBytes(const std::string &body)
{
    // Window bits of 15 without the offset give the zlib-wrapped stream.
    return ZlibBytes(body, 15);
}

std::string BrotliBytes(const std::string &body)
{
    // size goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t size = BrotliEncoderMaxCompressedSize(body.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                               reinterpret_cast<const uint8_t *>(body.data()), &size,
                               reinterpret_cast<uint8_t *>(out.data())))
        throw std::runtime_error("BrotliEncoderCompress");
    out.resize(size);
    return out;
}

std::string ImageBytes(const QImage &image, const char *format)
{
    // Encodes into memory; the returned string holds whatever the image writer produced for the
    // format.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// Both bounds are inclusive, as QRect's right and bottom are. Stops at the first pixel that fails.
// An empty area, whose bottom lies above its top, passes.
bool EveryPixel(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!test(image.pixel(x, y)))
                return false;
        }
    }
    return true;
}
