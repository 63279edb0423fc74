#include "PageServer.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <httplib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Call's result, the call made again for as long as a signal interrupts it.
template <class TCall> auto RetryInterrupted(TCall call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// One connection of the page server. Every wait for the client ends early once the server's
// stop descriptor is signalled.
class TConnection final : public httplib::Stream
{
public:
    TConnection(int socket, int stop, int readTimeoutMs, int writeTimeoutMs)
        : FSocket(socket), FStop(stop), FReadTimeoutMs(readTimeoutMs),
          FWriteTimeoutMs(writeTimeoutMs)
    {}

    // True when the client has sent something within the time, false when it has not, has
    // closed the connection or the server stops.
    bool WaitForInput(int timeoutMs) const
    {
        if (FBegin < FEnd)
            return true;
        pollfd fds[] = {{FSocket, POLLIN, 0}, {FStop, POLLIN, 0}};
        const int ready = RetryInterrupted([&] { return ::poll(fds, 2, timeoutMs); });
        return ready > 0 && fds[1].revents == 0 && fds[0].revents != 0;
    }

    bool is_readable() const override { return WaitForInput(FReadTimeoutMs); }

    bool is_writable() const override
    {
        pollfd fd{FSocket, POLLOUT, 0};
        const int ready = RetryInterrupted([&] { return ::poll(&fd, 1, FWriteTimeoutMs); });
        return ready > 0 && (fd.revents & POLLOUT) != 0;
    }

    ssize_t read(char *ptr, size_t size) override
    {
        // The request parser reads a byte at a time: serve it from a buffer.
        if (FBegin == FEnd) {
            if (!is_readable())
                return -1;
            const ssize_t got =
                RetryInterrupted([&] { return ::recv(FSocket, FBuffer, sizeof(FBuffer), 0); });
            if (got <= 0)
                return got;
            FBegin = 0;
            FEnd = size_t(got);
        }
        const size_t count = std::min(size, FEnd - FBegin);
        std::memcpy(ptr, FBuffer + FBegin, count);
        FBegin += count;
        return ssize_t(count);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        return RetryInterrupted([&] { return ::send(FSocket, ptr, size, MSG_NOSIGNAL); });
    }

    // No handler reads the addresses of a request.
    void get_remote_ip_and_port(std::string &, int &) const override {}
    void get_local_ip_and_port(std::string &, int &) const override {}

    socket_t socket() const override { return FSocket; }

private:
    int FSocket;
    int FStop;
    int FReadTimeoutMs;
    int FWriteTimeoutMs;
    char FBuffer[4096];
    size_t FBegin = 0;
    size_t FEnd = 0;
};

int Milliseconds(time_t seconds, time_t microseconds)
{
    return int(seconds * 1000 + microseconds / 1000);
}

QByteArray MimeTypeOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("html"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("js"))
        return "text/javascript; charset=utf-8";
    if (suffix == QLatin1String("css"))
        return "text/css; charset=utf-8";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

// True when a script can stand inside a page's script element: nothing in it ends the element
// early or starts a comment that could swallow its end.
bool CanStandInPage(const QByteArray &script)
{
    const QLatin1StringView text(script);
    return !text.contains(QLatin1StringView("</script"), Qt::CaseInsensitive) &&
           !text.contains(QLatin1StringView("<!--"));
}

// The page with each element <script src="NAME"></script> that names one of the scripts (by
// path, each able to stand in a page) of its own folder holding that script instead, named
// NAME for the page's console. Every other element stays as it is. The page is read as bytes,
// not parsed: such an element inside an HTML comment is replaced too, which the program's own
// pages never need.
QByteArray WithOwnScriptsInside(const QByteArray &page, const QString &folder,
                                const QHash<QString, QByteArray> &scripts)
{
    static const QByteArray open = "<script src=\"";
    static const QByteArray close = "\"></script>";
    QByteArray result;
    qsizetype from = 0;
    for (qsizetype at = page.indexOf(open); at >= 0; at = page.indexOf(open, from)) {
        const qsizetype nameAt = at + open.size();
        const qsizetype nameEnd = page.indexOf('"', nameAt);
        if (nameEnd < 0)
            break;
        const QByteArray name = page.mid(nameAt, nameEnd - nameAt);
        const bool alone = QByteArrayView(page).sliced(nameEnd).startsWith(close);
        const auto script = alone && !name.contains('/')
                                ? scripts.constFind(folder + QString::fromUtf8(name))
                                : scripts.constEnd();
        result += page.mid(from, at - from);
        if (script != scripts.constEnd()) {
            result += "<script>\n" + *script + (script->endsWith('\n') ? "" : "\n") +
                      "//# sourceURL=" + name + "\n</script>";
            from = nameEnd + close.size();
        } else {
            result += page.mid(at, nameAt - at);
            from = nameAt;
        }
    }
    result += page.mid(from);
    return result;
}

} // namespace

// cpp-httplib keeps an idle connection open for its whole keep-alive time even once the server
// has been told to stop, and its stop waits for that: with web views, which keep their
// connections, a close took seconds. This server runs each connection itself and ends every
// wait for a request the moment it is told to stop.
class TPageServer::TServer : public httplib::Server
{
public:
    TServer() : FStop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TServer() override
    {
        if (FStop >= 0)
            ::close(FStop);
    }
    TServer(const TServer &) = delete;
    TServer &operator=(const TServer &) = delete;

    // Ends every wait for a request, of the connections open now and of those still to come.
    void StopConnections()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(FStop, &one, sizeof(one));
    }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        TConnection connection(sock, FStop, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                               Milliseconds(write_timeout_sec_, write_timeout_usec_));
        bool ok = true;
        for (size_t left = keep_alive_max_count_; ok && left > 0; --left) {
            if (!connection.WaitForInput(Milliseconds(keep_alive_timeout_sec_, 0)))
                break;
            bool closed = false;
            ok = process_request(connection, left == 1, closed, &SendUncompressed);
            if (closed)
                break;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    // Answers go out as they are: over the loopback interface compressing them saves nothing,
    // and cpp-httplib compresses every text answer with brotli at its slowest, highest
    // quality, which held up each page load by milliseconds.
    static void SendUncompressed(httplib::Request &request)
    {
        request.headers.erase("Accept-Encoding");
    }

    int FStop;
};

TPageServer::TPageServer(const QString &resourceRoot, std::chrono::seconds keepAlive)
    : FKeepAlive(keepAlive)
{
    // The set of files is fixed here: a request can only ever name one of them, so no path
    // from outside reaches a file system.
    QDirIterator it(resourceRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile resource(file);
        if (!resource.open(QIODevice::ReadOnly))
            continue;
        FFiles.insert(file.mid(resourceRoot.size()), TFile{resource.readAll(), MimeTypeOf(file)});
    }
    // A page's own scripts go out inside it: one request for the page instead of one more for
    // each script, which every player's start waits for. The scripts are still served alone.
    QHash<QString, QByteArray> scripts;
    for (auto it = FFiles.cbegin(); it != FFiles.cend(); ++it) {
        if (it.key().endsWith(QLatin1String(".js")) && CanStandInPage(it->Content))
            scripts.insert(it.key(), it->Content);
    }
    for (auto it = FFiles.begin(); it != FFiles.end(); ++it) {
        if (it.key().endsWith(QLatin1String(".html")))
            it->Content = WithOwnScriptsInside(
                it->Content, it.key().left(it.key().lastIndexOf(u'/') + 1), scripts);
    }
}

TPageServer::~TPageServer()
{
    Stop();
}

bool TPageServer::Start()
{
    if (FServer)
        return true;
    auto server = std::make_unique<TServer>();
    // Copies of the files for the server's threads; the table never changes after this.
    const QHash<QString, TFile> files = FFiles;
    server->Get(R"(/.*)", [files](const httplib::Request &request, httplib::Response &response) {
        const auto found = files.constFind(QString::fromStdString(request.path));
        if (found == files.constEnd()) {
            response.status = 404;
            return;
        }
        response.set_content(found->Content.constData(), size_t(found->Content.size()),
                             found->MimeType.constData());
        response.set_header("Cache-Control", "no-cache");
    });
    server->set_keep_alive_timeout(FKeepAlive.count());
    // A response leaves in more than one write; with Nagle's algorithm on, the next write waits
    // for the client's delayed acknowledgement, some 40 ms, on every reused connection. The
    // listening socket's setting passes on to every connection it accepts.
    server->set_tcp_nodelay(true);
    const int port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return false;
    FPort = port;
    FServer = std::move(server);
    FListenEnded = false;
    FThread = std::thread([this, server = FServer.get()] {
        server->listen_after_bind();
        FListenEnded = true;
    });
    return true;
}

void TPageServer::Stop()
{
    if (!FServer)
        return;
    // stop() reaches only a server that listens already: one stopped before its thread got
    // there would listen for ever and the join below would never return.
    while (FThread.joinable() && !FServer->is_running() && !FListenEnded)
        std::this_thread::yield();
    FServer->StopConnections();
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
    FServer.reset();
    FPort = 0;
}

bool TPageServer::IsRunning() const
{
    return FServer && FServer->is_running();
}

QUrl TPageServer::Url(const QString &path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("localhost"));
    url.setPort(FPort);
    url.setPath(path);
    return url;
}

QString PlayerPageURL;
QString MapPageURLJp;
QString MapPageURLEn;
