// janela_responsiva: runs the window offscreen over the given inputs, as a user would
// (rate table chosen, files added, run pressed), and reports how regularly the window
// thread drained the message queue: the largest gap between two polls during the run.
//
//   janela_responsiva PERCENTUAIS.xlsx ENTRADA...

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/numeros.h"
#include "irrf_app.h"

namespace {

// The window with its dialogs answered by the command line.
class janela_automatica : public IRRFApp {
public:
    janela_automatica(QString percentuais, QStringList entradas)
        : m_percentuais(std::move(percentuais)), m_entradas(std::move(entradas)) {}

protected:
    QString escolherArquivo(const QString&, const QString&, const QString&) override {
        return m_percentuais;
    }
    QStringList escolherArquivos(const QString&, const QString&, const QString&) override {
        return m_entradas;
    }
    void mostrarAviso(const QString&, const QString& t) override {
        std::fputs(t.toUtf8() + "\n", stderr);
    }
    void mostrarErro(const QString&, const QString& t) override {
        std::fputs(t.toUtf8() + "\n", stderr);
    }

private:
    QString m_percentuais;
    QStringList m_entradas;
};

// Qt sets the process locale from the environment; numbers are written by fixed rules.
std::string ms(double v) {
    return velmora::numeros::fixo(v, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Uso: janela_responsiva PERCENTUAIS.xlsx ENTRADA...\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList entradas;
    for (int i = 2; i < argc; ++i) entradas << QString::fromLocal8Bit(argv[i]);
    janela_automatica janela(QString::fromLocal8Bit(argv[1]), entradas);
    janela.show();

    using relogio = std::chrono::steady_clock;
    std::vector<relogio::time_point> passes;
    bool iniciado = false;
    QObject::connect(&janela, &IRRFApp::filaConsultada, [&] {
        if (!iniciado) return;
        passes.push_back(relogio::now());
        if (!janela.execucaoPendente()) app.quit();
    });
    QTimer::singleShot(0, [&] {
        janela.selecionarPercentuais();
        janela.adicionarPdfs();
        iniciado = true;
        passes.push_back(relogio::now());
        janela.iniciarProcessamento();
    });
    app.exec();

    std::vector<double> lacunas;
    for (std::size_t i = 1; i < passes.size(); ++i)
        lacunas.push_back(
            std::chrono::duration<double, std::milli>(passes[i] - passes[i - 1]).count());
    std::sort(lacunas.begin(), lacunas.end());
    const double total =
        std::chrono::duration<double, std::milli>(passes.back() - passes.front()).count();
    std::printf("passagens: %s em %s ms\n", std::to_string(passes.size()).c_str(),
                ms(total).c_str());
    if (!lacunas.empty()) {
        std::printf("maior intervalo entre passagens: %s ms\n", ms(lacunas.back()).c_str());
        std::printf("mediana: %s ms; p99: %s ms\n", ms(lacunas[lacunas.size() / 2]).c_str(),
                    ms(lacunas[lacunas.size() * 99 / 100]).c_str());
    }
    return 0;
}
