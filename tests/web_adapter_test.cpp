// The real web adapter against an HTTP server that each test starts on 127.0.0.1.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>

#include "app/Unit1.h"
#include "platform/fake_platform.h"
#include "platform/qt_web_browser.h"
#include "platform/recording_message_boxes.h"
#include "event_wait.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// These addresses carry no scheme. The adapter requests only their path from the configured base
// URL, as the recorded paths "/files/..." show.
constexpr const char* kVersionAddress = "www.corvane.com.br/files/orveltool.ver";
constexpr const char* kReleaseAddress = "www.corvane.com.br/files/OrvelTool v2.44.A.exe";
constexpr const char* kReleaseName = "OrvelTool v2.44.A.exe";
const QByteArray kOwnToken = "#*$(002.043.065@@002.043.065)$*#";

// Runs the event loop until done returns true or the limit passes, and returns whether done was
// reached.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return orvel::testing::RunEventsUntil(done, limit);
}

// A deterministic, non-repeating payload.
QByteArray Payload(int size) {
    // Each byte is the low byte of a 32-bit state that is shifted and xored after every step, so
    // equal seeds give equal payloads.
    QByteArray b(size, '\0');
    uint32_t x = 2463534242u;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<char>(x);
    }
    return b;
}

// A minimal HTTP/1.1 server: one reply per connection, then it closes.
class LocalHttpServer {
public:
    // The mode decides how much of the body goes out and when the connection closes.
    enum class Mode {
        Whole,       // the full reply at once
        HoldFirst,   // headers and `firstBytes` of the body, the rest on Release()
        DropAfter,   // headers and `firstBytes` of the body, then the connection is closed
    };
    struct Route {
        int status = 200;
        QByteArray contentType = "text/plain";
        QByteArray body;
        Mode mode = Mode::Whole;
        int firstBytes = 0;
    };
    struct Request {
        QString path;
        QByteArray head;
    };

    LocalHttpServer() {
        // Port 0 lets the system choose a free port, and BaseUrl reads that port back.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several connections, so the loop takes every
            // one that is pending.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // Using s as the context drops this connection when the socket is destroyed.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { OnData(s); });
            }
        });
    }

    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

    std::map<QString, Route> routes;
    std::vector<Request> requests;

    // Sends the rest of every held reply and closes its connection.
    void Release() {
        // The QPointer becomes null once its socket is deleted, so sockets that are already gone
        // are skipped.
        for (auto& [socket, rest] : held_) {
            if (!socket) continue;
            socket->write(rest);
            socket->disconnectFromHost();
        }
        // Clearing the list makes a second Release a no-op.
        held_.clear();
    }

private:
    // Request bytes are gathered per socket until the blank line that ends the headers; any
    // request body is ignored.
    void OnData(QTcpSocket* s) {
        QByteArray& buffer = pending_[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // The headers are not complete yet, so the buffer waits for the next readyRead.
        if (end < 0) return;
        const QByteArray head = buffer.left(end);
        pending_.erase(s);
        // A request line such as "GET /files/x HTTP/1.1" split on spaces puts the path at index 1.
        // It is percent-decoded so routes can be written with plain spaces, as in the release
        // name.
        const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
        const QString path = first.size() > 1 ? QUrl::fromPercentEncoding(first[1]) : QString();
        requests.push_back({path, head});

        const auto it = routes.find(path);
        // An unknown path gets a 404 HTML page.
        const Route route = it != routes.end() ? it->second : Route{404, "text/html", "<html><body>404</body></html>"};
        // Content-Length is always the full body size even when HoldFirst or DropAfter send less,
        // so the client can tell a reply is incomplete.
        const QByteArray header = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\nContent-Type: " +
                                  route.contentType + "\r\nContent-Length: " + QByteArray::number(route.body.size()) +
                                  "\r\nConnection: close\r\n\r\n";
        switch (route.mode) {
            case Mode::Whole:
                s->write(header + route.body);
                s->disconnectFromHost();
                break;
            case Mode::HoldFirst:
                s->write(header + route.body.left(route.firstBytes));
                // The socket and the unsent rest stay in held_ until Release.
                held_.emplace_back(s, route.body.mid(route.firstBytes));
                break;
            case Mode::DropAfter:
                s->write(header + route.body.left(route.firstBytes));
                s->disconnectFromHost();
                break;
        }
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> pending_;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> held_;
};

class WebAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        // With no proxy, any proxy set in the environment cannot intercept the requests to
        // 127.0.0.1.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);  // talk to 127.0.0.1 directly
        ASSERT_TRUE(folder.isValid());
        web = std::make_unique<QtWebBrowser>(boxes, QtWebBrowserOptions{server.BaseUrl(), folder.path(), NoFallback()});
    }

    // This replaces any earlier route for the path, so one test can serve several replies in turn.
    void Serve(const QString& path, LocalHttpServer::Route route) { server.routes[path] = std::move(route); }

    // Navigates to the version file and waits until the navigation has ended.
    std::optional<std::string> LoadVersionFile() {
        web->Navigate(kVersionAddress, 14);
        // This is EXPECT rather than ASSERT, so the body is still returned on a timeout and the
        // caller's comparison reports it.
        EXPECT_TRUE(WaitFor([&] { return web->ReadyState() == WebBrowser::kComplete; }));
        return web->BodyText();
    }

    // Never the real download folder of whoever runs the tests.
    QString NoFallback() const { return folder.filePath("unused-fallback"); }
    // Hidden and system files are listed too, so any leftover partial file would show up.
    QStringList FolderEntries() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    QString ReleasePath() const { return QDir(folder.path()).filePath(kReleaseName); }

    LocalHttpServer server;
    QTemporaryDir folder;
    RecordingMessageBoxes boxes;
    std::unique_ptr<QtWebBrowser> web;
};

TEST_F(WebAdapter, VersionFileIsFetchedFreshFromTheNetworkAndReadAsText) {
    Serve("/files/orveltool.ver", {200, "text/plain", "OrvelTool " + kOwnToken + "\r\n"});
    // ReadyState starts at 0 before any navigation.
    EXPECT_EQ(web->ReadyState(), 0);
    web->Navigate(kVersionAddress, 14);
    // The load is asynchronous: it is not complete when Navigate returns.
    EXPECT_NE(web->ReadyState(), WebBrowser::kComplete);
    ASSERT_TRUE(WaitFor([&] { return web->ReadyState() == WebBrowser::kComplete; }));
    EXPECT_EQ(web->BodyText(), "OrvelTool " + kOwnToken.toStdString() + "\r\n");
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].path, "/files/orveltool.ver");
    // The headers are lowered because header names and this value may arrive in any case.
    EXPECT_TRUE(server.requests[0].head.toLower().contains("cache-control: no-cache"));
    EXPECT_TRUE(boxes.shown.empty());
}

// In the UTF-8 case, ã becomes 0xE3 and € becomes 0x80 in Windows-1252, while the CJK character
// and the emoji have no code there and each becomes '?'.
TEST_F(WebAdapter, BodyTextIsTheInnerHtmlOfAPageAndWindows1252) {
    struct Case {
        const char* what;
        QByteArray contentType;
        QByteArray body;
        std::string expected;
    } cases[] = {
        {"HTML page", "text/html; charset=utf-8",
         "<!DOCTYPE html><html><head><title>v</title></head><body class=\"x\">\n<p>" + kOwnToken +
             "</p>\n</body></html>",
         "\n<p>" + kOwnToken.toStdString() + "</p>\n"},
        {"HTML by its start, whatever the type", "application/octet-stream", "<HTML><BODY>abc</BODY></HTML>", "abc"},
        {"HTML without a body tag", "text/html", "<p>abc</p>", "<p>abc</p>"},
        {"markup in a text file stays", "text/plain", "<p>abc</p>", "<p>abc</p>"},
        {"UTF-8 outside the code page becomes '?'", "text/plain; charset=utf-8",
         "Vers\xC3\xA3o \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80.", "Vers\xE3o \x80 ? ?."},
        {"declared Windows-1252 passes through", "text/plain; charset=windows-1252", "Vers\xE3o \x80",
         "Vers\xE3o \x80"},
        {"undeclared and not UTF-8: Windows-1252", "text/plain", "Vers\xE3o \x93x\x94", "Vers\xE3o \x93x\x94"},
    };
    for (const Case& c : cases) {
        Serve("/files/orveltool.ver", {200, c.contentType, c.body});
        // The route is replaced each round, so each case makes its own request.
        EXPECT_EQ(LoadVersionFile(), c.expected) << c.what;
    }
}

TEST_F(WebAdapter, ErrorPageIsALoadedDocumentWithoutTheFileAndAnUnreachableServerNoDocument) {
    for (int status : {404, 500}) {
        Serve("/files/orveltool.ver", {status, "text/html", "<html><body>" + kOwnToken + "</body></html>"});
        // An error status loads a document, but its text is the empty string, not nullopt.
        EXPECT_EQ(LoadVersionFile(), std::string()) << status;
    }
    Serve("/files/orveltool.ver", {404, "text/html", ""});
    EXPECT_EQ(LoadVersionFile(), std::string()) << "error page without a body";
    // A port on which nobody listens any more.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    const quint16 port = gone.serverPort();
    // Closing frees the port, so a connection to it is refused.
    gone.close();
    QtWebBrowser offline(boxes, {QStringLiteral("http://127.0.0.1:%1").arg(port), folder.path(), NoFallback()});
    offline.Navigate(kVersionAddress, 14);
    ASSERT_TRUE(WaitFor([&] { return offline.ReadyState() == WebBrowser::kComplete; }));
    // An unreachable server still completes the navigation, but there is no document, so BodyText
    // is nullopt.
    EXPECT_EQ(offline.BodyText(), std::nullopt);
    EXPECT_TRUE(boxes.shown.empty());
}

// The update check over the real adapter: an error page is a loaded document whose marker
// is unusable, so the file is asked for again after 3 ticks (read 7 ticks later), not
// after the 12 of a document that has not loaded.
TEST_F(WebAdapter, AfterAnErrorPageTheCheckReadsAgainSevenTicksLater) {
    Serve("/files/orveltool.ver", {404, "text/html", "<html><body><h1>Not Found</h1></body></html>"});
    FakePlatform fake;
    TForm1 form(Platform{fake.port, fake.boxes, fake.clock, *web, fake.shell, fake.exePath});
    // Stopping Timer4 leaves the ticks entirely to Timer4Timer calls made by hand.
    form.Timer4->stop();  // the test ticks by hand
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) form.Timer4Timer();
    };
    tick(3);  // the request goes out on the third tick
    ASSERT_TRUE(WaitFor([&] { return web->ReadyState() == WebBrowser::kComplete; }));
    ASSERT_EQ(server.requests.size(), 1u);
    tick(4);  // the read, on the seventh
    // UpdateTick is back at 0 after the read, so the count toward the next request starts again
    // here.
    EXPECT_EQ(form.UpdateTick, 0);
    tick(2);
    EXPECT_EQ(server.requests.size(), 1u);
    tick(1);  // three ticks after the read
    EXPECT_TRUE(WaitFor([&] { return server.requests.size() == 2u; }, 2s));
    EXPECT_TRUE(form.L_Msg->text().isEmpty());
    EXPECT_TRUE(fake.boxes.shown.empty());
}

TEST_F(WebAdapter, SlowReplyIsNotLoadedUntilItHasArrived) {
    // HoldFirst sends only the headers and the first 5 body bytes until Release.
    Serve("/files/orveltool.ver", {200, "text/plain", kOwnToken + "\n", LocalHttpServer::Mode::HoldFirst, 5});
    web->Navigate(kVersionAddress, 14);
    ASSERT_TRUE(WaitFor([&] { return !server.requests.empty(); }));
    // The condition is never true, so this simply runs the event loop for 50 ms.
    WaitFor([] { return false; }, 50ms);  // let the first bytes arrive
    EXPECT_NE(web->ReadyState(), WebBrowser::kComplete);
    EXPECT_EQ(web->BodyText(), std::nullopt);
    server.Release();
    ASSERT_TRUE(WaitFor([&] { return web->ReadyState() == WebBrowser::kComplete; }));
    EXPECT_EQ(web->BodyText(), kOwnToken.toStdString() + "\n");

    // A new navigation hides the old document at once.
    web->Navigate(kVersionAddress, 14);
    EXPECT_NE(web->ReadyState(), WebBrowser::kComplete);
    EXPECT_EQ(web->BodyText(), std::nullopt);
}

TEST_F(WebAdapter, StopAbandonsTheNavigationAndItsLateReply) {
    // Zero first bytes means only the headers go out before Release.
    Serve("/files/orveltool.ver", {200, "text/plain", kOwnToken + "\n", LocalHttpServer::Mode::HoldFirst, 0});
    web->Navigate(kVersionAddress, 14);
    ASSERT_TRUE(WaitFor([&] { return !server.requests.empty(); }));
    // Stopping before Release means the body arrives after the navigation was abandoned.
    web->Stop();
    server.Release();
    WaitFor([] { return false; }, 100ms);
    EXPECT_EQ(web->BodyText(), std::nullopt);
}

// 70 KiB is over the limit and gives nullopt, while 60 KiB plus the token is under it and is read.
TEST_F(WebAdapter, DocumentLargerThan64KiBIsNotRead) {
    Serve("/files/orveltool.ver", {200, "text/plain", kOwnToken + QByteArray(70 * 1024, 'x')});
    EXPECT_EQ(LoadVersionFile(), std::nullopt);
    Serve("/files/orveltool.ver", {200, "text/plain", kOwnToken + QByteArray(60 * 1024, 'x')});
    EXPECT_TRUE(LoadVersionFile().has_value());
}

TEST_F(WebAdapter, ReleaseIsSavedBesideTheToolOnlyOnceComplete) {
    Serve("/files/orveltool.ver", {200, "text/plain", kOwnToken + "\n"});
    ASSERT_TRUE(LoadVersionFile().has_value());
    // The 300 KiB release is held after its first 100 KiB.
    const QByteArray release = Payload(300 * 1024);
    Serve("/files/OrvelTool v2.44.A.exe",
          {200, "application/octet-stream", release, LocalHttpServer::Mode::HoldFirst, 100 * 1024});

    web->Navigate(kReleaseAddress, std::nullopt);
    ASSERT_TRUE(web->Downloading());
    ASSERT_NE(web->DownloadProgress(), nullptr);
    // The dialog counts KiB, so 50 is reached while the rest is still held.
    ASSERT_TRUE(WaitFor([&] { return web->DownloadProgress()->value() >= 50; }));  // KiB received
    EXPECT_FALSE(QFile::exists(ReleasePath()));
    // A download leaves the loaded document alone.
    EXPECT_EQ(web->ReadyState(), WebBrowser::kComplete);
    EXPECT_TRUE(web->BodyText().has_value());

    server.Release();
    ASSERT_TRUE(WaitFor([&] { return !web->Downloading(); }));
    // Only the final file is in the folder, so no partial or temporary file is left behind.
    EXPECT_EQ(FolderEntries(), QStringList{kReleaseName});
    QFile saved(ReleasePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == release);
    EXPECT_FALSE(saved.permissions() & QFileDevice::ExeUser);  // saved, never made runnable
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Atualização OrvelTool");
    EXPECT_EQ(boxes.shown[0].flags, MB_OK | MB_ICONASTERISK);
    // The path in the box uses native separators.
    EXPECT_NE(boxes.shown[0].text.find(QDir::toNativeSeparators(ReleasePath()).toStdString()), std::string::npos);
    EXPECT_EQ(server.requests.back().path, "/files/OrvelTool v2.44.A.exe");
}

TEST_F(WebAdapter, FailedDownloadLeavesNothingBehindAndSaysWhy) {
    struct Case {
        const char* what;
        LocalHttpServer::Route route;
        const char* reason;
    } cases[] = {
        {"connection dropped mid-way",
         {200, "application/octet-stream", Payload(200 * 1024), LocalHttpServer::Mode::DropAfter, 50 * 1024},
         "A conexão falhou"},
        {"not found", {404, "text/html", "<html><body>nada</body></html>"}, "404"},
        {"empty file", {200, "application/octet-stream", ""}, "vazio"},
    };
    for (const Case& c : cases) {
        boxes.shown.clear();
        Serve("/files/OrvelTool v2.44.A.exe", c.route);
        web->Navigate(kReleaseAddress, std::nullopt);
        ASSERT_TRUE(WaitFor([&] { return !web->Downloading(); })) << c.what;
        // The folder is empty, so neither a partial nor an empty file was kept.
        EXPECT_TRUE(FolderEntries().isEmpty()) << c.what << ": " << FolderEntries().join(", ").toStdString();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
        EXPECT_EQ(boxes.shown[0].flags, MB_OK | MB_ICONHAND) << c.what;
        EXPECT_NE(boxes.shown[0].text.find("Não foi possível fazer o download do OrvelTool."), std::string::npos);
        EXPECT_NE(boxes.shown[0].text.find(c.reason), std::string::npos) << c.what << ": " << boxes.shown[0].text;
    }
}

TEST_F(WebAdapter, ReleaseGoesToTheDownloadFolderWhenTheToolsFolderTakesNoFile) {
    const QByteArray release = Payload(120 * 1024);
    Serve("/files/OrvelTool v2.44.A.exe", {200, "application/octet-stream", release});
    // A folder below a plain file takes nothing, whoever runs the test.
    QFile blocker(folder.filePath("usr"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString downloads = folder.filePath("home/Downloads");  // not there yet
    QtWebBrowser installed(boxes, {server.BaseUrl(), folder.filePath("usr/bin"), downloads});
    std::vector<std::string> logged;
    int topLevelRuns = 0;
    // The host's first callback receives log lines. The second runs a command at top level, and
    // here it runs the command at once and counts the call.
    installed.SetHost({[&](const std::string& line) { logged.push_back(line); },
                       [&](std::function<void()> command) {
                           ++topLevelRuns;
                           command();
                       }});
    installed.Navigate(kReleaseAddress, std::nullopt);
    ASSERT_TRUE(installed.Downloading());
    ASSERT_TRUE(WaitFor([&] { return !installed.Downloading(); }));

    const QString saved = QDir(downloads).filePath(kReleaseName);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == release);
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden), QStringList{kReleaseName});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(QDir::toNativeSeparators(saved).toStdString()), std::string::npos) << logged[0];
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].flags, MB_OK | MB_ICONASTERISK);
    EXPECT_NE(boxes.shown[0].text.find(QDir::toNativeSeparators(saved).toStdString()), std::string::npos);
    EXPECT_EQ(topLevelRuns, 1);  // the box waited for the top level

    // The tool's own folder, when it takes files, stays the place, and nothing is logged.
    boxes.shown.clear();
    logged.clear();
    // home now exists, because the Downloads folder below it was created, so this tool folder
    // takes files.
    QtWebBrowser portable(boxes, {server.BaseUrl(), folder.filePath("home"), downloads});
    // The empty second member means no top-level runner is given.
    portable.SetHost({[&](const std::string& line) { logged.push_back(line); }, {}});
    portable.Navigate(kReleaseAddress, std::nullopt);
    ASSERT_TRUE(WaitFor([&] { return !portable.Downloading(); }));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("home/") + kReleaseName)));
    EXPECT_TRUE(logged.empty());
}

TEST_F(WebAdapter, DownloadIntoAFolderThatCannotTakeItFailsAtOnce) {
    Serve("/files/OrvelTool v2.44.A.exe", {200, "application/octet-stream", "MZ"});
    // Neither the tool's folder nor the fallback takes a file.
    QFile blocker(folder.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The failure comes before any request is sent, as the empty requests list below shows.
    QtWebBrowser web2(boxes, {server.BaseUrl(), folder.filePath("missing/folder"), folder.filePath("plain/Downloads")});
    web2.Navigate(kReleaseAddress, std::nullopt);
    EXPECT_FALSE(web2.Downloading());
    EXPECT_TRUE(server.requests.empty());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].flags, MB_OK | MB_ICONHAND);
    EXPECT_NE(boxes.shown[0].text.find("Não foi possível gravar"), std::string::npos);
}

TEST_F(WebAdapter, CancelledDownloadLeavesNothingBehind) {
    Serve("/files/OrvelTool v2.44.A.exe",
          {200, "application/octet-stream", Payload(200 * 1024), LocalHttpServer::Mode::HoldFirst, 50 * 1024});
    web->Navigate(kReleaseAddress, std::nullopt);
    QProgressDialog* dialog = web->DownloadProgress();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return dialog->value() >= 25; }));  // KiB received
    // This takes the first QPushButton found in the dialog, which is expected to be its cancel
    // button.
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // Cancelling ends the download before click returns.
    EXPECT_FALSE(web->Downloading());
    EXPECT_TRUE(FolderEntries().isEmpty());
    server.Release();
    // Events are run again so the late rest of the reply has its chance to arrive, and it still
    // writes nothing.
    WaitFor([] { return false; }, 50ms);
    EXPECT_TRUE(FolderEntries().isEmpty());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(WebAdapter, OnlyReleaseFileNamesAreDownloaded) {
    // Anything else is an ordinary navigation: nothing is written to the folder.
    Serve("/files/other.exe", {200, "application/octet-stream", "MZ"});
    web->Navigate("www.corvane.com.br/files/other.exe", std::nullopt);
    EXPECT_FALSE(web->Downloading());
    ASSERT_TRUE(WaitFor([&] { return web->ReadyState() == WebBrowser::kComplete; }));
    EXPECT_TRUE(FolderEntries().isEmpty());
}

}  // namespace
}  // namespace orvel
