#include "HttpAccess.h"

#include "CommonUnit.h"
#include "Globals.h"
#include "OptionsUnit.h"
#include "VideoSite.h"

namespace {

// libcurl is C: nothing may be thrown through it. A body too large for memory ends the
// transfer as a write error instead.
size_t WriteBody(char *data, size_t size, size_t count, void *target)
{
    try {
        static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
        return size * count;
    } catch (...) {
        return 0;
    }
}

// An empty option sends no header at all: "Name:" also drops the one libcurl would add.
void AddHeader(curl_slist *&list, const char *name, const QString &value)
{
    QByteArray line = QByteArray(name) + ':';
    if (!value.isEmpty())
        line += ' ' + value.toUtf8();
    curl_slist *next = curl_slist_append(list, line.constData());
    if (next == nullptr)
        throw EHTTPError(QStringLiteral("Cannot set the request header %1").arg(QLatin1String(name)));
    list = next;
}

template<typename T>
void SetOption(CURL *handle, CURLoption option, T value)
{
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK)
        throw EHTTPError(QString::fromUtf8(curl_easy_strerror(code)));
}

} // namespace

bool InitHTTPAccess()
{
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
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
        curl_multi_wakeup(FRunning);
}

bool THttpCancel::Cancelled() const
{
    std::lock_guard guard(FLock);
    return FCancelled;
}

THTTPClient::THTTPClient(THttpCancel *Cancel)
{
    // Under the cancel lock, so that once Cancel() has returned no worker reads an option
    // again: the option store may be freed right after it at shut-down.
    std::unique_lock<std::mutex> guard;
    if (Cancel != nullptr) {
        guard = std::unique_lock(Cancel->FLock);
        if (Cancel->FCancelled)
            throw ERequestCancelled();
    }
    if (Options == nullptr || Options->Connection() == nullptr)
        throw EHTTPError(QStringLiteral("The connection options are not available"));
    const TOptionsConnection *connection = Options->Connection();

    FHandle = curl_easy_init();
    FMulti = curl_multi_init();
    if (FHandle == nullptr || FMulti == nullptr) {
        curl_easy_cleanup(FHandle);
        curl_multi_cleanup(FMulti);
        throw EHTTPError(QStringLiteral("Cannot make an HTTP client"));
    }
    try {
        AddHeader(FHeaders, "Accept", connection->Accept());
        AddHeader(FHeaders, "Accept-Language", connection->AcceptLanguage());
        AddHeader(FHeaders, "User-Agent", connection->UserAgent());
        // The header carries the option's text; the empty encoding list below switches on
        // libcurl's decoding of every coding it knows, so callers always get the plain body.
        AddHeader(FHeaders, "Accept-Encoding", connection->AcceptEncoding());
        SetOption(FHandle, CURLOPT_HTTPHEADER, FHeaders);
        SetOption(FHandle, CURLOPT_ACCEPT_ENCODING, "");

        SetOption(FHandle, CURLOPT_FOLLOWLOCATION, 1L);
        SetOption(FHandle, CURLOPT_MAXREDIRS, 10L);
        SetOption(FHandle, CURLOPT_PROTOCOLS_STR, "http,https");
        SetOption(FHandle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Cookies live in this handle only and die with it.
        SetOption(FHandle, CURLOPT_COOKIEFILE, "");
        SetOption(FHandle, CURLOPT_NOSIGNAL, 1L);
        // A stopped request does not wait for a slow name lookup to end.
        SetOption(FHandle, CURLOPT_QUICK_EXIT, 1L);

        // A time-out of 0 means no limit of ours: the connection attempt then keeps libcurl's
        // own bound, and reading waits as long as the server keeps the connection open.
        const long connectMs = connection->ConnectionTimeout();
        if (connectMs > 0)
            SetOption(FHandle, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
        // The read time-out fails a transfer that receives nothing for that long; libcurl
        // counts it in whole seconds, so it is rounded up.
        const long readMs = connection->ReadTimeout();
        if (readMs > 0) {
            SetOption(FHandle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            SetOption(FHandle, CURLOPT_LOW_SPEED_TIME, (readMs + 999) / 1000);
        }

        const QByteArray trusted = TrustedCertificates();
        if (!trusted.isEmpty()) {
            curl_blob blob{const_cast<char *>(trusted.constData()), size_t(trusted.size()),
                           CURL_BLOB_COPY};
            SetOption(FHandle, CURLOPT_CAINFO_BLOB, &blob);
        }

        SetOption(FHandle, CURLOPT_WRITEFUNCTION, &WriteBody);
        SetOption(FHandle, CURLOPT_ERRORBUFFER, FErrorBuffer);
    } catch (...) {
        curl_easy_cleanup(FHandle);
        curl_multi_cleanup(FMulti);
        curl_slist_free_all(FHeaders);
        throw;
    }
}

THTTPClient::~THTTPClient()
{
    curl_multi_cleanup(FMulti);
    curl_easy_cleanup(FHandle);
    curl_slist_free_all(FHeaders);
}

long THTTPClient::Get(const QString &URL, QByteArray &Body, THttpCancel *Cancel)
{
    Body.clear();
    const QByteArray url = URL.toUtf8();
    SetOption(FHandle, CURLOPT_URL, url.constData());
    SetOption(FHandle, CURLOPT_WRITEDATA, &Body);
    FErrorBuffer[0] = '\0';

    const CURLcode code = Perform(Cancel);
    if (code != CURLE_OK) {
        const QString detail = FErrorBuffer[0] != '\0' ? QString::fromUtf8(FErrorBuffer)
                                                       : QString::fromUtf8(curl_easy_strerror(code));
        throw EHTTPError(detail);
    }
    long status = 0;
    curl_easy_getinfo(FHandle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// A blocking transfer like curl_easy_perform, but on a multi handle so that Cancel can wake
// it at once instead of after the next time-out.
CURLcode THTTPClient::Perform(THttpCancel *Cancel)
{
    if (Cancel != nullptr) {
        std::lock_guard guard(Cancel->FLock);
        if (Cancel->FCancelled)
            throw ERequestCancelled();
        Cancel->FRunning = FMulti;
    }
    struct TTransfer
    {
        CURLM *Multi;
        CURL *Handle;
        THttpCancel *Cancel;
        ~TTransfer()
        {
            if (Cancel != nullptr) {
                std::lock_guard guard(Cancel->FLock);
                Cancel->FRunning = nullptr;
            }
            curl_multi_remove_handle(Multi, Handle);
        }
    } transfer{FMulti, FHandle, Cancel};

    CURLMcode multiCode = curl_multi_add_handle(FMulti, FHandle);
    int running = 1;
    while (multiCode == CURLM_OK) {
        multiCode = curl_multi_perform(FMulti, &running);
        if (multiCode != CURLM_OK || running == 0)
            break;
        if (Cancel != nullptr && Cancel->Cancelled())
            throw ERequestCancelled();
        multiCode = curl_multi_poll(FMulti, nullptr, 0, 1000, nullptr);
    }
    if (multiCode != CURLM_OK)
        throw EHTTPError(QString::fromUtf8(curl_multi_strerror(multiCode)));
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(FMulti, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == FHandle)
            return message->data.result;
    }
    throw EHTTPError(QStringLiteral("The transfer ended without a result"));
}

std::unique_ptr<THTTPClient> CreateHTTPClient(THttpCancel *Cancel)
{
    return std::make_unique<THTTPClient>(Cancel);
}

std::optional<QByteArray> GetStreamFrom(const QString &URL, THttpCancel *Cancel)
{
    if (URL.isEmpty())
        return std::nullopt;
    try {
        const std::unique_ptr<THTTPClient> client = CreateHTTPClient(Cancel);
        QByteArray body;
        if (client->Get(URL, body, Cancel) == 200)
            return body;
    } catch (...) {
    }
    return std::nullopt;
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
    static const QByteArray bom("\xEF\xBB\xBF");
    QString text = QString::fromUtf8(Body.startsWith(bom) ? Body.sliced(bom.size()) : Body);
    if (text.contains(QLatin1Char('\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text;
}
