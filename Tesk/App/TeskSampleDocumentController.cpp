#include "TeskSampleDocumentController.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include "Platform/Log.h"

namespace {
const Platform::Logger& log() {
    static const Platform::Logger logger("com.quorvane.tesk", "TeskSampleDocumentController");
    return logger;
}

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

void TeskSampleDocumentController::fetchSampleDocumentWithUrl(const std::string& url,
                                                              std::function<void(const std::filesystem::path&)> completion) {
    if (!isAllowedSampleURL(url, allowLoopbackHTTP_)) {
        log().warning("Sample documents are fetched over https only; not fetching {}", url);
        return;
    }
    QNetworkReply* reply = network_->get(request(url));
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, url, completion = std::move(completion)] { definitionArrived(reply, url, completion); });
}

void TeskSampleDocumentController::definitionArrived(QNetworkReply* reply, const std::string& url,
                                                     std::function<void(const std::filesystem::path&)> completion) {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        log().warning("The sample definition could not be fetched: {}", reply->errorString().toStdString());
        return;
    }
    QByteArray data = reply->readAll();
    auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    auto definition = ScreenshotDefinition::decode(json);
    if (!definition) {
        log().warning("{}", definition.error().localizedDescription);
        return;
    }
    const std::filesystem::path folder = definition->localPackageFolder(samplesFolder_);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);

    auto outstanding = std::make_shared<std::size_t>(definition->files.size());
    for (const std::string& file : definition->files) {
        std::string memberURL = definition->remoteMemberURL(url, file);
        if (!isAllowedSampleURL(memberURL, allowLoopbackHTTP_)) return;
        QNetworkReply* member = network_->get(request(memberURL));
        const std::filesystem::path destination = folder / file;
        connect(member, &QNetworkReply::finished, this, [member, destination, outstanding, folder, completion] {
            member->deleteLater();
            if (member->error() != QNetworkReply::NoError) {
                log().warning("A sample file could not be fetched: {}", member->errorString().toStdString());
                return;
            }
            QSaveFile out(QString::fromStdString(destination.string()));
            if (!out.open(QIODevice::WriteOnly) || out.write(member->readAll()) < 0 || !out.commit()) {
                log().warning("A sample file could not be written: {}", destination.string());
                return;
            }
            if (--*outstanding == 0 && completion) completion(folder);
        });
    }
}
