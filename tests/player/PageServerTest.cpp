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
#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The server answers GET for the files it was made with and nothing else.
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
        {"POST", "/gate.html", 404},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.path);
        const auto result = std::string(row.method) == "GET" ? client.Get(row.path)
                                                              : client.Post(row.path, "x", "text/plain");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status == 405 ? 404 : result->status, row.status);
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

// A connection to the server on 127.0.0.1 that sends nothing.
int ConnectTo(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

} // namespace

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

// Web views would keep their connections open after a page has loaded, and open some before
// they ask anything. Neither may hold the stop up for longer than the second a connection is
// given for its request.
TEST(PageServer, StopEndsIdleConnections)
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

    ExpectReturns("Stop with idle connections", [&server] { server.Stop(); });

    // Closed by the server: at its end, or reset where it was still waiting to be accepted.
    char byte = 0;
    const ssize_t received = ::recv(silent, &byte, 1, 0);
    EXPECT_TRUE(received == 0 || (received < 0 && errno == ECONNRESET))
        << received << " " << std::strerror(errno);
    ::close(silent);
    EXPECT_FALSE(keptAlive.Get("/gate.html"));
}

// A web view may send its request tens of milliseconds after it has connected; the server must
// not have given up on the connection by then.
TEST(PageServer, AnswersARequestThatComesAWhileAfterItsConnection)
{
    TPageServer server(FixturePagesFolder());
    ASSERT_TRUE(server.Start());
    const int socket = ConnectTo(server.Port());
    ASSERT_GE(socket, 0);
    // The slow client itself, not a wait for something.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string request = "GET /gate.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(socket, request.data(), request.size(), MSG_NOSIGNAL),
              ssize_t(request.size()));
    char status[12] = {};
    const ssize_t received = ::recv(socket, status, sizeof(status), MSG_WAITALL);
    EXPECT_EQ(std::string(status, size_t(std::max<ssize_t>(received, 0))), "HTTP/1.1 200")
        << received << " " << std::strerror(errno);
    ::close(socket);
}
