// The desktop program: the main window over the processing run.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/caminhos.h"
#include "base/pastas.h"
#include "base/texto.h"
#include "base/versao.h"
#include "execucao/processamento.h"
#include "irrf_app.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* AJUDA =
    "Uso: velmora [ARQUIVO...]\n"
    "\n"
    "Abre a janela do Velmora: escolha a tabela de percentuais e os relatórios em PDF ou as\n"
    "planilhas de despesas, processe e acompanhe o registro, revise os registros sem serviço\n"
    "canônico. Os ARQUIVOs dados (relatórios PDF, planilhas .xlsx e .xls) já entram na lista.\n"
    "Trabalha na pasta do programa ou, quando ela não permite gravação, em Velmora dentro da\n"
    "pasta de documentos do usuário.\n"
    "\n"
    "Opções:\n"
    "  -h, --help  mostra esta ajuda\n"
    "  --version   mostra a versão e onde estão as licenças\n";

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2) {
        const std::string_view a = argv[1];
        if (a == "-h" || a == "--help" || a == "--version") {
            std::fputs(a == "--version" ? velmora::texto_versao().c_str() : AJUDA, stdout);
            return 0;
        }
    }
    // Files given to open (a file manager's "open with", the menu's %F) are named from the
    // folder the program was started in, which the working folder replaces below.
    std::error_code ec_inicial;
    const fs::path pasta_inicial = fs::current_path(ec_inicial);
    // Before anything else: every relative path, "resultados" and "entrada" among them, is
    // meant to resolve inside the program's own folder, or inside the user's documents when
    // the program was installed where the user cannot write.
    std::string pasta_anunciada;
    {
        const fs::path pasta = velmora::caminhos::pasta_do_executavel(argc > 0 ? argv[0] : nullptr);
        std::error_code ec;
        try {
            const velmora::pastas::pasta_de_trabalho escolhida =
                velmora::pastas::escolher_pasta_de_trabalho(pasta);
            fs::current_path(escolhida.caminho, ec);
            if (!ec && escolhida.nos_documentos)
                pasta_anunciada =
                    velmora::texto::seguro(velmora::caminhos::utf8(escolhida.caminho));
        } catch (const std::exception&) {
            ec = std::make_error_code(std::errc::permission_denied);
        }
        if (ec) {
            const std::string aviso =
                "Aviso: não foi possível usar a pasta do programa como pasta de trabalho; "
                "os resultados ficarão em " +
                velmora::caminhos::utf8(fs::current_path(ec) / velmora::pastas::RESULTADOS) + "\n";
            std::fputs(aviso.c_str(), stderr);
        }
    }

    QApplication app(argc, argv);
    // Where the window remembers the user's choices between starts (the platform's own
    // settings store: ~/.config/Velmora/Velmora.conf, the registry on Windows).
    QCoreApplication::setOrganizationName("Velmora");
    QCoreApplication::setApplicationName("Velmora");
    // Every text of the program is Portuguese; Qt's own dialogs should be too, whatever
    // the system's language. Without the translation they stay in English.
    QTranslator traducao;
    if (traducao.load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&traducao);

    IRRFApp janela;
    if (!pasta_anunciada.empty())
        janela.registrar(QString::fromStdString("Pasta de trabalho: " + pasta_anunciada +
                                                " (a pasta do programa não permite gravação)"));
    // Qt has taken its own options out of the arguments by now.
    QStringList entradas;
    for (const QString& a : QCoreApplication::arguments().mid(1)) {
        const fs::path p = velmora::caminhos::de_utf8(a.toStdString());
        const fs::path absoluto = p.is_absolute() || ec_inicial ? p : pasta_inicial / p;
        entradas.push_back(QString::fromStdString(velmora::caminhos::utf8(absoluto)));
    }
    if (!entradas.isEmpty()) janela.adicionarCaminhos(entradas);
    janela.show();
    const int rc = app.exec();

    // The window was closed during a run. The detached worker may still be using what an
    // orderly exit would destroy, so the program ends here at once. Workbooks are written
    // under a temporary name and moved into place when complete; one caught mid-write loses
    // its temporary file, and earlier results stay as they were.
    if (janela.execucaoPendente()) velmora::processamento::encerrar_imediatamente(rc);
    return rc;
}
