#pragma once

// Fetches the sample document of screenshot mode: the definition, then each
// member file into a fresh folder inside the samples folder. The completion is
// called once: with the folder when every file is in place (at once for a
// definition without files), or with the first failure (an address refused,
// a fetch or a write that failed, a definition that does not decode).
//
// Main thread only.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

#include "Platform/Error.h"
#include "ScreenshotMode.h"

class QNetworkAccessManager;
class QNetworkReply;

class TeskSampleDocumentController : public QObject {
public:
    // `samplesFolder` holds every sample package; nothing is written or
    // deleted outside it. Plain http to a loopback address is for tests.
    explicit TeskSampleDocumentController(std::filesystem::path samplesFolder = sampleDocumentsFolder(),
                                          bool allowLoopbackHTTP = false);
    ~TeskSampleDocumentController() override;

    using Completion = std::function<void(const Platform::Result<std::filesystem::path>&)>;
    void fetchSampleDocumentWithUrl(const std::string& url, Completion completion);

private:
    void definitionArrived(QNetworkReply* reply, const std::string& url, Completion completion);

    std::filesystem::path samplesFolder_;
    bool allowLoopbackHTTP_;
    QNetworkAccessManager* network_;
};
