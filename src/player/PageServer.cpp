#include "PageServer.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <future>
#include <list>

namespace {

// A request is its head alone, sent whole and soon. The views' requests are some hundred bytes
// of a dozen lines, sent at once.
constexpr qsizetype kHeadBytes = 8 * 1024;
constexpr int kHeaderLines = 64;
// A web view may send its request tens of milliseconds after it connects.
constexpr int kFirstByteMs = 1000;
constexpr int kHeadMs = 2000;
// For the client to take its answer.
constexpr int kAnswerMs = 5000;
// Connections open at once: a new one beyond them closes the one that has waited longest for
// its head, so that a flood holds neither the process's file descriptors nor a prompt client.
constexpr std::size_t kConnections = 128;
// Connections the system completes before the server's thread accepts them.
constexpr int kListenBacklog = 1024;

QByteArray ReasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    }
    return "Error";
}

struct TRequest
{
    int Status = 200; // 200 when it may be served, or the refusal
    bool Head = false; // HEAD: the answer without its body
    QString Path = {};
};

// The request of a head (its lines without the empty one that ends it) sent to the server on
// Port. Only what the views send is served: GET or HEAD of a path, with one Host that names
// the server as they reach it, and no body.
TRequest ReadRequest(const QByteArray &head, int port)
{
    QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].endsWith('\r'))
            return {400};
        lines[i].chop(1);
    }
    const QList<QByteArray> first = lines.takeFirst().split(' ');
    if (first.size() != 3 || !first[1].startsWith('/') ||
        (first[2] != "HTTP/1.1" && first[2] != "HTTP/1.0"))
        return {400};
    QList<QByteArray> hosts;
    bool body = false;
    for (const QByteArray &line : std::as_const(lines)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (colon <= 0 || name.contains(' ') || name.contains('\t') || line.contains('\r'))
            return {400};
        if (name == "host") {
            hosts.append(value.toLower());
        } else if (name == "content-length") {
            bool number = false;
            const qulonglong length = value.toULongLong(&number);
            if (!number)
                return {400};
            body = body || length > 0;
        } else if (name == "transfer-encoding") {
            body = true;
        }
    }
    // A site that the browser shows can point a name of its own at 127.0.0.1 and then read our
    // answers as its own: only our own names are answered.
    const QByteArray portText = ':' + QByteArray::number(port);
    if (hosts.size() != 1)
        return {400};
    if (hosts[0] != "localhost" + portText && hosts[0] != "127.0.0.1" + portText)
        return {421};
    // Nothing here takes a body: it is refused before it is read.
    if (body)
        return {413};
    if (first[0] != "GET" && first[0] != "HEAD")
        return {405};
    const QByteArray path = first[1].split('?').first();
    return {200, first[0] == "HEAD", QString::fromUtf8(QByteArray::fromPercentEncoding(path))};
}

// The status line and headers of an answer whose body is Length bytes of Type.
QByteArray AnswerHead(int status, qsizetype length, const QByteArray &type)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonOf(status) + "\r\n";
    if (status == 200)
        head += "Content-Type: " + type + "\r\nCache-Control: no-cache\r\n";
    if (status == 405)
        head += "Allow: GET, HEAD\r\n";
    return head + "Content-Length: " + QByteArray::number(length) +
           "\r\nConnection: close\r\n\r\n";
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

// The server on its own thread, where it is made, listens and ends: one event loop reads
// every connection, so a slow client holds nothing but its own connection.
class TPageServer::TServing
{
public:
    explicit TServing(QHash<QString, TFile> files) : FFiles(std::move(files)) {}
    // A connection calls back as it closes: each goes while the table that it changes is here.
    ~TServing()
    {
        while (!FConnections.empty())
            Drop(FConnections.begin());
    }
    TServing(const TServing &) = delete;
    TServing &operator=(const TServing &) = delete;

    // The port it listens on, or 0 when none could be bound.
    int Listen()
    {
        FListener.setProxy(QNetworkProxy::NoProxy);
        FListener.setListenBacklogSize(kListenBacklog);
        if (!FListener.listen(QHostAddress::LocalHost))
            return 0;
        QObject::connect(&FListener, &QTcpServer::newConnection, &FListener, [this] { Accept(); });
        return FListener.serverPort();
    }

private:
    struct TConnection
    {
        QTcpSocket *Socket;
        QTimer *Deadline; // the socket's child
        QElapsedTimer Since;
        QByteArray Head;
        bool Answered = false;
    };
    using TConnections = std::list<TConnection>;

    void Accept()
    {
        while (QTcpSocket *socket = FListener.nextPendingConnection()) {
            if (FConnections.size() >= kConnections) {
                const auto waiting = std::find_if(FConnections.begin(), FConnections.end(),
                                                  [](const TConnection &c) { return !c.Answered; });
                Drop(waiting != FConnections.end() ? waiting : FConnections.begin());
            }
            // Qt reads no further ahead than a head may be long.
            socket->setReadBufferSize(kHeadBytes);
            // An answer leaves in more than one write; with Nagle's algorithm on, a write can
            // wait for the client's delayed acknowledgement, some 40 ms.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            const auto it = FConnections.insert(FConnections.end(),
                                                TConnection{socket, new QTimer(socket), {}, {}});
            it->Since.start();
            it->Deadline->setSingleShot(true);
            QObject::connect(it->Deadline, &QTimer::timeout, socket, [this, it] { Expire(it); });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, it] { Read(it); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, it] { Drop(it); });
            it->Deadline->start(kFirstByteMs);
        }
    }

    void Read(TConnections::iterator it)
    {
        if (it->Answered)
            return;
        it->Head += it->Socket->read(kHeadBytes + 1 - it->Head.size());
        const qsizetype end = it->Head.indexOf("\r\n\r\n");
        const bool whole = end >= 0 && end + 4 <= kHeadBytes;
        // Refused as soon as it passes a bound, without waiting for its end.
        const QByteArrayView lines = QByteArrayView(it->Head).first(whole ? end + 2 : it->Head.size());
        if (lines.count('\n') > kHeaderLines + 1 || (!whole && it->Head.size() > kHeadBytes)) {
            Answer(it, 431);
            return;
        }
        if (!whole)
            return;
        const TRequest request = ReadRequest(it->Head.first(end), FListener.serverPort());
        const auto file = FFiles.constFind(request.Path);
        if (request.Status != 200)
            Answer(it, request.Status);
        else if (file == FFiles.constEnd())
            Answer(it, 404);
        else
            Answer(it, 200, &*file, !request.Head);
    }

    // Sends the answer and closes the connection once it has left, which may be at once: the
    // connection is gone then.
    void Answer(TConnections::iterator it, int status, const TFile *file = nullptr,
                bool body = false)
    {
        it->Answered = true;
        it->Deadline->start(kAnswerMs);
        QTcpSocket *socket = it->Socket;
        socket->write(AnswerHead(status, file ? file->Content.size() : 0,
                                 file ? file->MimeType : QByteArray()));
        if (file && body)
            socket->write(file->Content);
        socket->disconnectFromHost();
    }

    void Expire(TConnections::iterator it)
    {
        // A head begun within the first second has until the end of the next one.
        const qint64 left = kHeadMs - it->Since.elapsed();
        if (!it->Answered && !it->Head.isEmpty() && left > 0)
            it->Deadline->start(int(left));
        else
            Drop(it);
    }

    void Drop(TConnections::iterator it)
    {
        QTcpSocket *socket = it->Socket;
        it->Deadline->stop();
        QObject::disconnect(socket, nullptr, socket, nullptr);
        FConnections.erase(it);
        socket->abort();
        socket->deleteLater();
    }

    const QHash<QString, TFile> FFiles;
    QTcpServer FListener; // the parent of every connection
    TConnections FConnections; // in the order they came
};

bool TPageServer::Start()
{
    if (FThread)
        return true;
    auto bound = std::make_shared<std::promise<int>>();
    std::future<int> port = bound->get_future();
    // A copy of the files for the server's thread; the table never changes after this.
    std::unique_ptr<QThread> thread(QThread::create([files = FFiles, bound] {
        TServing serving(files);
        const int listening = serving.Listen();
        bound->set_value(listening);
        // Stop's quit ends this loop, also one it reaches before the loop has begun.
        if (listening != 0)
            QEventLoop().exec();
    }));
    thread->setObjectName(QStringLiteral("PageServer"));
    thread->start();
    // A thread that could not be made never runs the code that would tell the port.
    if (!thread->isRunning() && !thread->isFinished())
        return false;
    FPort = port.get();
    if (FPort == 0) {
        thread->wait();
        return false;
    }
    FThread = std::move(thread);
    return true;
}

void TPageServer::Stop()
{
    if (!FThread)
        return;
    FThread->quit();
    FThread->wait();
    FThread.reset();
    FPort = 0;
}

bool TPageServer::IsRunning() const
{
    return FThread && FThread->isRunning();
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
