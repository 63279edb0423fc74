/*
 * Tests the HTTP fetch functions GetStreamFrom, GetTextFrom and GetStreamsFrom against local
 * servers and hosts from the shared catalogue test support. Most tests add route handlers to
 * FServer, start it, fetch from it, and then check three things: the answer, the requests the
 * server recorded, and the lines written to the error log. Options is the shared settings object
 * the fetch functions read on each call. Tests change its connection settings between requests to
 * show that each request uses the values current at that moment. Cases that end requests for good,
 * such as the process-wide abort, run in a child process.
 */
#include "CatalogueTestSupport.h"

#include "Globals.h"
#include "HttpAccess.h"
#include "OptionsUnit.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Fixture over CatalogueTest, adding shortcuts to the connection options and to the headers
// FServer recorded.
class HttpAccessTest : public CatalogueTest
{
protected:
    // Reads through the shared Options pointer, so it must not be called while a test has set
    // Options to null.
    TOptionsConnection *Connection() const { return Options->Connection(); }

    // Gives the value of one header of the newest request FServer recorded, or a marker when there
    // is no request or no such header, so a test can tell a missing header from an empty one.
    std::string HeaderOfLastRequest(const std::string &name) const
    {
        const auto requests = FServer.Requests();
        if (requests.empty())
            return "<no request>";
        const auto &headers = requests.back().Headers;
        const auto found = headers.find(name);
        return found == headers.end() ? "<absent>" : found->second;
    }
};

} // namespace

TEST_F(HttpAccessTest, EmptyURLSendsNothing)
{
    StartServer();
    EXPECT_FALSE(GetStreamFrom(QString()).has_value());
    EXPECT_EQ(GetTextFrom(QString()), QString());
    EXPECT_TRUE(FServer.Requests().empty());
    EXPECT_EQ(ErrorLineCount(), 0);
}

// Without a client to send them (here: no options to make one from) every URL still gets its
// answer, nothing, and the failure is logged once.
TEST_F(HttpAccessTest, RequestsThatCannotBeMadeAreEachAnsweredAndLoggedOnce)
{
    StartServer();
    // Options is set to null so no client can be built, and the old pointer is kept to be put back
    // right after the call.
    TOptions *const options = std::exchange(Options, nullptr);
    std::vector<std::pair<qsizetype, bool>> answers;
    // The empty URL in the middle must still get its own answer at index 1, like the two real
    // ones.
    GetStreamsFrom({FServer.Url(QStringLiteral("/a")), QString(), FServer.Url(QStringLiteral("/b"))},
                   [&](qsizetype index, std::optional<QByteArray> answer) {
                       answers.emplace_back(index, answer.has_value());
                   });
    Options = options;
    // Sorted by index so the check holds whatever order the answers came in.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector<std::pair<qsizetype, bool>>{{0, false}, {1, false}, {2, false}}));
    EXPECT_TRUE(FServer.Requests().empty());
    // One line for the whole failed batch, not one per URL.
    EXPECT_EQ(ErrorLines(QStringLiteral("CommonUnit.GetStreamsFrom")), 1);
    EXPECT_EQ(ErrorLineCount(), 1);
}

TEST_F(HttpAccessTest, OnlyStatus200IsAnAnswer)
{
    // The status code is taken from the path, so /status/404 answers 404.
    FServer.Http().Get(R"(/status/(\d+))", [](const httplib::Request &request, httplib::Response &response) {
        response.status = std::stoi(request.matches[1]);
        // As HTTP has it: these answers have no body, so the connection can serve the next.
        if (response.status != 204 && response.status != 304)
            response.set_content("body", "application/octet-stream");
    });
    StartServer();

    // Only 200 counts as an answer; every other code, even 201 or 204, gives none.
    const struct
    {
        int Status;
        bool Answer;
    } cases[] = {{200, true}, {201, false}, {204, false}, {304, false}, {404, false}, {500, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Status);
        const QString url = FServer.Url(QStringLiteral("/status/%1").arg(c.Status));
        const auto stream = GetStreamFrom(url);
        EXPECT_EQ(stream.has_value(), c.Answer);
        if (stream) {
            EXPECT_EQ(*stream, QByteArray("body"));
        }
        // GetTextFrom adds a final line end, so the body "body" comes back as "body\n".
        EXPECT_EQ(GetTextFrom(url), c.Answer ? QStringLiteral("body\n") : QString());
    }
    // Another status is no failure: nothing is logged.
    EXPECT_EQ(ErrorLineCount(), 0);
}

TEST_F(HttpAccessTest, RedirectsAreFollowedUpToTen)
{
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    FServer.Http().Get(R"(/hop/(\d+))", [](const httplib::Request &request, httplib::Response &response) {
        const int left = std::stoi(request.matches[1]);
        if (left == 0)
            response.set_content("arrived", "application/octet-stream");
        else
            response.set_redirect("/hop/" + std::to_string(left - 1), 301);
    });
    StartServer();

    // Each hop redirects once, so /hop/10 reaches /hop/0 after ten redirects.
    EXPECT_EQ(GetStreamFrom(FServer.Url(QStringLiteral("/hop/1"))), QByteArray("arrived"));
    EXPECT_EQ(GetStreamFrom(FServer.Url(QStringLiteral("/hop/10"))), QByteArray("arrived"));
    EXPECT_EQ(ErrorLineCount(), 0);

    // Eleven redirects are one too many, so there is no answer.
    EXPECT_FALSE(GetStreamFrom(FServer.Url(QStringLiteral("/hop/11"))).has_value());
    // GetStreamFrom fails this case without logging, while GetTextFrom logs one line for the same
    // URL.
    EXPECT_EQ(ErrorLineCount(), 0);
    EXPECT_EQ(GetTextFrom(FServer.Url(QStringLiteral("/hop/11"))), QString());
    EXPECT_EQ(ErrorLines(QStringLiteral("CommonUnit.GetTextFrom")), 1);
}

TEST_F(HttpAccessTest, RedirectToAnotherSchemeIsRefused)
{
    const QString target = SupportPath(QStringLiteral("secret.txt"));
    // The file exists and holds text, so any answer at all would mean it had been read.
    WriteSupportFile(QStringLiteral("secret.txt"), "secret");
    FServer.Http().Get("/to-file", [&](const httplib::Request &, httplib::Response &response) {
        response.set_redirect("file://" + target.toStdString(), 302);
    });
    StartServer();

    // The redirect leads off HTTP, so it is not followed and no answer comes back.
    EXPECT_FALSE(GetStreamFrom(FServer.Url(QStringLiteral("/to-file"))).has_value());
    // A file URL given directly gets no answer either.
    EXPECT_FALSE(GetStreamFrom(QStringLiteral("file://") + target).has_value());
}

TEST_F(HttpAccessTest, CookiesLastForOneRequestOnly)
{
    FServer.Http().Get("/login", [](const httplib::Request &, httplib::Response &response) {
        response.set_header("Set-Cookie", "session=abc; Path=/");
        response.set_redirect("/whoami", 302);
    });
    FServer.Http().Get("/whoami", [](const httplib::Request &request, httplib::Response &response) {
        response.set_content("cookie=" + request.get_header_value("Cookie"), "application/octet-stream");
    });
    StartServer();

    // The cookie set by /login goes with the redirect to /whoami inside the same request.
    EXPECT_EQ(GetStreamFrom(FServer.Url(QStringLiteral("/login"))), QByteArray("cookie=session=abc"));
    // A new request starts with no cookies, so the Cookie header is empty.
    EXPECT_EQ(GetStreamFrom(FServer.Url(QStringLiteral("/whoami"))), QByteArray("cookie="));
}

TEST_F(HttpAccessTest, TextHasLFLineEndsAndNoByteOrderMark)
{
    std::string body;
    // The handler captures body by reference, so each case sets it before its request.
    FServer.Http().Get("/text", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(body, "application/octet-stream");
    });
    StartServer();

    const struct
    {
        const char *Name;
        std::string Body;
        QString Text;
    } cases[] = {
        {"CR LF, no final end", "one\r\ntwo\r\nthree", QStringLiteral("one\ntwo\nthree\n")},
        {"final end kept once", "one\ntwo\n", QStringLiteral("one\ntwo\n")},
        {"lone CR", "one\rtwo", QStringLiteral("one\ntwo\n")},
        {"empty line kept", "one\r\n\r\ntwo", QStringLiteral("one\n\ntwo\n")},
        {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", QStringLiteral("{\"a\":1}\n")},
        {"a second mark is the text's own", "\xEF\xBB\xBF\xEF\xBB\xBFx", QStringLiteral("\uFEFFx\n")},
        {"UTF-8", "caf\xC3\xA9", QStringLiteral("caf\u00E9\n")},
        {"empty body", "", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        body = c.Body;
        EXPECT_EQ(GetTextFrom(FServer.Url(QStringLiteral("/text"))), c.Text);
    }
}

TEST_F(HttpAccessTest, CompressedBodiesAreDecoded)
{
    // The CR LF in the text shows that GetStreamFrom returns the decoded bytes as they are,
    // without the line-end changes GetTextFrom makes.
    const std::string plain = "{\"title\":\"a compressed answer\"}\r\n" + std::string(2000, 'x');
    const struct
    {
        const char *Coding;
        std::string Bytes;
    } codings[] = {{"gzip", GzipBytes(plain)}, {"deflate", DeflateBytes(plain)}, {"br", BrotliBytes(plain)}};
    // The path chooses the coding, and the matching Content-Encoding header is sent with the body
    // coded that way.
    FServer.Http().Get(R"(/coded/(\w+))", [&](const httplib::Request &request, httplib::Response &response) {
        for (const auto &c : codings) {
            if (request.matches[1] == c.Coding) {
                response.set_header("Content-Encoding", c.Coding);
                response.set_content(c.Bytes, "application/octet-stream");
            }
        }
    });
    StartServer();

    for (const auto &c : codings) {
        SCOPED_TRACE(c.Coding);
        const QString url = FServer.Url(QStringLiteral("/coded/") + QLatin1String(c.Coding));
        EXPECT_EQ(GetStreamFrom(url), QByteArray::fromStdString(plain));
        // Every request offers all three codings, whichever one the server chooses.
        EXPECT_EQ(HeaderOfLastRequest("Accept-Encoding"), "gzip, deflate, br");
    }
}

TEST_F(HttpAccessTest, RequestHeadersComeFromTheOptionsOfTheMoment)
{
    FServer.Http().Get("/echo", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("ok", "application/octet-stream");
    });
    StartServer();
    const QString url = FServer.Url(QStringLiteral("/echo"));

    ASSERT_TRUE(GetStreamFrom(url).has_value());
    // By default these three headers carry the connection options unchanged.
    EXPECT_EQ(HeaderOfLastRequest("Accept"), Connection()->Accept().toStdString());
    EXPECT_EQ(HeaderOfLastRequest("Accept-Language"), Connection()->AcceptLanguage().toStdString());
    EXPECT_EQ(HeaderOfLastRequest("User-Agent"), Connection()->UserAgent().toStdString());
    EXPECT_EQ(HeaderOfLastRequest("Accept-Encoding"), "gzip, deflate, br");
    // Stored and shown on the Settings page, but sent nowhere.
    EXPECT_EQ(HeaderOfLastRequest("Content-Type"), "<absent>");
    EXPECT_EQ(HeaderOfLastRequest("Accept-Charset"), "<absent>");

    // A new user agent applies to the very next request, but a referer set in the options is still
    // not sent.
    Connection()->SetUserAgent(QStringLiteral("Tetravue test agent"));
    Connection()->SetReferer(QStringLiteral("https://example.org/"));
    ASSERT_TRUE(GetStreamFrom(url).has_value());
    EXPECT_EQ(HeaderOfLastRequest("User-Agent"), "Tetravue test agent");
    EXPECT_EQ(HeaderOfLastRequest("Referer"), "<absent>");

    // An empty option sends no header, not even libcurl's own default.
    Connection()->SetAccept(QString());
    // Setting an option to empty removes the header entirely.
    Connection()->SetUserAgent(QString());
    Connection()->SetAcceptEncoding(QString());
    ASSERT_TRUE(GetStreamFrom(url).has_value());
    EXPECT_EQ(HeaderOfLastRequest("Accept"), "<absent>");
    EXPECT_EQ(HeaderOfLastRequest("User-Agent"), "<absent>");
    EXPECT_EQ(HeaderOfLastRequest("Accept-Encoding"), "<absent>");
}

TEST_F(HttpAccessTest, AHeaderOptionWithLineBreaksGoesOutAsOneHeader)
{
    FServer.Http().Get("/echo", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("ok", "application/octet-stream");
    });
    StartServer();
    const struct
    {
        const char *Header;
        // Pointer to the setter, so one loop can test each header option the same way.
        void (TOptionsConnection::*Set)(const QString &);
    } options[] = {
        {"User-Agent", &TOptionsConnection::SetUserAgent},
        {"Accept", &TOptionsConnection::SetAccept},
        {"Accept-Language", &TOptionsConnection::SetAcceptLanguage},
    };
    const struct
    {
        const char *Name;
        QString Value;
        std::string Sent;
    } values[] = {
        {"CR LF", QStringLiteral("Tetravue\r\nX-Injected: 1"), "Tetravue X-Injected: 1"},
        {"LF", QStringLiteral("Tetravue\nX-Injected: 1"), "Tetravue X-Injected: 1"},
        {"CR", QStringLiteral("Tetravue\rX-Injected: 1"), "Tetravue X-Injected: 1"},
        // A break at the end would otherwise end the request's head there.
        {"at the end", QStringLiteral("Tetravue\r\n\r\n"), "Tetravue"},
    };
    for (const auto &option : options) {
        for (const auto &value : values) {
            SCOPED_TRACE(std::string(option.Header) + ", " + value.Name);
            // All three options are reset each time, so only the one under test carries a line
            // break.
            Options->Connection()->SetUserAgent(QStringLiteral("agent"));
            Options->Connection()->SetAccept(QStringLiteral("*/*"));
            Options->Connection()->SetAcceptLanguage(QStringLiteral("en"));
            (Options->Connection()->*option.Set)(value.Value);
            ASSERT_EQ(GetStreamFrom(FServer.Url(QStringLiteral("/echo"))), QByteArray("ok"));
            // Each break, CR LF included, is sent as a single space. The value is trimmed before
            // comparing, so the case with breaks at the end compares as the bare word.
            EXPECT_EQ(
                QString::fromStdString(HeaderOfLastRequest(option.Header)).trimmed().toStdString(),
                value.Sent);
            // The text after a break never shows up as a header line of its own.
            EXPECT_EQ(HeaderOfLastRequest("X-Injected"), "<absent>");
        }
    }
}

TEST_F(HttpAccessTest, RequestsReuseTheirConnectionAcrossThreads)
{
    // Runs once over plain HTTP and once over TLS, each time with its own local server.
    for (const auto scheme : {TLocalServer::TScheme::Http, TLocalServer::TScheme::Https}) {
        SCOPED_TRACE(scheme == TLocalServer::TScheme::Http ? "HTTP" : "HTTPS");
        TLocalServer server(scheme);
        server.Http().Get("/echo", [](const httplib::Request &, httplib::Response &response) {
            response.set_content("ok", "application/octet-stream");
        });
        server.Start();
        // Trusts the local server's certificate, so the HTTPS run can connect at all.
        SetTrustedCertificates(TLocalServer::Certificate());
        const QString url = server.Url(QStringLiteral("/echo"));

        // As GetVideoInfo on the main thread and a search on its own thread do.
        Connection()->SetUserAgent(QStringLiteral("first"));
        EXPECT_TRUE(GetStreamFrom(url).has_value());
        // The second request runs on another thread and is joined before the third starts, so the
        // three requests run one after another.
        std::thread search([&] { EXPECT_TRUE(GetStreamFrom(url).has_value()); });
        search.join();
        Connection()->SetUserAgent(QStringLiteral("third"));
        EXPECT_TRUE(GetStreamFrom(url).has_value());

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 3u);
        // Every request came from the same client port, so all three used one TCP connection.
        EXPECT_EQ(requests[1].RemotePort, requests[0].RemotePort);
        EXPECT_EQ(requests[2].RemotePort, requests[0].RemotePort);
        // A kept connection still carries the options of the moment.
        EXPECT_EQ(requests[2].Headers.find("User-Agent")->second, "third");
        // Closes the kept connection before this loop's server is destroyed and the next scheme
        // starts.
        CloseKeptConnections();
    }
}

TEST_F(HttpAccessTest, AStallFailsAfterTheReadTimeOut)
{
    // /body/<bytes>/<pause ms>/<pieces>: the bytes, a pause, then 10-byte pieces 50 ms apart.
    FServer.Http().Get(R"(/body/(\d+)/(\d+)/(\d+))", [](const httplib::Request &request,
                                                        httplib::Response &response) {
        // Example: /body/3/0/30 sends "aaa" at once, then 30 pieces of 10 bytes 50 ms apart.
        const size_t first = std::stoul(request.matches[1]);
        const auto pause = std::chrono::milliseconds(std::stoi(request.matches[2]));
        const int pieces = std::stoi(request.matches[3]);
        response.set_chunked_content_provider(
            "application/octet-stream", [=](size_t, httplib::DataSink &sink) {
                const std::string head(first, 'a');
                sink.write(head.data(), head.size());
                std::this_thread::sleep_for(pause);
                for (int i = 0; i < pieces; ++i) {
                    sink.write("0123456789", 10);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                sink.done();
                return true;
            });
    });
    StartServer();
    const struct
    {
        const char *Name;
        const char *Path;
        int ReadMs;
        qsizetype Length; // of the text; 0: the request fails
    } cases[] = {
        // Pauses the old whole-second speed check let pass.
        {"3 bytes, then a pause", "/body/3/2500/1", 300, 0},
        {"100 KB, then a pause", "/body/102400/2500/1", 300, 0},
        {"a trickle longer than the time-out", "/body/3/0/30", 1000, 3 + 300 + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Connection()->SetReadTimeout(c.ReadMs);
        // Counting before the call checks that this case alone adds a line.
        const int before = ErrorLines(QStringLiteral("CommonUnit.GetTextFrom"));
        EXPECT_EQ(GetTextFrom(FServer.Url(QLatin1String(c.Path))).size(), c.Length);
        EXPECT_EQ(ErrorLines(QStringLiteral("CommonUnit.GetTextFrom")),
                  before + (c.Length == 0 ? 1 : 0));
        if (c.Length == 0) {
            const QString log = QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log")));
            // The error line names the time-out in milliseconds that the request used.
            EXPECT_TRUE(
                log.trimmed().endsWith(QStringLiteral("nothing received for %1 ms").arg(c.ReadMs)))
                << log.toStdString();
        }
    }
}

TEST_F(HttpAccessTest, ASilentHostFailsAfterTheTimeOuts)
{
    // Silent accepts connections but never answers; unreachable never completes a connection.
    TSilentHost silent;
    TUnreachableHost unreachable;
    const struct
    {
        const char *Name;
        QString Origin;
        int ConnectMs;
        int ReadMs;
        const char *Reason; // a pattern of libcurl's words, which the error line gives
    } cases[] = {
        {"connected, no answer", silent.Origin(), 30000, 1000, "nothing received for 1000 ms"},
        {"no connection", unreachable.Origin(), 300, 30000,
         "(connect|connection).*(timeout|timed out)|Timeout was reached"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // For each case, the time-out that should fire is short and the other is 30 s, so the
        // reason in the log shows which one ended the request.
        Connection()->SetConnectionTimeout(c.ConnectMs);
        Connection()->SetReadTimeout(c.ReadMs);
        EXPECT_FALSE(GetStreamFrom(c.Origin).has_value());
        // Counted after GetStreamFrom, so only the GetTextFrom call is checked for its one line.
        const int before = ErrorLines(QStringLiteral("CommonUnit.GetTextFrom"));
        EXPECT_EQ(GetTextFrom(c.Origin), QString());
        EXPECT_EQ(ErrorLines(QStringLiteral("CommonUnit.GetTextFrom")), before + 1);
        const QString log = QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log")));
        // Only the newest log line is matched, since earlier cases wrote lines of their own.
        const QString last = log.trimmed().section(QLatin1Char('\n'), -1);
        EXPECT_TRUE(last.contains(QRegularExpression(QLatin1String(c.Reason), QRegularExpression::CaseInsensitiveOption)))
            << last.toStdString();
    }
}

TEST_F(HttpAccessTest, CancelStopsAWaitingRequestSilently)
{
    TSilentHost host;
    // No time-outs at all: only the cancel can end these requests.
    Options->Connection()->SetConnectionTimeout(0);
    Options->Connection()->SetReadTimeout(0);
    THttpCancel cancel;
    QString text = QStringLiteral("unset");
    // text starts as "unset", so the empty result shows that GetTextFrom really returned.
    std::thread worker([&] { text = GetTextFrom(host.Origin() + QStringLiteral("/page"), &cancel); });
    // The cancel comes only after the request has reached the host and is waiting.
    ASSERT_TRUE(host.WaitForConnection());
    cancel.Cancel();
    worker.join();
    EXPECT_EQ(text, QString());
    // Ending a request by cancel writes no error line.
    EXPECT_EQ(ErrorLineCount(), 0);

    // A cancelled token stops every later request before it reads an option.
    delete Options;
    // With Options gone, a request that read an option could not run. Unlike a missing client,
    // which logs a line, a cancelled token logs nothing.
    Options = nullptr;
    EXPECT_FALSE(GetStreamFrom(host.Origin(), &cancel).has_value());
    EXPECT_EQ(GetTextFrom(host.Origin(), &cancel), QString());
    EXPECT_EQ(ErrorLineCount(), 0);
}

// What a termination signal does: a request that waits on a silent server ends at once and
// silently, on whichever thread it runs, and every later request fails at once without going
// out. The abort lasts as long as the process: the case runs in a child.
TEST_F(HttpAccessTest, AnAbortEndsAWaitingRequestAndEveryLaterOne)
{
    // The parent runs this same test in a child process and passes if the child does. The abort
    // then leaves no trace in the parent's later tests.
    if (!InChildProcess()) {
        EXPECT_TRUE(RunInChildProcess(
            QStringLiteral("HttpAccessTest.AnAbortEndsAWaitingRequestAndEveryLaterOne"), {}));
        return;
    }
    TSilentHost host;
    // No time-outs at all: only the abort can end the request, and nothing else wakes its wait.
    Options->Connection()->SetConnectionTimeout(0);
    Options->Connection()->SetReadTimeout(0);
    // Stays 0 until the requesting thread stores its own id, which the termination thread needs
    // before it aborts.
    std::atomic<int> requester{0};
    std::thread termination([&] {
        // While the request waits for its answer with nothing else to end the wait: an abort
        // before the wait is seen before it, and a timer of libcurl's would end it anyway.
        EXPECT_TRUE(host.WaitForConnection());
        EXPECT_TRUE(WaitUntilPollingForEver(requester));
        // Nothing has aborted requests before this point, so the abort seen later is this thread's
        // own.
        EXPECT_FALSE(HTTPRequestsAborted());
        AbortHTTPRequests();
    });
    std::optional<QByteArray> answer = QByteArray("unset");
    // The request runs on this thread while another thread does the abort, so it covers a request
    // that is not on the thread sending the abort.
    ExpectReturns("The request that waited when the abort came", [&] {
        requester = CurrentThreadId();
        answer = GetStreamFrom(host.Origin() + QStringLiteral("/page"));
    });
    termination.join();
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(HTTPRequestsAborted());

    EXPECT_EQ(GetTextFrom(host.Origin()), QString());
    EXPECT_FALSE(GetStreamFrom(host.Origin()).has_value());
    // The host saw just the one connection of the waiting request, so the later requests never
    // went out.
    EXPECT_EQ(host.Connections(), 1);
    EXPECT_EQ(ErrorLineCount(), 0);
}
