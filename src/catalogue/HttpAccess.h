#pragma once

// HTTP GET for everything the application itself fetches, through libcurl. Every request is
// configured from the connection options at the moment it is made; connections, name lookups
// and TLS sessions are kept for the requests that follow, on any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

// Loads and initialises libcurl unless that has been done: the first request does it, on any
// thread, once. Returns false when libcurl cannot be loaded or initialised; then every request
// fails.
bool InitHTTPAccess();

// Closes the connections kept open for later requests; those of a request still running stay.
// For tests, so that a stand-in server stops at once instead of waiting for them.
void CloseKeptConnections();

// For tests only: the certificates (PEM) that every HTTPS request trusts in place of the
// system's, so that a local stand-in of the site is reached with verification on. Empty gives
// the system's back.
void SetTrustedCertificates(const QByteArray &pem);
QByteArray TrustedCertificates();

// Ends every request, on any thread: the one that waits ends at once and every later one fails
// at once, both as cancelled (ERequestCancelled). Final for the process. Async-signal-safe: a
// termination signal calls it, so that a request holding the main thread lets the close in.
void AbortHTTPRequests();
bool HTTPRequestsAborted();

// A failed request: no connection, a time-out, too many redirects, a broken transfer.
class EHTTPError : public std::runtime_error
{
public:
    explicit EHTTPError(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// A request stopped through its THttpCancel or AbortHTTPRequests. Never logged: it only happens
// at shut-down.
class ERequestCancelled : public std::runtime_error
{
public:
    ERequestCancelled();
};

// Lets another thread stop the requests of one worker at once, also while they wait on a
// silent server. Once cancelled it stays cancelled: every later request fails at once.
class THttpCancel
{
public:
    THttpCancel() = default;
    THttpCancel(const THttpCancel &) = delete;
    THttpCancel &operator=(const THttpCancel &) = delete;

    // Any thread. When it returns, the worker reads no option for a new request any more.
    void Cancel();
    bool Cancelled() const;

private:
    friend class THTTPClient;

    mutable std::mutex FLock;
    bool FCancelled = false;
    CURLM *FRunning = nullptr; // the transfer in flight, woken by Cancel
};

// One configured client. Not shared between threads.
class THTTPClient
{
public:
    // Reads the connection options of Options; throws EHTTPError when it cannot be made and
    // ERequestCancelled when Cancel was already cancelled or requests were aborted (then no
    // option is read).
    explicit THTTPClient(THttpCancel *Cancel = nullptr);
    ~THTTPClient();
    THTTPClient(const THTTPClient &) = delete;
    THTTPClient &operator=(const THTTPClient &) = delete;

    // Sends a GET and reads the whole decoded body into Body. Returns the final status after
    // redirects. Throws EHTTPError when the transfer fails, ERequestCancelled when stopped.
    long Get(const QString &URL, QByteArray &Body, THttpCancel *Cancel = nullptr);

    struct TAnswer
    {
        long Status = 0; // the final status after redirects
        QByteArray Body; // decoded
        QString Error;   // why the transfer failed; empty when it ended
    };
    // Sends a GET for every URL at once, at most 8 at a time to one host (over one connection
    // where the server multiplexes). Calls Done on this thread for each as it ends, in the
    // order they end. Throws ERequestCancelled when stopped: every transfer ends at once and
    // Done is not called again; what Done throws ends them the same way.
    void GetEach(const QStringList &URLs,
                 const std::function<void(qsizetype Index, TAnswer &Answer)> &Done,
                 THttpCancel *Cancel = nullptr);

private:
    struct TTransfer;
    void Configure(TTransfer &Transfer) const;

    curl_slist *FHeaders = nullptr;
    long FConnectTimeout = 0; // ms; 0: libcurl's own bound
    long FReadTimeout = 0;    // ms; 0: none
    QByteArray FTrusted;      // certificates in place of the system's (tests)
};

// A new client with the settings taken from the connection options. Never empty; a failure
// while making it passes to the caller.
std::unique_ptr<THTTPClient> CreateHTTPClient(THttpCancel *Cancel = nullptr);

// The body of an answer with the final status 200, or nothing. A failed transfer is not
// logged; a request that cannot be made at all (no options, no libcurl) is.
std::optional<QByteArray> GetStreamFrom(const QString &URL, THttpCancel *Cancel = nullptr);
// GetStreamFrom for every URL at once (see THTTPClient::GetEach): Answer gets, on this thread,
// one answer for each URL, as each ends: its index and the body of an answer with the final
// status 200, or nothing. An empty URL gets nothing and sends nothing. After a cancel no answer
// comes. A failed transfer is not logged; requests that cannot be made at all (no options, no
// libcurl) get nothing, and that is logged once for them all.
void GetStreamsFrom(
    const QStringList &URLs,
    const std::function<void(qsizetype Index, std::optional<QByteArray> Answer)> &Answer,
    THttpCancel *Cancel = nullptr);
// The body of an answer with the final status 200 as text (see TextFromBody), or the empty
// string. A failed request writes one error line; another status does not.
QString GetTextFrom(const QString &URL, THttpCancel *Cancel = nullptr);

// A body as text: UTF-8 as a file of ours is read (FromUtf8File: one leading byte-order mark
// dropped), every line ended by one LF (CR LF and CR become LF, a last line without an end gets
// one).
QString TextFromBody(const QByteArray &Body);
