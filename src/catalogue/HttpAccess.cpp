#include "HttpAccess.h"

#include "CommonUnit.h"
#include "Globals.h"
#include "OptionsUnit.h"

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

// libcurl, with the TLS, LDAP, SSH and RTMP libraries it brings along, is loaded by the first
// request instead of before main: loading them and running their initialisers costs every
// start of the program several milliseconds.
struct TCurl
{
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_setopt) multi_setopt = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_strerror) multi_strerror = nullptr;
    decltype(&curl_share_init) share_init = nullptr;
    decltype(&curl_share_setopt) share_setopt = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    bool Usable = false; // loaded whole and initialised
};

template<typename F>
bool Resolve(void *library, const char *name, F &function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

// Loaded and initialised once, by whichever thread asks first; the others wait for it.
const TCurl &Curl()
{
    static const TCurl curl = [] {
        TCurl api;
        // Why it cannot be loaded is said once; every request then fails at once.
        const auto unusable = [](const QString &why) {
            LogError(QStringLiteral("CommonUnit.InitHTTPAccess"), why);
        };
        void *library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            unusable(QString::fromLocal8Bit(::dlerror()));
            return api;
        }
        const bool whole = Resolve(library, "curl_global_init", api.global_init) &&
                           Resolve(library, "curl_easy_init", api.easy_init) &&
                           Resolve(library, "curl_easy_setopt", api.easy_setopt) &&
                           Resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
                           Resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
                           Resolve(library, "curl_easy_strerror", api.easy_strerror) &&
                           Resolve(library, "curl_multi_init", api.multi_init) &&
                           Resolve(library, "curl_multi_setopt", api.multi_setopt) &&
                           Resolve(library, "curl_multi_add_handle", api.multi_add_handle) &&
                           Resolve(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
                           Resolve(library, "curl_multi_perform", api.multi_perform) &&
                           Resolve(library, "curl_multi_poll", api.multi_poll) &&
                           Resolve(library, "curl_multi_wakeup", api.multi_wakeup) &&
                           Resolve(library, "curl_multi_info_read", api.multi_info_read) &&
                           Resolve(library, "curl_multi_cleanup", api.multi_cleanup) &&
                           Resolve(library, "curl_multi_strerror", api.multi_strerror) &&
                           Resolve(library, "curl_share_init", api.share_init) &&
                           Resolve(library, "curl_share_setopt", api.share_setopt) &&
                           Resolve(library, "curl_slist_append", api.slist_append) &&
                           Resolve(library, "curl_slist_free_all", api.slist_free_all);
        if (!whole) {
            unusable(QString::fromLocal8Bit(::dlerror()));
            return api;
        }
        const CURLcode init = api.global_init(CURL_GLOBAL_DEFAULT);
        if (init != CURLE_OK) {
            unusable(QStringLiteral("libcurl cannot be initialised: %1")
                         .arg(QString::fromUtf8(api.easy_strerror(init))));
            return api;
        }
        api.Usable = true;
        return api;
    }();
    return curl;
}

using TClock = std::chrono::steady_clock;

// Transfers in flight to one host: like a browser's limit, and what a server expects of one
// client. Over HTTP/2 they share one connection.
constexpr int MaxTransfersPerHost = 8;
// Connections a lent multi handle keeps open between requests: the site and its image host.
constexpr long MaxKeptConnections = 2 * MaxTransfersPerHost;
// Multi handles kept for later requests: one for each thread that may fetch at the same time.
constexpr size_t MaxIdleMultis = 4;

// Name lookups and TLS sessions shared by every request of the process, on any thread; never
// freed, since a cancelled search may still be ending while the process exits.
CURLSH *SharedLookups()
{
    static CURLSH *const share = [] {
        static std::mutex locks[CURL_LOCK_DATA_LAST];
        CURLSH *handle = Curl().share_init();
        if (handle == nullptr)
            return handle;
        Curl().share_setopt(
            handle, CURLSHOPT_LOCKFUNC,
            +[](CURL *, curl_lock_data data, curl_lock_access, void *) { locks[data].lock(); });
        Curl().share_setopt(
            handle, CURLSHOPT_UNLOCKFUNC,
            +[](CURL *, curl_lock_data data, void *) { locks[data].unlock(); });
        Curl().share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        Curl().share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return handle;
    }();
    return share;
}

// Multi handles with the connections they keep open, each lent to one thread at a time: libcurl
// does not support one connection cache used by concurrent threads, which the search thread
// and the main thread are. The last one returned is lent first, with the warmest connections.
class TConnectionPool
{
public:
    static TConnectionPool &Instance()
    {
        // Never freed, like the share.
        static auto *pool = new TConnectionPool;
        return *pool;
    }

    CURLM *Borrow()
    {
        {
            std::lock_guard guard(FLock);
            if (!FIdle.empty()) {
                CURLM *multi = FIdle.back();
                FIdle.pop_back();
                return multi;
            }
        }
        CURLM *multi = Curl().multi_init();
        if (multi == nullptr)
            throw EHTTPError(QStringLiteral("Cannot make an HTTP client"));
        Curl().multi_setopt(multi, CURLMOPT_MAXCONNECTS, MaxKeptConnections);
        return multi;
    }

    // The multi holds no transfer any more.
    void Return(CURLM *multi)
    {
        {
            std::lock_guard guard(FLock);
            if (FIdle.size() < MaxIdleMultis) {
                FIdle.push_back(multi);
                return;
            }
        }
        Curl().multi_cleanup(multi);
    }

    void CloseIdle()
    {
        std::vector<CURLM *> idle;
        {
            std::lock_guard guard(FLock);
            idle.swap(FIdle);
        }
        for (CURLM *multi : idle)
            Curl().multi_cleanup(multi);
    }

private:
    std::mutex FLock;
    std::vector<CURLM *> FIdle;
};

template<typename T>
void SetOption(CURL *handle, CURLoption option, T value)
{
    const CURLcode code = Curl().easy_setopt(handle, option, value);
    if (code != CURLE_OK)
        throw EHTTPError(QString::fromUtf8(Curl().easy_strerror(code)));
}

// An empty option sends no header at all: "Name:" also drops the one libcurl would add. A line
// break would end the header early and send the rest as a header of its own, or end the
// request's head: the value goes on one line.
void AddHeader(curl_slist *&list, const char *name, const QString &value)
{
    QByteArray line = QByteArray(name) + ':';
    if (!value.isEmpty())
        line += ' ' + OneLine(value).toUtf8();
    curl_slist *next = Curl().slist_append(list, line.constData());
    if (next == nullptr)
        throw EHTTPError(QStringLiteral("Cannot set the request header %1").arg(QLatin1String(name)));
    list = next;
}


// The abort: a flag, and a pipe whose read end every transfer also waits on, so that a signal
// handler can wake a waiting transfer. Made by the first request; never reset nor closed.
std::atomic<bool> gAborted{false};
std::atomic<int> gAbortWriteEnd{-1};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the abort is set from a signal handler");

int AbortReadEnd()
{
    static const int readEnd = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return -1;
        gAbortWriteEnd = ends[1];
        return ends[0];
    }();
    return readEnd;
}

// Whether the requests of Cancel must end.
bool Stopped(const THttpCancel *Cancel)
{
    return gAborted || (Cancel != nullptr && Cancel->Cancelled());
}

std::mutex gCertificatesLock;

QByteArray &Certificates()
{
    static QByteArray certificates;
    return certificates;
}

} // namespace

struct THTTPClient::TTransfer
{
    qsizetype Index = 0;
    QByteArray URL;
    QString Host;
    CURL *Handle = nullptr;
    TAnswer Answer;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    bool Started = false;
    // The read time-out counts from the moment the request goes out: connecting has its own.
    bool Sent = false;
    TClock::time_point LastArrival;
    curl_off_t Received = 0;

    void Arrived() { LastArrival = TClock::now(); }

    // libcurl is C: nothing may be thrown through these. A body too large for memory ends the
    // transfer as a write error instead.
    static size_t WriteBody(char *data, size_t size, size_t count, void *transfer)
    {
        try {
            auto *self = static_cast<TTransfer *>(transfer);
            self->Answer.Body.append(data, qsizetype(size * count));
            self->Arrived();
            return size * count;
        } catch (...) {
            return 0;
        }
    }
    static size_t HeaderArrived(char *, size_t size, size_t count, void *transfer)
    {
        static_cast<TTransfer *>(transfer)->Arrived();
        return size * count;
    }
    static int RequestGoesOut(void *transfer, char *, char *, int, int)
    {
        auto *self = static_cast<TTransfer *>(transfer);
        self->Sent = true;
        self->Arrived();
        return CURL_PREREQFUNC_OK;
    }
    // Bytes of a coded body arrive before any decoded byte is written.
    static int Progress(void *transfer, curl_off_t received, curl_off_t, curl_off_t, curl_off_t)
    {
        auto *self = static_cast<TTransfer *>(transfer);
        if (received != self->Received) {
            self->Received = received;
            self->Arrived();
        }
        return 0;
    }
};

bool InitHTTPAccess()
{
    return Curl().Usable;
}

void AbortHTTPRequests()
{
    const int savedErrno = errno;
    gAborted = true;
    // Once written, the pipe stays readable: every later wait ends at once as well.
    if (const int writeEnd = gAbortWriteEnd; writeEnd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    }
    errno = savedErrno;
}

bool HTTPRequestsAborted()
{
    return gAborted;
}

void CloseKeptConnections()
{
    TConnectionPool::Instance().CloseIdle();
}

void SetTrustedCertificates(const QByteArray &pem)
{
    std::lock_guard guard(gCertificatesLock);
    Certificates() = pem;
}

QByteArray TrustedCertificates()
{
    std::lock_guard guard(gCertificatesLock);
    return Certificates();
}

EHTTPError::EHTTPError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

ERequestCancelled::ERequestCancelled()
    : std::runtime_error("The request was cancelled")
{
}

void THttpCancel::Cancel()
{
    std::lock_guard guard(FLock);
    FCancelled = true;
    if (FRunning != nullptr)
        Curl().multi_wakeup(FRunning);
}

bool THttpCancel::Cancelled() const
{
    std::lock_guard guard(FLock);
    return FCancelled;
}

THTTPClient::THTTPClient(THttpCancel *Cancel)
{
    // The first request loads libcurl: not under the cancel lock, so that a Cancel() from the
    // main thread does not wait for the loading.
    const bool usable = InitHTTPAccess();
    AbortReadEnd();
    // Under the cancel lock, so that once Cancel() has returned no worker reads an option
    // again: the option store may be freed right after it at shut-down.
    std::unique_lock<std::mutex> guard;
    if (Cancel != nullptr)
        guard = std::unique_lock(Cancel->FLock);
    if (gAborted || (Cancel != nullptr && Cancel->FCancelled))
        throw ERequestCancelled();
    if (Options == nullptr || Options->Connection() == nullptr)
        throw EHTTPError(QStringLiteral("The connection options are not available"));
    if (!usable)
        throw EHTTPError(QStringLiteral("libcurl cannot be loaded"));
    const TOptionsConnection *connection = Options->Connection();
    try {
        AddHeader(FHeaders, "Accept", connection->Accept());
        AddHeader(FHeaders, "Accept-Language", connection->AcceptLanguage());
        AddHeader(FHeaders, "User-Agent", connection->UserAgent());
        // The header carries the option's text; the empty encoding list of each transfer
        // switches on libcurl's decoding of every coding it knows, so callers always get the
        // plain body.
        AddHeader(FHeaders, "Accept-Encoding", connection->AcceptEncoding());
    } catch (...) {
        Curl().slist_free_all(FHeaders);
        throw;
    }
    // A time-out of 0 means no limit of ours: the connection attempt then keeps libcurl's own
    // bound, and reading waits as long as the server keeps the connection open.
    FConnectTimeout = connection->ConnectionTimeout();
    FReadTimeout = connection->ReadTimeout();
    FTrusted = TrustedCertificates();
}

THTTPClient::~THTTPClient()
{
    Curl().slist_free_all(FHeaders);
}

void THTTPClient::Configure(TTransfer &Transfer) const
{
    CURL *handle = Transfer.Handle;
    SetOption(handle, CURLOPT_URL, Transfer.URL.constData());
    SetOption(handle, CURLOPT_PRIVATE, &Transfer);
    SetOption(handle, CURLOPT_SHARE, SharedLookups());
    SetOption(handle, CURLOPT_HTTPHEADER, FHeaders);
    SetOption(handle, CURLOPT_ACCEPT_ENCODING, "");

    SetOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(handle, CURLOPT_MAXREDIRS, 10L);
    SetOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Cookies live in this transfer's handle only and die with it.
    SetOption(handle, CURLOPT_COOKIEFILE, "");
    SetOption(handle, CURLOPT_NOSIGNAL, 1L);
    // A stopped request does not wait for a slow name lookup to end.
    SetOption(handle, CURLOPT_QUICK_EXIT, 1L);
    // Where the server multiplexes, a transfer waits for the connection being made to the
    // host instead of making one of its own. Only HTTPS tells that early, in its handshake:
    // over plain HTTP the wait would last until the first answer.
    if (Transfer.URL.startsWith("https:"))
        SetOption(handle, CURLOPT_PIPEWAIT, 1L);
    if (FConnectTimeout > 0)
        SetOption(handle, CURLOPT_CONNECTTIMEOUT_MS, FConnectTimeout);
    if (!FTrusted.isEmpty()) {
        curl_blob blob{const_cast<char *>(FTrusted.constData()), size_t(FTrusted.size()),
                       CURL_BLOB_COPY};
        SetOption(handle, CURLOPT_CAINFO_BLOB, &blob);
    }

    SetOption(handle, CURLOPT_WRITEFUNCTION, &TTransfer::WriteBody);
    SetOption(handle, CURLOPT_WRITEDATA, &Transfer);
    SetOption(handle, CURLOPT_HEADERFUNCTION, &TTransfer::HeaderArrived);
    SetOption(handle, CURLOPT_HEADERDATA, &Transfer);
    SetOption(handle, CURLOPT_PREREQFUNCTION, &TTransfer::RequestGoesOut);
    SetOption(handle, CURLOPT_PREREQDATA, &Transfer);
    SetOption(handle, CURLOPT_XFERINFOFUNCTION, &TTransfer::Progress);
    SetOption(handle, CURLOPT_XFERINFODATA, &Transfer);
    SetOption(handle, CURLOPT_NOPROGRESS, 0L);
    SetOption(handle, CURLOPT_ERRORBUFFER, Transfer.ErrorBuffer);
}

long THTTPClient::Get(const QString &URL, QByteArray &Body, THttpCancel *Cancel)
{
    Body.clear();
    TAnswer result;
    GetEach(
        QStringList{URL}, [&result](qsizetype, TAnswer &Answer) { result = std::move(Answer); },
        Cancel);
    if (!result.Error.isEmpty())
        throw EHTTPError(result.Error);
    Body = std::move(result.Body);
    return result.Status;
}

// Blocking like curl_easy_perform, on a multi handle so that Cancel can wake it at once and
// many transfers run together.
void THTTPClient::GetEach(const QStringList &URLs,
                          const std::function<void(qsizetype, TAnswer &)> &Done,
                          THttpCancel *Cancel)
{
    std::vector<TTransfer> transfers(size_t(URLs.size()));
    for (qsizetype i = 0; i < URLs.size(); ++i) {
        transfers[size_t(i)].Index = i;
        transfers[size_t(i)].URL = URLs[i].toUtf8();
        transfers[size_t(i)].Host = OriginOf(QUrl(URLs[i])); // the unit of the per-host limit
    }

    struct TRun
    {
        TConnectionPool &Pool = TConnectionPool::Instance();
        CURLM *Multi = Pool.Borrow();
        THttpCancel *Cancel;
        std::vector<TTransfer> &Transfers;
        ~TRun()
        {
            if (Cancel != nullptr) {
                std::lock_guard guard(Cancel->FLock);
                Cancel->FRunning = nullptr;
            }
            // A transfer stopped half-way closes its connection; the others stay open.
            for (TTransfer &transfer : Transfers) {
                if (transfer.Handle != nullptr) {
                    Curl().multi_remove_handle(Multi, transfer.Handle);
                    Curl().easy_cleanup(transfer.Handle);
                }
            }
            Pool.Return(Multi);
        }
    } run{.Cancel = Cancel, .Transfers = transfers};

    if (gAborted)
        throw ERequestCancelled();
    if (Cancel != nullptr) {
        std::lock_guard guard(Cancel->FLock);
        if (Cancel->FCancelled)
            throw ERequestCancelled();
        Cancel->FRunning = run.Multi;
    }

    std::map<QString, int> perHost; // transfers in flight to each host
    size_t next = 0;                // every transfer before it has been started
    int running = 0;
    const auto startWaiting = [&] {
        for (size_t i = next; i < transfers.size(); ++i) {
            TTransfer &transfer = transfers[i];
            if (transfer.Started || perHost[transfer.Host] >= MaxTransfersPerHost)
                continue;
            transfer.Started = true;
            transfer.Handle = Curl().easy_init();
            if (transfer.Handle == nullptr)
                throw EHTTPError(QStringLiteral("Cannot make an HTTP client"));
            Configure(transfer);
            const CURLMcode code = Curl().multi_add_handle(run.Multi, transfer.Handle);
            if (code != CURLM_OK)
                throw EHTTPError(QString::fromUtf8(Curl().multi_strerror(code)));
            ++perHost[transfer.Host];
            ++running;
        }
        while (next < transfers.size() && transfers[next].Started)
            ++next;
    };
    std::vector<TTransfer *> ended; // not yet handed to Done
    const auto end = [&](TTransfer &transfer) {
        Curl().multi_remove_handle(run.Multi, transfer.Handle);
        Curl().easy_cleanup(transfer.Handle);
        transfer.Handle = nullptr;
        --perHost[transfer.Host];
        --running;
        ended.push_back(&transfer);
    };
    const auto perform = [&] {
        int stillRunning = 0;
        const CURLMcode code = Curl().multi_perform(run.Multi, &stillRunning);
        if (code != CURLM_OK)
            throw EHTTPError(QString::fromUtf8(Curl().multi_strerror(code)));
    };

    startWaiting();
    while (running > 0) {
        perform();
        int queued = 0;
        while (CURLMsg *message = Curl().multi_info_read(run.Multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            TTransfer *transfer = nullptr;
            Curl().easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const CURLcode result = message->data.result;
            if (result == CURLE_OK)
                Curl().easy_getinfo(transfer->Handle, CURLINFO_RESPONSE_CODE,
                                    &transfer->Answer.Status);
            else
                transfer->Answer.Error = transfer->ErrorBuffer[0] != '\0'
                                             ? QString::fromUtf8(transfer->ErrorBuffer)
                                             : QString::fromUtf8(Curl().easy_strerror(result));
            end(*transfer);
        }
        if (Stopped(Cancel))
            throw ERequestCancelled();

        // The read time-out: nothing has arrived for that long since the request went out.
        // Nothing else needs a wake of ours: libcurl shortens the wait to its own next timer
        // (connecting, its time-outs), and the sockets, Cancel's wakeup and the abort's pipe
        // end it.
        const TClock::time_point now = TClock::now();
        TClock::time_point wake = TClock::time_point::max();
        for (TTransfer &transfer : transfers) {
            if (transfer.Handle == nullptr || !transfer.Sent || FReadTimeout <= 0)
                continue;
            const TClock::time_point deadline =
                transfer.LastArrival + std::chrono::milliseconds(FReadTimeout);
            if (deadline <= now) {
                transfer.Answer.Error =
                    QStringLiteral("Read timed out: nothing received for %1 ms").arg(FReadTimeout);
                end(transfer);
            } else {
                wake = std::min(wake, deadline);
            }
        }

        if (!ended.empty()) {
            // The next requests go out first, so that handling these answers overlaps the
            // servers' time on them.
            startWaiting();
            perform();
            for (TTransfer *transfer : ended)
                Done(transfer->Index, transfer->Answer);
            ended.clear();
            continue;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - TClock::now());
        int waitMs = int(std::clamp<qint64>(wait.count(), 0, std::numeric_limits<int>::max()));
        curl_waitfd aborted{AbortReadEnd(), CURL_WAIT_POLLIN, 0};
        // Without the pipe (no descriptor was left to make it) only the flag tells of an abort.
        if (aborted.fd < 0)
            waitMs = std::min(waitMs, 1000);
        const CURLMcode code =
            Curl().multi_poll(run.Multi, &aborted, aborted.fd >= 0 ? 1 : 0, waitMs, nullptr);
        if (code != CURLM_OK)
            throw EHTTPError(QString::fromUtf8(Curl().multi_strerror(code)));
    }
}

std::unique_ptr<THTTPClient> CreateHTTPClient(THttpCancel *Cancel)
{
    return std::make_unique<THTTPClient>(Cancel);
}

void GetStreamsFrom(const QStringList &URLs,
                    const std::function<void(qsizetype, std::optional<QByteArray>)> &Answer,
                    THttpCancel *Cancel)
{
    QStringList sent;
    std::vector<qsizetype> indexes; // of each sent URL in URLs
    for (qsizetype i = 0; i < URLs.size(); ++i) {
        if (URLs[i].isEmpty()) {
            Answer(i, std::nullopt);
        } else {
            sent.append(URLs[i]);
            indexes.push_back(i);
        }
    }
    if (sent.isEmpty())
        return;
    std::vector<bool> answered(indexes.size());
    try {
        const std::unique_ptr<THTTPClient> client = CreateHTTPClient(Cancel);
        client->GetEach(
            sent,
            [&](qsizetype index, THTTPClient::TAnswer &answer) {
                const bool ok = answer.Error.isEmpty() && answer.Status == 200;
                answered[size_t(index)] = true;
                Answer(indexes[size_t(index)],
                       ok ? std::optional(std::move(answer.Body)) : std::nullopt);
            },
            Cancel);
        return;
    } catch (const ERequestCancelled &) {
        return;
    } catch (const std::exception &e) {
        // No client (no options, no libcurl), or the transfers could not go on: said once
        // here, and every URL not answered yet gets nothing below.
        LogError(QStringLiteral("CommonUnit.GetStreamsFrom"), QString::fromUtf8(e.what()));
    } catch (...) {
        LogError(QStringLiteral("CommonUnit.GetStreamsFrom"), QStringLiteral("unknown failure"));
    }
    // Every URL gets its answer, the unanswered ones nothing.
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (!answered[i])
            Answer(indexes[i], std::nullopt);
    }
}

std::optional<QByteArray> GetStreamFrom(const QString &URL, THttpCancel *Cancel)
{
    std::optional<QByteArray> result;
    GetStreamsFrom(
        QStringList{URL},
        [&result](qsizetype, std::optional<QByteArray> answer) { result = std::move(answer); },
        Cancel);
    return result;
}

QString GetTextFrom(const QString &URL, THttpCancel *Cancel)
{
    if (URL.isEmpty())
        return QString();
    try {
        const std::unique_ptr<THTTPClient> client = CreateHTTPClient(Cancel);
        QByteArray body;
        if (client->Get(URL, body, Cancel) == 200)
            return TextFromBody(body);
    } catch (const ERequestCancelled &) {
    } catch (const std::exception &e) {
        LogError(QStringLiteral("CommonUnit.GetTextFrom"), QString::fromUtf8(e.what()));
    }
    return QString();
}

QString TextFromBody(const QByteArray &Body)
{
    QString text = FromUtf8File(Body);
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text;
}
