#pragma once

// Local stand-ins for the video site and a fixture with a fresh support folder, an option
// store and the site's origin pointed at a local server.

#include "LocalServer.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A host that accepts connections and never answers: a request waits for its answer.
class TSilentHost
{
public:
    TSilentHost();
    ~TSilentHost();
    QString Origin() const;
    // Waits until Count connections have been made; false after a generous deadline.
    bool WaitForConnection(int Count = 1);
    // Every connection made before the call, each counted even where the acceptor has not
    // taken it yet.
    int Connections();

private:
    struct TConnection
    {
        int Socket = -1;
        int Port = 0; // the client's
    };
    int FSocket = -1;
    int FPort = 0;
    std::thread FAcceptor;
    std::mutex FLock;
    std::condition_variable FConnected;
    std::vector<TConnection> FConnections;
};

// A host whose connection queue is full: the kernel drops every new SYN, so even connecting
// waits.
class TUnreachableHost
{
public:
    TUnreachableHost();
    ~TUnreachableHost();
    QString Origin() const;

private:
    int FSocket = -1;
    int FPort = 0;
    int FFiller = -1;
};

class CatalogueTest : public TempAppDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server with the handlers added so far and points the site's origin at it.
    void StartServer();

    // Error-log lines with the where-text.
    int ErrorLines(const QString &where) const;
    int ErrorLineCount() const;

    TLocalServer FServer;
};

// Compressed forms of a body for the content-coding tests.
std::string GzipBytes(const std::string &body);
std::string DeflateBytes(const std::string &body);
std::string BrotliBytes(const std::string &body);

// Whether every pixel of the area passes the test.
bool EveryPixel(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test);

// An image encoded in the given format ("PNG", "JPG").
std::string ImageBytes(const QImage &image, const char *format = "PNG");
