#pragma once

// Serves the player and map pages, read-only, on the loopback interface. The embedded video
// player accepts a page only from an http origin that sends a Referer, which a file or custom
// scheme page cannot give.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

class TPageServer
{
public:
    // Serves every file compiled into the resources below resourceRoot (":/pages") under the
    // same relative path ("/tetravue/Youtube_v5.html"). Each connection carries one request and
    // is closed once it is answered; one that sends nothing is closed after a second, which is
    // as long as Stop can wait.
    explicit TPageServer(const QString &resourceRoot = QStringLiteral(":/pages"));
    ~TPageServer();

    TPageServer(const TPageServer &) = delete;
    TPageServer &operator=(const TPageServer &) = delete;

    // Binds 127.0.0.1 on a free port and starts answering. False when no port could be bound.
    bool Start();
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

    QHash<QString, TFile> FFiles; // path -> content, read once at construction
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    // Set by the server's thread when it stops listening, whether it ever began or not.
    std::atomic<bool> FListenEnded{false};
    int FPort = 0;
};

// The addresses of the player and map pages, set when the application's page server starts.
extern QString PlayerPageURL;
extern QString MapPageURLJp;
extern QString MapPageURLEn;
