#pragma once

// Fetches the sample document of screenshot mode: the definition, then each
// member file into a fresh folder inside the samples folder, and reports the
// folder once every file is in place. Failures report nothing (the mode is
// for taking screenshots, not for users).
//
// Main thread only.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>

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

    void fetchSampleDocumentWithUrl(const std::string& url, std::function<void(const std::filesystem::path&)> completion);

private:
    void definitionArrived(QNetworkReply* reply, const std::string& url,
                           std::function<void(const std::filesystem::path&)> completion);

    std::filesystem::path samplesFolder_;
    bool allowLoopbackHTTP_;
    QNetworkAccessManager* network_;
};
