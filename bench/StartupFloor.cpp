// The floor of the start-up benchmark: what a bare Qt WebEngine program takes for what the
// application does at start. It shows a 630 x 406 window; once that window is on screen, a
// 1280 x 720 window whose four web views, in a 2 x 2 grid, each load a tiny page from its own
// server on 127.0.0.1. SIGTERM ends it the orderly way: the event loop ends, the views go
// before the application object, the server stops last.

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>
#include <csignal>
#include <functional>
#include <httplib.h>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
}

constexpr const char *kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Floor</title>"
    "</head><body><p>floor</p></body></html>";

// Calls Then once, after the window's first expose has been handled.
class TFirstExpose : public QObject
{
public:
    TFirstExpose(QWindow *window, std::function<void()> then)
        : QObject(window), FThen(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, FThen);
        }
        return false;
    }

private:
    std::function<void()> FThen;
};

} // namespace

int main(int argc, char **argv)
{
    httplib::Server server;
    server.Get("/tiny.html", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(kPage, "text/html; charset=utf-8");
    });
    // Each answer leaves at once, not after the client's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::thread serving([&server] { server.listen_after_bind(); });
    const QUrl page(QStringLiteral("http://127.0.0.1:%1/tiny.html").arg(port));

    int result = 0;
    {
        QApplication app(argc, argv);
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0)
            return 1;
        QSocketNotifier terminate(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(&terminate, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGTERM, OnTerminate);

        QWidget control;
        control.setWindowTitle(QStringLiteral("Floor"));
        control.resize(630, 406);
        std::unique_ptr<QWidget> video;
        control.show();
        new TFirstExpose(control.windowHandle(), [&] {
            video = std::make_unique<QWidget>();
            video->setWindowTitle(QStringLiteral("Floor views"));
            auto *grid = new QGridLayout(video.get());
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setSpacing(2);
            for (int n = 0; n < 4; ++n) {
                auto *view = new QWebEngineView(video.get());
                grid->addWidget(view, n / 2, n % 2);
                view->load(page);
            }
            video->resize(1280, 720);
            video->show();
        });
        result = QApplication::exec();
        video.reset();
    }
    // The page server stops while its idle keep-alive connections may still be open: the web
    // engine has ended and closed them.
    server.stop();
    serving.join();
    return result;
}
