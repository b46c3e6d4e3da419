/*
 * Checks downloading of sample documents against a small HTTP server inside the test process, and
 * the settings that turn screenshot mode on. A test gives the server a table of paths and bodies,
 * hands the controller the address of a JSON definition, and runs the event loop until the
 * completion callback has stored a result. Server and controller share the test's thread, so
 * nothing moves unless the test waits. The results, the folder on disk and the server's list of
 * requested paths are then compared.
 */
#include <gtest/gtest.h>

#include "TestSupport/Qt/WidgetProbe.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <fstream>
#include <map>

#include "Platform/UserDefaults.h"
#include "ScreenshotMode.h"
#include "TeskSampleDocumentController.h"

namespace {

// A loopback HTTP server answering GET requests from a table of paths.
class LoopbackServer : public QObject {
public:
    // Port 0 lets the system pick a free port, which url() reads back, so an address can be built
    // only once the server listens.
    explicit LoopbackServer(std::map<std::string, std::string> files) : files_(std::move(files)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray request = socket->readAll();
                    // "GET /d.json HTTP/1.1" splits at its spaces, so words[1] is the path. It is
                    // still percent-encoded, which is why the table must list "a b.wav" as
                    // "a%20b.wav".
                    QList<QByteArray> words = request.split(' ');
                    std::string path = words.size() > 1 ? words[1].toStdString() : "";
                    // Recorded before the lookup, so requests answered with 404 count too.
                    requested.push_back(path);
                    auto it = files_.find(path);
                    QByteArray body = it == files_.end() ? QByteArray("missing") : QByteArray::fromStdString(it->second);
                    QByteArray status = it == files_.end() ? "404 Not Found" : "200 OK";
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // Qt closes the socket only after the pending bytes are written, so the body
                    // still goes out whole.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }
    std::vector<std::string> requested;

private:
    QTcpServer server_;
    std::map<std::string, std::string> files_;
};

// Gives each test an empty samples folder one level below a root of its own, so that a name
// climbing out with ".." would land where the test can see it.
class SampleDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("tesk-samples-" + std::to_string(::getpid()));
        // A run that ended early may have left a folder under the same process id.
        std::filesystem::remove_all(root_);
        samples_ = root_ / "Samples";
        std::filesystem::create_directories(samples_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_, samples_;
};

// Members are fetched from beside the definition, under its "name": /defs/sample.json and "Song"
// give /defs/Song/root.dat. The local folder takes the "displayName" instead, here "Demo Song".
TEST_F(SampleDocuments, FetchesEveryMemberIntoItsFolderOnce) {
    LoopbackServer server({
        {"/defs/sample.json", R"({"name": "Song", "displayName": "Demo Song", "files": ["root.dat", "a b.wav"]})"},
        {"/defs/Song/root.dat", "ROOT"},
        {"/defs/Song/a%20b.wav", "AUDIO"},
    });
    // An earlier copy is replaced as a whole.
    std::filesystem::create_directories(samples_ / "Demo Song");
    std::ofstream(samples_ / "Demo Song" / "stale.txt") << "old";

    TeskSampleDocumentController controller(samples_, true);
    std::vector<std::filesystem::path> completed;
    controller.fetchSampleDocumentWithUrl(server.url("/defs/sample.json"),
                                          [&](const Platform::Result<std::filesystem::path>& folder) {
                                              // A failed ASSERT leaves only this callback. Nothing
                                              // is then added to completed, and the wait below
                                              // times out and ends the test.
                                              ASSERT_TRUE(folder.ok()) << folder.error().localizedDescription;
                                              completed.push_back(*folder);
                                          });
    ASSERT_TRUE(TestSupport::waitFor([&] { return completed.size() == 1; }, 10000));
    EXPECT_EQ(completed[0], samples_ / "Demo Song");
    EXPECT_FALSE(std::filesystem::exists(samples_ / "Demo Song" / "stale.txt"));
    std::ifstream audio(samples_ / "Demo Song" / "a b.wav");
    std::string text((std::istreambuf_iterator<char>(audio)), {});
    EXPECT_EQ(text, "AUDIO");
    // Keeps the event loop running a little longer, so that a second completion would be caught.
    QTest::qWait(100);
    EXPECT_EQ(completed.size(), 1u);
}

TEST_F(SampleDocuments, UnsafeNamesAndAddressesAreRefused) {
    std::ofstream(root_ / "outside.txt") << "keep";
    for (const char* definition : {R"({"name": "Song", "displayName": "..", "files": ["x"]})",
                                   R"({"name": "..", "files": ["x"]})",
                                   R"({"name": "Song", "files": ["../outside.txt"]})",
                                   R"({"name": "Song", "files": ["."]})",
                                   R"({"name": "", "files": []})"}) {
        // The table also holds /Song/x and the path outside the folder, so those definitions
        // cannot fail merely because the server lacks the file. A new server for each definition
        // starts its request list empty.
        LoopbackServer server({{"/d.json", definition}, {"/Song/x", "X"}, {"/Song/../outside.txt", "OVERWRITTEN"}});
        TeskSampleDocumentController controller(samples_, true);
        std::vector<Platform::Result<std::filesystem::path>> reports;
        controller.fetchSampleDocumentWithUrl(server.url("/d.json"),
                                              [&](const Platform::Result<std::filesystem::path>& r) { reports.push_back(r); });
        // Refused, and said so once.
        ASSERT_TRUE(TestSupport::waitFor([&] { return !reports.empty(); }, 5000)) << definition;
        QTest::qWait(200);
        ASSERT_EQ(reports.size(), 1u) << definition;
        EXPECT_FALSE(reports[0].ok()) << definition;
        // The one request is for the definition itself: names are checked before any member is
        // asked for.
        EXPECT_EQ(server.requested.size(), 1u) << definition;
    }
    std::ifstream outside(root_ / "outside.txt");
    std::string text((std::istreambuf_iterator<char>(outside)), {});
    EXPECT_EQ(text, "keep");
    // A refused definition leaves no folder behind, not even an empty one.
    EXPECT_TRUE(std::filesystem::is_empty(samples_));

    // Plain http is fetched only for tests, and only from this machine.
    EXPECT_TRUE(isAllowedSampleURL("https://example.org/d.json", false));
    EXPECT_FALSE(isAllowedSampleURL("http://127.0.0.1:8000/d.json", false));
    EXPECT_TRUE(isAllowedSampleURL("http://127.0.0.1:8000/d.json", true));
    EXPECT_FALSE(isAllowedSampleURL("http://example.org/d.json", true));
    EXPECT_FALSE(isAllowedSampleURL("file:///etc/passwd", true));
    // The host is compared, not the text's beginning.
    for (const char* url : {"http://127.0.0.1:1@evil.example/", "http://localhost@evil.example/d.json",
                            "http://127.0.0.1.evil.example/d.json", "http://localhost:80:80/d", "http://[::1]@evil/",
                            "http://127.0.0.1\\@evil.example/", "http://127.0.0.1:abc/d.json"})
        EXPECT_FALSE(isAllowedSampleURL(url, true)) << url;
    // Case in the host does not matter, IPv6 loopback needs its brackets, and port and path may
    // both be left out.
    for (const char* url : {"http://127.0.0.1/d.json", "http://LOCALHOST:8080/d.json", "http://[::1]:9000/d.json",
                            "http://127.0.0.1:5000"})
        EXPECT_TRUE(isAllowedSampleURL(url, true)) << url;
}

// A definition without files completes at once; a member that cannot be
// fetched ends the download with its error, reported once.
TEST_F(SampleDocuments, EveryDownloadCompletesAndReports) {
    struct Case {
        const char* definition;
        bool succeeds;
    };
    // In the second case root.dat arrives and two members are missing, yet the two failures must
    // give a single report.
    for (const Case& c : {Case{R"({"name": "Song", "files": []})", true},
                          Case{R"({"name": "Song", "files": ["root.dat", "gone.wav", "also-gone.wav"]})", false}}) {
        LoopbackServer server(std::map<std::string, std::string>{{"/d.json", c.definition}, {"/Song/root.dat", "ROOT"}});
        TeskSampleDocumentController controller(samples_, true);
        std::vector<Platform::Result<std::filesystem::path>> reports;
        controller.fetchSampleDocumentWithUrl(server.url("/d.json"),
                                              [&](const Platform::Result<std::filesystem::path>& r) { reports.push_back(r); });
        ASSERT_TRUE(TestSupport::waitFor([&] { return !reports.empty(); }, 5000)) << c.definition;
        QTest::qWait(200);
        ASSERT_EQ(reports.size(), 1u) << c.definition;
        EXPECT_EQ(reports[0].ok(), c.succeeds) << c.definition;
        if (c.succeeds) {
            // Without a "displayName" the folder falls back to "name".
            EXPECT_EQ(*reports[0], samples_ / "Song");
        } else {
            EXPECT_NE(reports[0].error().localizedDescription.find("could not be fetched"), std::string::npos);
        }
    }
}

TEST(ScreenshotMode, OnWhileTheDefaultHoldsText) {
    auto defaults = Platform::UserDefaults::inMemory();
    AutomatedScreenshotInfo info(defaults);
    EXPECT_FALSE(info.isGatheringScreenshots());
    EXPECT_EQ(info.sampleDocumentURL(), std::nullopt);
    (void)defaults->setObject("not an address", TeskSampleDocumentURLKey);
    // Any text switches the mode on, while the address stays empty until the text is an acceptable
    // URL.
    EXPECT_TRUE(info.isGatheringScreenshots());
    EXPECT_EQ(info.sampleDocumentURL(), std::nullopt);
    (void)defaults->setObject("https://samples.example/d.json", TeskSampleDocumentURLKey);
    EXPECT_EQ(info.sampleDocumentURL(), "https://samples.example/d.json");

    auto decoded = ScreenshotDefinition::decode(nlohmann::json::parse(R"({"name": "Song", "files": ["a"], "x": 1})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->folderName(), "Song");
    // The unknown key "x" is dropped, and the absent "displayName" is not written out.
    EXPECT_EQ(decoded->encode(), nlohmann::json::parse(R"({"name": "Song", "files": ["a"]})"));
    EXPECT_EQ(decoded->remoteMemberURL("https://h/x/d.json?v=1", "a"), "https://h/x/Song/a");
}

}  // namespace
