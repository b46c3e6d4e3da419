/*
 * Downloads a sample package in two stages: a JSON definition, then the files it lists, requested
 * together and finishing in any order. Each address is checked before it is requested, and the old
 * package folder is removed only once the definition has decoded and its member addresses have
 * passed. The member handlers share one countdown and one completion, so the last file written or
 * the first failure ends the fetch for the caller.
 */
#include "TeskSampleDocumentController.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include "Platform/Log.h"
#include "SongDragValidator.h"

namespace {
const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.tesk", "TeskSampleDocumentController");
    return logger;
}

// Used for the definition and the members alike, so a sample changed on the server is seen at the
// next fetch.
QNetworkRequest request(const std::string& url) {
    QNetworkRequest request{QUrl(QString::fromStdString(url))};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects may not leave https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}
}  // namespace

TeskSampleDocumentController::TeskSampleDocumentController(std::filesystem::path samplesFolder, bool allowLoopbackHTTP)
    : samplesFolder_(std::move(samplesFolder)), allowLoopbackHTTP_(allowLoopbackHTTP),
      network_(new QNetworkAccessManager(this)) {}

TeskSampleDocumentController::~TeskSampleDocumentController() = default;

namespace {
// Logs as it builds the error, so a later failure still reaches the log after the completion has
// been used up.
Platform::Error sampleError(const std::string& message) {
    log().warning("{}", message);
    return Platform::Error(TeskShellErrorDomain, -1, message);
}
}  // namespace

void TeskSampleDocumentController::fetchSampleDocumentWithUrl(const std::string& url, Completion completion) {
    if (!isAllowedSampleURL(url, allowLoopbackHTTP_)) {
        // A refused address completes before this method returns; other outcomes arrive later from
        // the event loop.
        if (completion) completion(sampleError("Sample documents are fetched over https only; not fetching " + url));
        return;
    }
    QNetworkReply* reply = network_->get(request(url));
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, url, completion = std::move(completion)] { definitionArrived(reply, url, completion); });
}

void TeskSampleDocumentController::definitionArrived(QNetworkReply* reply, const std::string& url, Completion completion) {
    reply->deleteLater();
    // Called once, whatever arrives after the first failure.
    auto finish = std::make_shared<Completion>(std::move(completion));
    auto report = [finish](const Platform::Result<std::filesystem::path>& result) {
        if (auto done = std::exchange(*finish, nullptr)) done(result);
    };
    if (reply->error() != QNetworkReply::NoError) {
        return report(sampleError("The sample definition could not be fetched: " + reply->errorString().toStdString()));
    }
    QByteArray data = reply->readAll();
    // With exceptions turned off, malformed text becomes a discarded value that is handed to
    // decode.
    auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    auto definition = ScreenshotDefinition::decode(json);
    if (!definition) return report(sampleError(definition.error().localizedDescription));
    // Every address is checked before anything is written or fetched.
    std::vector<std::pair<std::string, std::filesystem::path>> members;
    const std::filesystem::path folder = definition->localPackageFolder(samplesFolder_);
    for (const std::string& file : definition->files) {
        std::string memberURL = definition->remoteMemberURL(url, file);
        if (!isAllowedSampleURL(memberURL, allowLoopbackHTTP_)) {
            return report(sampleError("A sample file is not fetched from " + memberURL));
        }
        members.emplace_back(std::move(memberURL), folder / file);
    }
    std::error_code ignored;
    // Clearing first keeps files of an earlier fetch out of the new package.
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    // Without members no handler would run, and the countdown would never report.
    if (members.empty()) return report(folder);

    auto outstanding = std::make_shared<std::size_t>(members.size());
    for (const auto& [memberURL, destination] : members) {
        QNetworkReply* member = network_->get(request(memberURL));
        connect(member, &QNetworkReply::finished, this, [member, destination, outstanding, folder, report] {
            member->deleteLater();
            if (member->error() != QNetworkReply::NoError) {
                return report(sampleError("A sample file could not be fetched: " + member->errorString().toStdString()));
            }
            // QSaveFile puts the file in place only at commit, so a failed write leaves no partial
            // file under the final name.
            QSaveFile out(QString::fromStdString(destination.string()));
            if (!out.open(QIODevice::WriteOnly) || out.write(member->readAll()) < 0 || !out.commit()) {
                return report(sampleError("A sample file could not be written: " + destination.string()));
            }
            // Only a written file counts down. With three files and one failure the count stops at
            // 1, so success is not reported.
            if (--*outstanding == 0) report(folder);
        });
    }
}
