#include "HoldingClients.h"
#include "LocalPageServer.h"
#include "PageServer.h"
#include "TestSupport.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(PageServer, ServesKnownFilesOnlyOnLoopback)
{
    TPageServer server(FixturePagesFolder());
    ASSERT_TRUE(server.Start());
    ASSERT_GT(server.Port(), 0);
    EXPECT_EQ(server.Url(QStringLiteral("/tetravue/x.html")).toString(),
              QStringLiteral("http://localhost:%1/tetravue/x.html").arg(server.Port()));

    httplib::Client client("127.0.0.1", server.Port());
    struct Row
    {
        const char *method;
        const char *path;
        int status;
    };
    const Row rows[] = {
        {"GET", "/gate.html", 200},
        {"GET", "/gate.html?gate=0f1e&frame", 200}, // a page's address carries its gate's key
        {"GET", "/nope.html", 404},
        {"GET", "/../CMakeLists.txt", 404},
        {"GET", "/%2e%2e/LocalPageServer.h", 404},
        {"GET", "/pages/gate.html", 404},
        {"HEAD", "/gate.html", 200},
        {"HEAD", "/nope.html", 404},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path);
        const auto result = std::string(row.method) == "GET" ? client.Get(row.path)
                                                              : client.Head(row.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, row.status);
    }
    const auto page = client.Get("/gate.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("tetravue:"), std::string::npos);
    // Pages go out as they are, whatever the client accepts: on the loopback interface
    // compressing them costs more time than it saves.
    const auto plain = client.Get("/gate.html", {{"Accept-Encoding", "br, gzip, deflate"}});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("Content-Encoding"))
        << plain->get_header_value("Content-Encoding");
    EXPECT_EQ(plain->body, page->body);

    const int port = server.Port();
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/gate.html")); // nothing left listening
}

namespace {

void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// A page goes out with the scripts of its own folder inside it, so that it needs no second
// request; a script that cannot stand inside a page and every other element stay as written.
TEST(PageServer, ServesPagesWithTheirOwnScriptsInside)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    WriteFile(root.filePath("own.js"), "var own = 1;");
    WriteFile(root.filePath("ends.js"), "var s = '</SCRIPT>';\n");
    WriteFile(root.filePath("comment.js"), "var c = '<!--';\n");
    WriteFile(root.filePath("sub/deep.js"), "var deep = 1;\n");
    // Elements that stay as written: attributes besides src, a script that cannot stand in a
    // page, one that does not exist, one of another folder, one of another host.
    const std::string kept = "<script src=\"own.js\" defer></script>\n"
                             "<script src=\"ends.js\"></script>\n"
                             "<script src=\"comment.js\"></script>\n"
                             "<script src=\"missing.js\"></script>\n"
                             "<script src=\"sub/deep.js\"></script>\n"
                             "<script src=\"https://example.com/own.js\"></script>\n";
    const std::string own = "<script>\nvar own = 1;\n//# sourceURL=own.js\n</script>";
    WriteFile(root.filePath("page.html"),
              QByteArray::fromStdString("<p><script src=\"own.js\"></script>\n" + kept +
                                        "<script src=\"own.js\"></script></p>"));
    WriteFile(root.filePath("sub/inner.html"),
              "<script src=\"deep.js\"></script><script src=\"own.js\"></script>");

    TPageServer server(root.path());
    ASSERT_TRUE(server.Start());
    httplib::Client client("127.0.0.1", server.Port());
    struct Row
    {
        const char *path;
        const char *body;
    };
    const std::string page = "<p>" + own + "\n" + kept + own + "</p>";
    const Row rows[] = {
        {"/page.html", page.c_str()},
        {"/sub/inner.html", "<script>\nvar deep = 1;\n//# sourceURL=deep.js\n</script>"
                            "<script src=\"own.js\"></script>"},
        {"/own.js", "var own = 1;"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const auto result = client.Get(row.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, row.body);
    }
}

namespace {

// A connection to the server on 127.0.0.1 that has sent nothing yet; -1 when refused. A read
// from it gives up after 30 s, so that a server that never answers fails the test instead of
// hanging it.
int ConnectTo(int port)
{
    const int socket = ConnectToLoopback(port);
    const timeval patience{30, 0};
    if (socket >= 0)
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    return socket;
}

// Sends what the server takes of Bytes: one that refuses a request may close before it has
// read it all.
void Send(int socket, const std::string &bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t count = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += std::size_t(count);
    }
}

// True when the server has closed the connection: at its end, or reset where data it never
// read was left. With MSG_DONTWAIT, true only when it has closed it already.
bool ClosedByServer(int socket, int flags = 0)
{
    char byte = 0;
    const ssize_t received = ::recv(socket, &byte, 1, flags | MSG_PEEK);
    return received == 0 || (received < 0 && errno == ECONNRESET);
}

struct TAnswer
{
    int Status = 0;   // 0 when no answer came
    std::string Head; // the status line and the headers
    std::string Body;
    bool Closed = false; // the server closed the connection after the answer
    // From the last byte received to the close.
    std::chrono::steady_clock::duration Lingered{};
};

// Reads everything until the server closes the connection.
TAnswer ReadAnswer(int socket)
{
    std::string received;
    char buffer[4096];
    TAnswer answer;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t count = ::recv(socket, buffer, sizeof(buffer), 0);
        if (count <= 0) {
            answer.Closed = count == 0 || errno == ECONNRESET;
            answer.Lingered = std::chrono::steady_clock::now() - last;
            break;
        }
        received.append(buffer, std::size_t(count));
        last = std::chrono::steady_clock::now();
    }
    const std::size_t end = received.find("\r\n\r\n");
    answer.Head = received.substr(0, end);
    if (end != std::string::npos)
        answer.Body = received.substr(end + 4);
    if (received.starts_with("HTTP/1.1 "))
        answer.Status = std::atoi(received.c_str() + 9);
    return answer;
}

// Text with "{host}" standing for the server's own address and "{port}" for its port.
std::string ForServer(std::string text, int port)
{
    const std::pair<std::string, std::string> names[] = {
        {"{host}", "127.0.0.1:" + std::to_string(port)}, {"{port}", std::to_string(port)}};
    for (const auto &[name, value] : names) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
            text.replace(at, name.size(), value);
    }
    return text;
}

// Sends Request on a connection of its own and reads the answer.
TAnswer Exchange(int port, const std::string &request)
{
    const int socket = ConnectTo(port);
    if (socket < 0)
        return {};
    Send(socket, request);
    TAnswer answer = ReadAnswer(socket);
    ::close(socket);
    return answer;
}

} // namespace

// Only what the web views need is answered: GET and HEAD of the server's own files, asked for
// by the address the server is reached at. Any site the browser shows can send requests to
// 127.0.0.1, and, under a name of its own that it points there, read the answers as its own:
// a foreign Host is refused. A body is never wanted, so it is refused before it is read.
TEST(PageServer, AnswersOnlyWhatTheViewsNeed)
{
    TPageServer server(FixturePagesFolder());
    ASSERT_TRUE(server.Start());
    const int port = server.Port();
    const auto page = httplib::Client("127.0.0.1", port).Get("/gate.html");
    ASSERT_TRUE(page);
    ASSERT_FALSE(page->body.empty());
    struct Row
    {
        const char *what;
        const char *request;
        int status;
        const char *header; // a line the answer's head holds, or nullptr
        bool page;          // the answer carries the page
    };
    const std::string length = "Content-Length: " + std::to_string(page->body.size());
    const Row rows[] = {
        {"a page", "GET /gate.html HTTP/1.1\r\nHost: {host}\r\n\r\n", 200,
         "Cache-Control: no-cache", true},
        {"a page with its gate's key, by the name localhost in any case",
         "GET /gate.html?gate=0f1e HTTP/1.1\r\nHost: LocalHost:{port}\r\n\r\n", 200, nullptr, true},
        {"a body announced as none",
         "GET /gate.html HTTP/1.1\r\nHost: {host}\r\nContent-Length: 0\r\n\r\n", 200, nullptr,
         true},
        {"the headers of a page", "HEAD /gate.html HTTP/1.1\r\nHost: {host}\r\n\r\n", 200,
         length.c_str(), false},
        {"a foreign host", "GET /gate.html HTTP/1.1\r\nHost: rebound.example:{port}\r\n\r\n", 421,
         nullptr, false},
        {"a foreign host on the default port",
         "GET /gate.html HTTP/1.1\r\nHost: rebound.example\r\n\r\n", 421, nullptr, false},
        {"our host on another port", "GET /gate.html HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", 421,
         nullptr, false},
        {"no host", "GET /gate.html HTTP/1.1\r\n\r\n", 400, nullptr, false},
        {"two hosts",
         "GET /gate.html HTTP/1.1\r\nHost: {host}\r\nHost: rebound.example:{port}\r\n\r\n", 400,
         nullptr, false},
        {"another method", "PUT /gate.html HTTP/1.1\r\nHost: {host}\r\n\r\n", 405,
         "Allow: GET, HEAD", false},
        {"a large body announced and never sent",
         "POST /gate.html HTTP/1.1\r\nHost: {host}\r\nContent-Length: 500000000\r\n\r\n", 413,
         nullptr, false},
        {"a body in chunks",
         "GET /gate.html HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\n\r\n", 413,
         nullptr, false},
        {"a body of one byte, announced and never sent",
         "GET /gate.html HTTP/1.1\r\nHost: {host}\r\nContent-Length: 1\r\n\r\n", 413, nullptr,
         false},
        {"not a request", "hello\r\n\r\n", 400, nullptr, false},
        {"another version", "GET /gate.html HTTP/2.0\r\nHost: {host}\r\n\r\n", 400, nullptr,
         false},
        // Other readers would take these lines otherwise.
        {"a line ended by a bare line feed",
         "GET /gate.html HTTP/1.1\r\nX-A: b\nHost: {host}\r\n\r\n", 400, nullptr, false},
        {"a blank in a header name", "GET /gate.html HTTP/1.1\r\nHost: {host}\r\nX A: b\r\n\r\n",
         400, nullptr, false},
        {"a tab in a header name", "GET /gate.html HTTP/1.1\r\nHost: {host}\r\nX\tA: b\r\n\r\n",
         400, nullptr, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const TAnswer answer = Exchange(port, ForServer(row.request, port));
        EXPECT_EQ(answer.Status, row.status) << answer.Head;
        EXPECT_NE(answer.Head.find("\r\nConnection: close"), std::string::npos) << answer.Head;
        if (row.header != nullptr) {
            EXPECT_NE(answer.Head.find(std::string("\r\n") + row.header + "\r\n"),
                      std::string::npos)
                << answer.Head;
        }
        EXPECT_TRUE(answer.Body == (row.page ? page->body : std::string()))
            << answer.Body.size() << " bytes of body";
        EXPECT_TRUE(answer.Closed);
        // With its answer, not by the five seconds a client has to take one.
        EXPECT_LT(answer.Lingered, std::chrono::milliseconds(2500));
    }
}

// A head beyond the bound, of one long line or of many short ones, is refused as soon as it
// passes the bound, without waiting for its end, and its connection is closed. A whole head at
// the bounds is answered.
TEST(PageServer, RefusesAnOversizedHeadAtOnce)
{
    TPageServer server(FixturePagesFolder());
    ASSERT_TRUE(server.Start());
    const int port = server.Port();
    // The request line, the host and HeaderLines - 1 more lines.
    const auto lines = [port](int HeaderLines) {
        std::string head = ForServer("GET /gate.html HTTP/1.1\r\nHost: {host}\r\n", port);
        for (int i = 1; i < HeaderLines; ++i)
            head += "X-Line: " + std::to_string(i) + "\r\n";
        return head;
    };
    // A whole head of Size bytes, its empty line included.
    const auto sized = [&](std::size_t Size) {
        std::string head = lines(1) + "X-Pad: ";
        return head + std::string(Size - head.size() - 4, 'a') + "\r\n\r\n";
    };
    struct Row
    {
        const char *what;
        std::string head;
        int status;
    };
    const Row rows[] = {
        // Never ended by its empty line.
        {"one long header line",
         lines(1) + "X-Long: " + std::string(9000, 'a'), 431},
        {"a long request line", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n", 431},
        {"many short lines", lines(66), 431},
        // Whole.
        {"8 KiB", sized(8192), 200},
        {"a byte more, its end within what is read", sized(8193), 431},
        {"64 header lines", lines(64) + "\r\n", 200},
        {"65 header lines", lines(65) + "\r\n", 431},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const int socket = ConnectTo(port);
        ASSERT_GE(socket, 0);
        Send(socket, row.head);
        const TAnswer answer = ReadAnswer(socket);
        EXPECT_EQ(answer.Status, row.status) << answer.Head;
        EXPECT_TRUE(answer.Closed);
        ::close(socket);
    }
}

// Local programs that open connections and send nothing, or their heads a byte at a time, and
// connect again whenever they are closed, must not hold back the views' pages: one is answered
// while 50 of them hold.
TEST(PageServer, AnswersWhileManyConnectionsHold)
{
    TPageServer server(FixturePagesFolder());
    ASSERT_TRUE(server.Start());
    const THoldingClients holders(server.Port(), 50, std::chrono::milliseconds(100));
    // Once the server has closed each of them, it has dealt with every one, and they all hold
    // again.
    ASSERT_TRUE(PumpUntil([&] { return holders.EachCut(); }))
        << "the server kept some of them for good; closed " << holders.Cut() << " times";
    const TAnswer page = Exchange(
        server.Port(), ForServer("GET /gate.html HTTP/1.1\r\nHost: {host}\r\n\r\n", server.Port()));
    EXPECT_EQ(page.Status, 200) << page.Head;
}

// A flood of connections beyond what the server keeps open, each with a head begun, closes the
// oldest of them, so that it neither runs out of file descriptors nor holds back a prompt client.
// A connection still sending its answer, older than all of them, is not one of those closed.
TEST(PageServer, AFloodOfConnectionsClosesTheOldest)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    WriteFile(root.filePath("page.html"), "<p>page</p>");
    // Beyond what the system's buffers take while the client reads nothing.
    const QByteArray large(16 * 1024 * 1024, 'a');
    WriteFile(root.filePath("large.bin"), large);
    TPageServer server(root.path());
    ASSERT_TRUE(server.Start());
    const int answered = ConnectTo(server.Port());
    ASSERT_GE(answered, 0);
    Send(answered, ForServer("GET /large.bin HTTP/1.1\r\nHost: {host}\r\n\r\n", server.Port()));
    char first = 0;
    ASSERT_EQ(::recv(answered, &first, 1, MSG_PEEK), 1); // the answer has begun
    std::vector<int> flood;
    for (int i = 0; i < 300; ++i) {
        flood.push_back(ConnectTo(server.Port()));
        ASSERT_GE(flood.back(), 0);
        Send(flood.back(), "G");
    }
    // Taken after all of them: the server has taken them all by the time it answers.
    const TAnswer page = Exchange(
        server.Port(), ForServer("GET /page.html HTTP/1.1\r\nHost: {host}\r\n\r\n", server.Port()));
    EXPECT_EQ(page.Status, 200) << page.Head;
    // At most 128 open, the page's own connection and the answered one among them. (A slow run
    // closes more of them, after two seconds without a whole head.)
    int oldestOpen = 0;
    for (std::size_t i = 0; i < flood.size(); ++i) {
        oldestOpen += i < flood.size() - 126 && !ClosedByServer(flood[i], MSG_DONTWAIT) ? 1 : 0;
        ::close(flood[i]);
    }
    EXPECT_EQ(oldestOpen, 0);
    const TAnswer whole = ReadAnswer(answered);
    ::close(answered);
    EXPECT_EQ(whole.Status, 200) << whole.Head;
    EXPECT_EQ(whole.Body.size(), std::size_t(large.size()));
}

// A server stopped at once after its start (a program that ends straight away) must not keep
// listening: the stop would then wait for ever.
TEST(PageServer, StopRightAfterStartReturns)
{
    ExpectReturns("Stop right after Start", [] {
        for (int i = 0; i < 100; ++i) {
            TPageServer server(FixturePagesFolder());
            if (!server.Start())
                break;
            server.Stop();
        }
    });
}

namespace {

// The bytes of address space the process has mapped; 0 when the system does not say.
rlim_t AddressSpaceInUse()
{
    const QByteArray status = ReadFileBytes(QStringLiteral("/proc/self/status"));
    const qsizetype at = status.indexOf("\nVmSize:");
    if (at < 0)
        return 0;
    const QByteArray line = status.mid(at + 8, status.indexOf('\n', at + 1) - at - 8);
    return rlim_t(line.trimmed().split(' ').first().toULongLong()) * 1024; // "<n> kB"
}

} // namespace

// A start that cannot make its thread (no room left for the thread's stack) says so at once.
// The lowered limit holds for the whole process: the case runs in a child.
TEST(PageServer, AStartWithoutAThreadReturnsFalse)
{
    if (!InChildProcess()) {
        EXPECT_TRUE(RunInChildProcess(QStringLiteral("PageServer.AStartWithoutAThreadReturnsFalse"), {}));
        return;
    }
    TPageServer server(FixturePagesFolder());
    bool started = true;
    ExpectReturns("Start without a thread", [&] {
        const rlim_t inUse = AddressSpaceInUse();
        ASSERT_GT(inUse, 0U);
        rlimit old = {};
        ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
        // Room for what Start allocates, far from a thread's stack of megabytes.
        rlimit low = old;
        low.rlim_cur = inUse + 512 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &low), 0);
        started = server.Start();
        ::setrlimit(RLIMIT_AS, &old);
    });
    EXPECT_FALSE(started);
    EXPECT_FALSE(server.IsRunning());
}

// Web views would keep their connections open after a page has loaded, and open some before
// they ask anything; another client may be halfway through its head. Stop closes them all and
// waits for none: the guard is far beyond what closing them takes.
TEST(PageServer, StopEndsOpenConnectionsAtOnce)
{
    TPageServer server(FixturePagesFolder());
    ASSERT_TRUE(server.Start());
    httplib::Client keptAlive("127.0.0.1", server.Port());
    keptAlive.set_keep_alive(true);
    const auto page = keptAlive.Get("/gate.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const int silent = ConnectTo(server.Port());
    ASSERT_GE(silent, 0);
    const int halfway = ConnectTo(server.Port());
    ASSERT_GE(halfway, 0);
    Send(halfway, "GET /gate.html HTTP/1.1\r\n");

    ExpectReturns("Stop with open connections", [&server] { server.Stop(); },
                  std::chrono::seconds(1));

    for (const int socket : {silent, halfway}) {
        EXPECT_TRUE(ClosedByServer(socket)) << std::strerror(errno);
        ::close(socket);
    }
    EXPECT_FALSE(keptAlive.Get("/gate.html"));
}

// A web view may send its request tens of milliseconds after it has connected; the server must
// not have given up on the connection by then. One that has sent nothing is closed after a
// second, one that has begun its head within it after two: about a second apart, unanswered.
TEST(PageServer, GivesAClientASecondToBeginItsHeadAndTwoToEndIt)
{
    TPageServer server(FixturePagesFolder());
    ASSERT_TRUE(server.Start());
    const int port = server.Port();
    const int late = ConnectTo(port);
    ASSERT_GE(late, 0);
    // The slow client itself, not a wait for something.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Send(late, ForServer("GET /gate.html HTTP/1.1\r\nHost: {host}\r\n", port) + "\r\n");
    EXPECT_EQ(ReadAnswer(late).Status, 200);
    ::close(late);

    const int silent = ConnectTo(port);
    const int begun = ConnectTo(port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(begun, 0);
    Send(begun, "GET /gate.html HTTP/1.1\r\n");
    const TAnswer silentEnd = ReadAnswer(silent);
    const auto silentClosed = std::chrono::steady_clock::now();
    const TAnswer begunEnd = ReadAnswer(begun);
    const auto begunClosed = std::chrono::steady_clock::now();
    for (const TAnswer *end : {&silentEnd, &begunEnd}) {
        EXPECT_TRUE(end->Closed);
        EXPECT_EQ(end->Status, 0) << end->Head;
    }
    // Half the second between them: a server held up for longer than that is not expected.
    EXPECT_GT(begunClosed - silentClosed, std::chrono::milliseconds(500));
    ::close(silent);
    ::close(begun);
}
