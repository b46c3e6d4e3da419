// The main of every view library's tests: a QApplication on the offscreen
// platform (no display), one fixed interface font so that text measures the
// same everywhere, and a check after each test that the code asked for no
// colour, image, string or font that the resources lack.

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

#include <cstdio>

#include "Tavrin/Observation.h"
#include "Tavrin/Resources.h"

namespace {
bool resourcesMissing = false;

// A test that asked for a missing resource fails its process (ctest runs each
// test on its own), naming the test and the resource.
class MissingResourceCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { Tavrin::clearMissingResources(); }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        for (const auto& missing : Tavrin::missingResources()) {
            std::fprintf(stderr, "%s.%s asked for a resource that is not there: %s\n", info.test_suite_name(),
                         info.name(), missing.c_str());
            resourcesMissing = true;
        }
        Tavrin::clearMissingResources();
    }
};
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont("Noto Sans", 10));
    Tavrin::driveMainQueueWithEventLoop();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new MissingResourceCheck);
    const int result = RUN_ALL_TESTS();
    return result != 0 ? result : (resourcesMissing ? 1 : 0);
}
