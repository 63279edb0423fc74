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
