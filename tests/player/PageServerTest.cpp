#include "LocalPageServer.h"
#include "PageServer.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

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

    const int port = server.Port();
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/gate.html")); // nothing left listening
}

// A server stopped at once after its start (a program that ends straight away) must not keep
// listening: the stop would then wait for ever. A stop that does not come back is a hang, so
// the cycles run on a thread of their own and a stuck one ends the test process.
TEST(PageServer, StopRightAfterStartReturns)
{
    auto done = std::make_shared<std::promise<void>>();
    std::thread cycles([done] {
        for (int i = 0; i < 100; ++i) {
            TPageServer server(FixturePagesFolder());
            if (!server.Start())
                break;
            server.Stop();
        }
        done->set_value();
    });
    if (done->get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "Stop right after Start never returned";
        std::_Exit(1);
    }
    cycles.join();
}
