#include "PageServer.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <httplib.h>

namespace {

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

TPageServer::TPageServer(const QString &resourceRoot)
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
    auto server = std::make_unique<httplib::Server>();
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
    // Answers go out as they are: over the loopback interface compressing them saves nothing,
    // and cpp-httplib compresses every text answer to a client that accepts brotli at brotli's
    // slowest, highest quality, which held up each page load by milliseconds. It chooses from
    // the request's headers after this hook, which gets the request itself.
    server->set_pre_routing_handler([](const httplib::Request &request, httplib::Response &) {
        const_cast<httplib::Request &>(request).headers.erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // cpp-httplib waits on a connection for its next request, the first one too, for the whole
    // keep-alive time, and its stop waits for that wait. Every page needs one request (its
    // scripts are inside it), so a connection carries one and is closed once answered. One
    // that has sent nothing yet is given a second: a web view may send its request tens of
    // milliseconds after it connects, and the only shorter wait, none at all, drops it.
    server->set_keep_alive_max_count(1);
    server->set_keep_alive_timeout(1);
    // A response leaves in more than one write; with Nagle's algorithm on, a write can wait
    // for the client's delayed acknowledgement, some 40 ms. The listening socket's setting
    // passes on to every connection it accepts.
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
