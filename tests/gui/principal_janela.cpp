/*
 * Runs a Qt window test program from start to finish: one QApplication, settings redirected to a
 * per-process temporary directory, the GoogleTest run, then cleanup.
 */
#include "principal_janela.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace velmora::teste {

namespace {

// Every test starts with nothing remembered.
class configuracoes_limpas : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { QSettings().clear(); }
};

}  // namespace

int executar_testes_da_janela(int argc, char** argv, const char* programa,
                              const std::function<void()>& ao_fim) {
    // Tests never need a display; test discovery runs without the CTest environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The process id keeps test programs running at the same time out of each other's settings.
    const fs::path configuracoes =
        fs::temp_directory_path() / ("velmora-" + std::string(programa) + "-config-" +
                                     std::to_string(QCoreApplication::applicationPid()));
    // A default-constructed QSettings follows this format, and setPath below affects only
    // IniFormat; without both, the clear() before each test would hit the user's real settings
    // store.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(configuracoes.string()));
    QCoreApplication::setOrganizationName("VelmoraTeste");
    QCoreApplication::setApplicationName(programa);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new configuracoes_limpas);
    const int r = RUN_ALL_TESTS();
    // Optional hook, run while the QApplication and the settings directory still exist.
    if (ao_fim) ao_fim();
    std::error_code ec;
    // With the error_code overload, a failed removal neither throws nor changes the test result.
    fs::remove_all(configuracoes, ec);
    return r;
}

}  // namespace velmora::teste
