#pragma once

// Serves the player and map pages, read-only, on the loopback interface. The embedded video
// player accepts a page only from an http origin that sends a Referer, which a file or custom
// scheme page cannot give.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>

class QThread;

class TPageServer
{
public:
    // Serves every file compiled into the resources below resourceRoot (":/pages") under the
    // same relative path ("/tetravue/Youtube_v5.html"): GET and HEAD, asked for by the address
    // the server is reached at (localhost or 127.0.0.1 with its port), without a body, and
    // nothing else. Each connection carries one request and is closed once it is answered; one
    // that has sent nothing after a second, or not its whole head after two, is closed
    // unanswered.
    explicit TPageServer(const QString &resourceRoot = QStringLiteral(":/pages"));
    ~TPageServer();

    TPageServer(const TPageServer &) = delete;
    TPageServer &operator=(const TPageServer &) = delete;

    // Binds 127.0.0.1 on a free port and starts answering from a thread of its own. False when
    // no port could be bound or no thread made. Needs the application object.
    bool Start();
    // Closes every connection at once; waits for none of them.
    void Stop();
    bool IsRunning() const;
    int Port() const { return FPort; }
    // "http://localhost:<port>" + path.
    QUrl Url(const QString &path) const;

private:
    struct TFile
    {
        QByteArray Content;
        QByteArray MimeType;
    };
    class TServing;

    QHash<QString, TFile> FFiles; // path -> content, read once at construction
    std::unique_ptr<QThread> FThread;
    int FPort = 0;
};

// The addresses of the player and map pages, set when the application's page server starts.
extern QString PlayerPageURL;
extern QString MapPageURLJp;
extern QString MapPageURLEn;
