// Image decoding and downloads need an application object; the tests run on
// the offscreen platform.
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QGuiApplication::instance()) FApp = new QGuiApplication(FArgc, FArgv);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

private:
    int FArgc = 1;
    char FName[20] = "editor_core_tests";
    char* FArgv[2] = {FName, nullptr};
    QGuiApplication* FApp = nullptr;
};

const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

}  // namespace
