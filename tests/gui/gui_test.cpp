// The main window, driven through its slots and buttons with every dialog, message box,
// worker thread and file browser replaced, so that no test ever waits on a modal window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "aparencia.h"
#include "apoio.h"
#include "base/datas.h"
#include "base/modelo.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/gerar_percentuais.h"
#include "digitalizado.h"
#include "execucao/processamento_interno.h"
#include "execucao/revisao.h"
#include "irrf_app.h"
#include "planilhas/xlsx_escrita.h"
#include "principal_janela.h"
#include "relatorio_tipo1.h"
#include "relatorio_tipo2.h"
#include "resultado/resultado.h"

namespace {

namespace fs = std::filesystem;
namespace processamento = velmora::processamento;
using velmora::teste::gravar_arquivo;
using velmora::teste::pasta_temporaria;

// One entry for each file or folder dialog the window asked for, in order. A folder dialog leaves
// the filters empty.
struct dialogo {
    QString titulo;
    QString filtros;
    QString pasta;  ///< where it opened
};

// Serves for warnings, errors and questions alike. The defaulted comparison lets a test compare a
// whole vector, which also proves that no further box appeared.
struct caixa {
    QString titulo;
    QString texto;
    bool operator==(const caixa&) const = default;
};

// The arguments a run was started with, copied before a real worker can take them over by move.
struct inicio {
    std::vector<std::string> pdfs;
    std::string pct_path;
    std::string pasta_resultados;
};

// The window with its outside world scripted and recorded.
class JanelaDeTeste : public IRRFApp {
public:
    // Used up by the dialog that reads it: the next dialog finds nothing and counts as cancelled,
    // so an answer cannot leak into a later step of the test.
    std::optional<QString> resposta_arquivo;  ///< next single-file answer; "" is a cancel
    QStringList resposta_arquivos;            ///< next multi-file answer; empty is a cancel
    QString resposta_pasta;                   ///< next folder answer; empty is a cancel
    // Unlike the answers to the file dialogs, this one stays in force until the test changes it.
    Substituicao resposta_substituicao = Substituicao::cancelar;
    std::vector<dialogo> dialogos;
    std::vector<caixa> avisos;
    std::vector<caixa> erros;
    std::vector<inicio> inicios;
    QStringList pastas_abertas;
    QStringList arquivos_abertos;
    // Filled by both kinds of question, the replacement one and the plain confirmation.
    std::vector<caixa> perguntas;
    bool resposta_confirmar = false;
    bool abre = true;                                ///< whether the system's opener starts
    std::function<void(RevisaoDialog&)> ao_revisar;  ///< what the user does in the review
    // When false, a start is recorded and no thread is created; the test then plays the worker's
    // part by posting messages and clearing the processing flag itself.
    bool worker_real = false;
    // Makes the start throw the error type that std::thread raises when the system refuses a new
    // thread.
    bool falhar_ao_iniciar = false;

    // Widgets are found by object name, so those names are a contract between the window and these
    // tests. An unknown name gives a null pointer, which most callers use without a check.
    QPushButton* botao(const char* nome) const { return findChild<QPushButton*>(nome); }
    QLabel* rotulo(const char* nome) const { return findChild<QLabel*>(nome); }
    QPlainTextEdit* caixa_texto(const char* nome) const { return findChild<QPlainTextEdit*>(nome); }
    QProgressBar* barra() const { return findChild<QProgressBar*>("progress"); }
    QLineEdit* entrada() const { return findChild<QLineEdit*>("ent_pct"); }
    QListWidget* lista() const { return findChild<QListWidget*>("lst_pdfs"); }
    /// The names the file list shows, one a line.
    QString nomes() const {
        QString r;
        for (int i = 0; i < lista()->count(); ++i) r += lista()->item(i)->text() + "\n";
        return r;
    }

    // Plays the whole user action: it prepares the answer and calls the slot that opens the
    // dialog. An empty path is a cancel.
    void escolher_percentuais(const QString& caminho) {
        resposta_arquivo = caminho;
        selecionarPercentuais();
    }
    void adicionar(QStringList caminhos) {
        resposta_arquivos = std::move(caminhos);
        adicionarPdfs();
    }
    // Puts a message in the queue as the worker does. Nothing shows in the window until
    // pollQueue() runs, called by the test or by the window's own timer.
    void postar(const std::string& msg) { estado().msg_queue.colocar(msg); }
    bool habilitados(std::initializer_list<const char*> nomes) const {
        for (const char* n : nomes)
            if (!botao(n)->isEnabled()) return false;
        return true;
    }

protected:
    QString escolherArquivo(const QString& titulo, const QString& filtros,
                            const QString& pasta) override {
        dialogos.push_back({titulo, filtros, pasta});
        // Reads the answer and clears it in one step. Both an unset answer and an empty one come
        // out as an empty path, which the window takes as a cancel.
        return std::exchange(resposta_arquivo, std::nullopt).value_or(QString());
    }
    QStringList escolherArquivos(const QString& titulo, const QString& filtros,
                                 const QString& pasta) override {
        dialogos.push_back({titulo, filtros, pasta});
        return std::exchange(resposta_arquivos, {});
    }
    QString escolherPasta(const QString& titulo, const QString& pasta) override {
        dialogos.push_back({titulo, {}, pasta});
        return std::exchange(resposta_pasta, {});
    }
    Substituicao perguntarSubstituicao(const QString& titulo, const QString& texto) override {
        // The question is recorded before the answer goes back, so a test can read its text
        // whatever the answer was.
        perguntas.push_back({titulo, texto});
        return resposta_substituicao;
    }
    void mostrarAviso(const QString& titulo, const QString& texto) override {
        avisos.push_back({titulo, texto});
    }
    void mostrarErro(const QString& titulo, const QString& texto) override {
        erros.push_back({titulo, texto});
    }
    void iniciarExecucao(std::vector<std::string> pdfs, std::string pct_path,
                         processamento::configuracao config) override {
        // Thrown before the start is recorded, so a failed start leaves no entry in inicios.
        if (falhar_ao_iniciar)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        // Has to come before the moves below, which empty the three arguments.
        inicios.push_back({pdfs, pct_path, config.pasta_resultados});
        if (worker_real)
            IRRFApp::iniciarExecucao(std::move(pdfs), std::move(pct_path), std::move(config));
    }
    bool abrirPasta(const QString& caminho) override {
        pastas_abertas.append(caminho);
        // The path is recorded even when the answer is that nothing could be opened, so a test can
        // tell a failed attempt from none.
        return abre;
    }
    bool abrirArquivo(const QString& caminho) override {
        arquivos_abertos.append(caminho);
        return abre;
    }
    bool confirmar(const QString& titulo, const QString& texto) override {
        perguntas.push_back({titulo, texto});
        return resposta_confirmar;
    }
    void mostrarRevisao(RevisaoDialog& d) override {
        // Runs the test's part of the review in place of a modal loop, inside the click that
        // opened it. With no function set it returns at once, as if the user had left without
        // choosing.
        if (ao_revisar) ao_revisar(d);
    }
};

// The buttons that setControls() switches together. The results folder button is left out, because
// it stays usable during a run.
const char* const QUATRO[] = {"btn_pct", "btn_add", "btn_clear", "btn_run"};

// A rate table that exists and is one, outside every test's working folder.
const QString& PCT() {
    // The lambda runs at the first call only, and later calls return the same path. The process id
    // in the folder name keeps two test programs running at once from sharing it, and main()
    // removes the folder at the end.
    static const QString caminho = [] {
        const fs::path pasta =
            fs::temp_directory_path() /
            ("velmora-gui-pct-" + std::to_string(QCoreApplication::applicationPid()));
        fs::create_directories(pasta);
        const fs::path arquivo = pasta / "percentuais.xlsx";
        velmora::xlsx::salvar(arquivo.string(),
                              {velmora::xlsx::aba_de_tabela(
                                  "Sheet1", velmora::gerar_percentuais::tabela_percentuais())});
        return QString::fromStdString(arquivo.string());
    }();
    return caminho;
}

// A relative path resolves against the working folder, so the caller needs its temporary folder in
// place first.
void gravar_tabela_padrao(const fs::path& caminho) {
    fs::create_directories(caminho.parent_path());
    velmora::xlsx::salvar(
        caminho.string(),
        {velmora::xlsx::aba_de_tabela("Sheet1", velmora::gerar_percentuais::tabela_percentuais())});
}

bool todos(const JanelaDeTeste& j, bool habilitado) {
    for (const char* n : QUATRO)
        if (j.botao(n)->isEnabled() != habilitado) return false;
    return true;
}

// A window with a rate table that exists on disk and two inputs listed, ready to run.
struct tabela_de_cabecalho {
    // One table file to be refused: its headers, whether it has a data row, and the piece of text
    // that the error must contain as the reason.
    const char* arquivo;
    std::vector<std::string> colunas;
    bool com_linha;
    const char* motivo;
};

// The order of the members matters: the folder is made first, so the window starts inside it, and
// destroyed last, after the window is gone.
struct janela_pronta {
    pasta_temporaria pasta;
    JanelaDeTeste j;
    QString pct;
    janela_pronta() {
        gravar_tabela_padrao("entrada/percentuais.xlsx");
        // The window is given the absolute path, and the tests compare against that same text.
        pct = QString::fromStdString((pasta.caminho() / "entrada/percentuais.xlsx").string());
        j.escolher_percentuais(pct);
        // Neither input exists on disk. The window lists paths without opening them, which is
        // enough as long as the worker is replaced.
        j.adicionar({"/dados/maio/PAGAMENTOS 2021.pdf", "/dados/maio/despesas.xlsx"});
    }
};

}  // namespace

TEST(janela, estado_inicial) {
    JanelaDeTeste j;
    EXPECT_EQ(j.windowTitle(), "Velmora");
    // Takes the expected sizes from the function itself, for the screen the test happens to run
    // on; the figures are checked in tamanhos_conforme_a_tela.
    const auto [inicial, minimo] =
        IRRFApp::tamanhosPara(QGuiApplication::primaryScreen()->availableGeometry().size());
    EXPECT_EQ(j.size(), inicial);
    EXPECT_EQ(j.minimumSize(), minimo);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    // Lightness goes from 0 to 255, so a value below 60 means the dark palette is in place
    // whatever the desktop's own theme is.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 60);

    EXPECT_EQ(j.rotulo("lbl_pdf_count")->text(), "Arquivos para Processar (0)");
    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Aguardando...");
    EXPECT_EQ(j.botao("btn_run")->text(), "▶  Processar");
    EXPECT_EQ(j.botao("btn_folder")->text(), "Abrir pasta de resultados");
    EXPECT_TRUE(j.habilitados({"btn_pct", "btn_add", "btn_clear", "btn_folder"}));
    // With no table and no input listed there is nothing to run; the other buttons are ready from
    // the start.
    EXPECT_FALSE(j.botao("btn_run")->isEnabled());
    EXPECT_EQ(j.barra()->value(), 0);
    EXPECT_TRUE(j.entrada()->isReadOnly());
    EXPECT_EQ(j.lista()->count(), 0);
    EXPECT_TRUE(j.caixa_texto("txt_log")->isReadOnly());
    EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().isEmpty());
    // QFontInfo describes the font actually found on the machine, where QFont would only repeat
    // what was asked for.
    EXPECT_TRUE(QFontInfo(j.caixa_texto("txt_log")->font()).fixedPitch());
    EXPECT_FALSE(j.execucaoPendente());
}

// The run button needs both a rate table and at least one input. Each block builds a new window,
// and the settings are cleared in between because a window remembers the table chosen in the one
// before.
TEST(janela, regra_do_botao_processar) {
    {
        SCOPED_TRACE("só o arquivo de percentuais");
        JanelaDeTeste j;
        j.escolher_percentuais(PCT());
        EXPECT_EQ(j.percentuais(), PCT());
        EXPECT_EQ(j.entrada()->text(), PCT());
        EXPECT_FALSE(j.botao("btn_run")->isEnabled());
    }
    {
        SCOPED_TRACE("só os arquivos");
        QSettings().clear();  // nothing remembered from the window above
        JanelaDeTeste j;
        j.adicionar({"/dados/a.pdf"});
        EXPECT_FALSE(j.botao("btn_run")->isEnabled());
    }
    {
        SCOPED_TRACE("os dois, em qualquer ordem, e Limpar desabilita de novo");
        QSettings().clear();
        JanelaDeTeste j;
        j.adicionar({"/dados/a.pdf"});
        j.escolher_percentuais(PCT());
        EXPECT_TRUE(j.botao("btn_run")->isEnabled());
        // Emptying the list takes away one of the two conditions, so the button goes off; the
        // table stays chosen, and one new input below is enough to switch it on again.
        QTest::mouseClick(j.botao("btn_clear"), Qt::LeftButton);
        EXPECT_TRUE(j.arquivos().isEmpty());
        EXPECT_EQ(j.rotulo("lbl_pdf_count")->text(), "Arquivos para Processar (0)");
        EXPECT_EQ(j.lista()->count(), 0);
        EXPECT_FALSE(j.botao("btn_run")->isEnabled());
        j.adicionar({"/dados/b.pdf"});
        EXPECT_TRUE(j.botao("btn_run")->isEnabled());
    }
}

// No answer is prepared, so both dialogs count as cancelled; what matters is what they were opened
// with.
TEST(janela, dialogos_com_titulos_e_filtros_em_ordem) {
    JanelaDeTeste j;
    QTest::mouseClick(j.botao("btn_pct"), Qt::LeftButton);
    QTest::mouseClick(j.botao("btn_add"), Qt::LeftButton);
    ASSERT_EQ(j.dialogos.size(), 2u);
    EXPECT_EQ(j.dialogos[0].titulo, "Selecionar arquivo de percentuais");
    EXPECT_EQ(j.dialogos[0].filtros, "Excel (*.xlsx *.xls);;Todos (*.*)");
    EXPECT_EQ(j.dialogos[1].titulo, "Selecionar Arquivos");
    EXPECT_EQ(j.dialogos[1].filtros,
              "PDF e Excel (*.pdf *.xlsx *.xls);;PDF (*.pdf);;Excel (*.xlsx *.xls);;Todos (*.*)");
}

TEST(janela, lista_sem_repeticao_pelo_texto_exato_do_caminho) {
    JanelaDeTeste j;
    // One dialog may repeat a path; a second dialog may repeat an earlier one.
    j.adicionar({"/maio/rel.pdf", "/junho/rel.pdf", "/maio/rel.pdf", "/maio/despesas.XLSX"});
    // Of the four paths given first three are kept, and of these three two are new, which makes 5.
    // "/Maio/rel.pdf" is new because the comparison respects case.
    j.adicionar({"/junho/rel.pdf", "/Maio/rel.pdf", "/maio/novo.pdf"});
    const QStringList esperado = {"/maio/rel.pdf", "/junho/rel.pdf", "/maio/despesas.XLSX",
                                  "/Maio/rel.pdf", "/maio/novo.pdf"};
    EXPECT_EQ(j.arquivos(), esperado);
    EXPECT_EQ(j.rotulo("lbl_pdf_count")->text(), "Arquivos para Processar (5)");
    // The same name from two folders shows twice; only the name, never the folder.
    EXPECT_EQ(j.nomes(), "rel.pdf\nrel.pdf\ndespesas.XLSX\nrel.pdf\nnovo.pdf\n");
    // ... and the full path as its tooltip
    EXPECT_EQ(j.lista()->item(1)->toolTip(), "/junho/rel.pdf");
    // The visible names of items 0, 1 and 3 are the same, and the tooltip is what tells them
    // apart.
    EXPECT_EQ(j.lista()->item(3)->toolTip(), "/Maio/rel.pdf");

    j.adicionar({"/maio/rel.pdf"});
    EXPECT_EQ(j.arquivos().size(), 5);
    EXPECT_EQ(j.rotulo("lbl_pdf_count")->text(), "Arquivos para Processar (5)");
}

TEST(janela, dialogo_cancelado_mantem_o_estado) {
    JanelaDeTeste j;
    j.escolher_percentuais(PCT());
    j.adicionar({"/dados/a.pdf", "/dados/b.pdf"});

    // An empty answer must be read as a cancel and not as an empty path, or the earlier table
    // would be lost.
    j.escolher_percentuais("");
    j.adicionar({});
    EXPECT_EQ(j.percentuais(), PCT());
    EXPECT_EQ(j.entrada()->text(), PCT());
    EXPECT_EQ(j.arquivos(), QStringList({"/dados/a.pdf", "/dados/b.pdf"}));
    EXPECT_EQ(j.rotulo("lbl_pdf_count")->text(), "Arquivos para Processar (2)");
    EXPECT_EQ(j.nomes(), "a.pdf\nb.pdf\n");
    EXPECT_TRUE(j.botao("btn_run")->isEnabled());
}

TEST(janela, verificacoes_de_inicio_mostram_caixas_e_nao_iniciam) {
    {
        SCOPED_TRACE("nenhum arquivo");
        JanelaDeTeste j;
        j.escolher_percentuais(PCT());
        // Calls the slot directly, since without inputs the button is disabled and a click would
        // not reach it.
        j.iniciarProcessamento();
        EXPECT_EQ(j.avisos, (std::vector<caixa>{{"Aviso", "Adicione pelo menos um PDF."}}));
        EXPECT_TRUE(j.erros.empty());
        EXPECT_TRUE(j.inicios.empty());
        EXPECT_FALSE(j.estado().processing);
        // The run button is left out of this check, as it is rightly off while the list is empty.
        EXPECT_TRUE(j.habilitados({"btn_pct", "btn_add", "btn_clear"}));
    }
    {
        SCOPED_TRACE("percentuais apagado depois de escolhido");
        janela_pronta p;
        // Gives the log a line to lose: a start that is refused must not clear what the last run
        // left there.
        p.j.postar("[10:00:00]  linha da execução anterior");
        p.j.pollQueue();
        // Removed after the window accepted it, so it is the check made at the start of a run that
        // has to notice.
        fs::remove(p.pct.toStdString());
        QTest::mouseClick(p.j.botao("btn_run"), Qt::LeftButton);
        EXPECT_EQ(
            p.j.erros,
            (std::vector<caixa>{{"Erro", "Arquivo de percentuais não encontrado:\n" + p.pct}}));
        EXPECT_TRUE(p.j.avisos.empty());
        EXPECT_TRUE(p.j.inicios.empty());
        EXPECT_FALSE(p.j.estado().processing);
        EXPECT_TRUE(todos(p.j, true));
        EXPECT_EQ(p.j.caixa_texto("txt_log")->toPlainText(),
                  "[10:00:00]  linha da execução anterior\n");
    }
}

// Leaves traces of an earlier run first, a log line and a bar at 700, so that the clearing at the
// start can be seen.
TEST(janela, inicio_da_execucao) {
    janela_pronta p;
    JanelaDeTeste& j = p.j;
    j.postar("[10:00:00]  linha da execução anterior");
    // The bar counts in thousandths, so a fraction of 0.7 becomes 700.
    j.postar(std::string(processamento::PREFIXO_PROGRESSO) + "0.7");
    j.pollQueue();
    ASSERT_EQ(j.barra()->value(), 700);

    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    EXPECT_TRUE(j.estado().processing);
    EXPECT_TRUE(j.execucaoPendente());
    // All four go off together, which keeps the list and the table from changing while the run
    // uses them.
    EXPECT_TRUE(todos(j, false));
    EXPECT_TRUE(j.botao("btn_folder")->isEnabled());
    EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().isEmpty());
    EXPECT_EQ(j.barra()->value(), 0);
    // The status is left for the run's first status message to replace.
    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Aguardando...");
    ASSERT_EQ(j.inicios.size(), 1u);
    EXPECT_EQ(j.inicios[0].pdfs, (std::vector<std::string>{"/dados/maio/PAGAMENTOS 2021.pdf",
                                                           "/dados/maio/despesas.xlsx"}));
    // The run receives the path as it was chosen, in plain std::string form.
    EXPECT_EQ(j.inicios[0].pct_path, p.pct.toStdString());

    // While the flag is set nothing starts again, whatever calls the slot.
    j.iniciarProcessamento();
    // The slot checks the flag itself; a disabled button alone would not stop a shortcut or
    // another caller.
    EXPECT_EQ(j.inicios.size(), 1u);

    // The four controls do not respond during a run; the results folder does.
    const std::size_t dialogos_antes = j.dialogos.size();
    for (const char* nome : QUATRO) QTest::mouseClick(j.botao(nome), Qt::LeftButton);
    // A click on a disabled button sends no signal, so no dialog opens, the list keeps its two
    // files and no second run is recorded.
    EXPECT_EQ(j.dialogos.size(), dialogos_antes);
    EXPECT_EQ(j.arquivos().size(), 2);
    EXPECT_EQ(j.inicios.size(), 1u);
    QTest::mouseClick(j.botao("btn_folder"), Qt::LeftButton);
    EXPECT_EQ(j.pastas_abertas.size(), 1);
}

// The controls are switched off before the thread is created. If the creation throws, all of that
// has to be undone, or the window would wait for an end message that no worker will post.
TEST(janela, falha_ao_criar_a_thread_devolve_a_janela) {
    janela_pronta p;
    p.j.falhar_ao_iniciar = true;
    p.j.iniciarProcessamento();
    EXPECT_FALSE(p.j.estado().processing);
    EXPECT_FALSE(p.j.execucaoPendente());
    EXPECT_TRUE(todos(p.j, true));
    EXPECT_EQ(p.j.erros,
              (std::vector<caixa>{{"Erro", "Não foi possível iniciar o processamento."}}));
}

// Sends one message at a time through the same window and looks at the bar and the status after
// each one.
TEST(janela, mensagens_de_cada_tipo) {
    JanelaDeTeste j;
    const std::string P = processamento::PREFIXO_PROGRESSO;
    const std::string S = processamento::PREFIXO_STATUS;
    struct caso {
        std::string msg;
        // The value of the bar after this message, which for a rejected message is the value it
        // had before.
        int barra;
        QString status;
    };
    // The cases build on each other, so their order matters. 0.3333333333333333 gives 333, cut to
    // whole thousandths; the malformed texts after "0.25:lixo" leave the bar at 250; 1.5 is held
    // at 1000 and -0.2 at 0. The status messages then leave that 0 alone, and the part after their
    // prefix is shown whole, even with further colons or empty.
    const caso casos[] = {
        {P + "0.5", 500, "Aguardando..."},
        {P + "0.3333333333333333", 333, "Aguardando..."},
        {P + "1.0", 1000, "Aguardando..."},
        {P + "0", 0, "Aguardando..."},
        {P + "0.25:lixo", 250, "Aguardando..."},  // the number ends at a second ':'
        // Malformed or out-of-range fractions never move the bar past its ends.
        {P + "abc", 250, "Aguardando..."},
        {P + "0,5", 250, "Aguardando..."},
        {P + "nan", 250, "Aguardando..."},
        {P, 250, "Aguardando..."},
        {P + "1.5", 1000, "Aguardando..."},
        {P + "-0.2", 0, "Aguardando..."},
        {S + "Processando PAGAMENTOS 2021.pdf...", 0, "Processando PAGAMENTOS 2021.pdf..."},
        {S + "Falhou: arquivo de percentuais ilegível", 0,
         "Falhou: arquivo de percentuais ilegível"},
        {S + "a:b:c", 0, "a:b:c"},
        {S, 0, ""},
    };
    for (const caso& c : casos) {
        SCOPED_TRACE(c.msg);
        j.postar(c.msg);
        j.pollQueue();
        EXPECT_EQ(j.barra()->value(), c.barra);
        EXPECT_EQ(j.rotulo("lbl_status")->text(), c.status);
    }
    // None of them is a log line.
    EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().isEmpty());
}

TEST(janela, varias_mensagens_numa_passagem_e_log_no_fim) {
    JanelaDeTeste j;
    // The window needs a real size and has to be shown, or the log would have no layout and its
    // scroll bar no range.
    j.resize(920, 760);
    j.show();
    QPlainTextEdit* log = j.caixa_texto("txt_log");
    std::string esperado;
    // Enough lines to overflow the visible part of the log, which the scroll check at the end
    // depends on.
    for (int k = 1; k <= 200; ++k) {
        const std::string linha =
            "[10:00:00]  [" + std::to_string(k) + "/200] rel_" + std::to_string(k) + ".pdf";
        j.postar(linha);
        esperado += linha + "\n";
    }
    // A log line that starts with a line break shows the time stamp alone on its line.
    j.postar("[10:00:05]  \nConcluído: 200/200 PDF(s) em 5s");
    esperado += "[10:00:05]  \nConcluído: 200/200 PDF(s) em 5s\n";
    j.postar(std::string(processamento::PREFIXO_PROGRESSO) + "1.0");
    j.postar(std::string(processamento::PREFIXO_STATUS) + "Concluído!");

    // One call must empty the queue: 201 log messages, one progress and one status.
    j.pollQueue();
    EXPECT_EQ(log->toPlainText().toStdString(), esperado);
    EXPECT_EQ(j.barra()->value(), 1000);
    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Concluído!");
    EXPECT_FALSE(j.estado().msg_queue.tentar_retirar().has_value());
    // Without something to scroll, the next check would compare 0 with 0 and prove nothing.
    EXPECT_GT(log->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
}

// Goes through setControls() itself, without a run, in both directions.
TEST(janela, set_controls_nunca_desabilita_a_pasta_de_resultados) {
    JanelaDeTeste j;
    j.setControls(false);
    EXPECT_TRUE(todos(j, false));
    EXPECT_TRUE(j.botao("btn_folder")->isEnabled());
    j.setControls(true);
    EXPECT_TRUE(todos(j, true));
    EXPECT_TRUE(j.botao("btn_folder")->isEnabled());
}

TEST(janela, execucao_completa_devolve_os_controles) {
    janela_pronta p;
    JanelaDeTeste& j = p.j;
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    ASSERT_TRUE(todos(j, false));

    // What the worker posts for two inputs, the first of which fails.
    processamento::execucao run(j.estado(), [] { return std::string("14:02:11"); });
    // This object posts to the queue of the window's own state, as a worker would, and its clock
    // is fixed, so each log message carries the same stamp.
    run._log("[1/2] PAGAMENTOS 2021.pdf");
    run._set_progress(0, 2, "Processando PAGAMENTOS 2021.pdf...");
    run._log("       Extraindo dados do PDF...");
    j.pollQueue();
    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Processando PAGAMENTOS 2021.pdf...");
    // Progress 0 of 2 keeps the bar at 0 while the status already names the first input.
    EXPECT_EQ(j.barra()->value(), 0);
    EXPECT_TRUE(todos(j, false));

    // An input that fails still counts as done: progress moves to 1 of 2 and the next input
    // follows.
    run._log("       ERRO: layout do PDF não reconhecido");
    run._set_progress(1, 2);
    run._log("[2/2] despesas.xlsx");
    run._set_progress(1, 2, "Processando despesas.xlsx...");
    run._log("       Salvo: despesas_irrf.xlsx");
    run._set_progress(2, 2);
    // The stamp goes before the line break, so the first of the two lines holds the stamp alone.
    run._log("\nConcluído: 1/2 PDF(s) em 3s");
    run._set_progress(2, 2, "Concluído!");
    // The flag and the end message are both in place before the poll; handling the message is what
    // gives the controls back.
    j.estado().processing = false;
    run._enqueue(processamento::MSG_FIM);
    j.pollQueue();

    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Concluído!");
    EXPECT_EQ(j.barra()->value(), 1000);
    EXPECT_TRUE(todos(j, true));
    EXPECT_FALSE(j.execucaoPendente());
    EXPECT_EQ(j.caixa_texto("txt_log")->toPlainText(),
              "[14:02:11]  [1/2] PAGAMENTOS 2021.pdf\n"
              "[14:02:11]         Extraindo dados do PDF...\n"
              "[14:02:11]         ERRO: layout do PDF não reconhecido\n"
              "[14:02:11]  [2/2] despesas.xlsx\n"
              "[14:02:11]         Salvo: despesas_irrf.xlsx\n"
              "[14:02:11]  \nConcluído: 1/2 PDF(s) em 3s\n");

    // Running again takes the same list and table, with the log emptied first; the status
    // stays until the new run replaces it.
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    // The first start was recorded by the first click, so the second entry shows that nothing had
    // to be chosen again.
    ASSERT_EQ(j.inicios.size(), 2u);
    EXPECT_EQ(j.inicios[1].pdfs, j.inicios[0].pdfs);
    EXPECT_EQ(j.inicios[1].pct_path, j.inicios[0].pct_path);
    EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().isEmpty());
    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Concluído!");
}

// Uses the real thread, with a failure that happens before any input is read, so the run is short
// and still has to end in the regular way.
TEST(janela, worker_real_com_percentuais_ilegivel_termina_e_devolve_os_controles) {
    janela_pronta p;
    // The table was a good one when chosen; it is damaged before the run reads it.
    gravar_arquivo("entrada/percentuais.xlsx", "qualquer coisa");
    JanelaDeTeste& j = p.j;
    j.worker_real = true;
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    ASSERT_TRUE(todos(j, false));

    QElapsedTimer relogio;
    relogio.start();
    // The time limit turns a worker that never ends into a failed check below instead of a test
    // that hangs.
    while (j.execucaoPendente() && relogio.elapsed() < 20000)
        QTest::qWait(20);  // the window's own 80 ms timer drains the queue

    ASSERT_FALSE(j.execucaoPendente());
    EXPECT_TRUE(todos(j, true));
    // The status gives the cause in short, and the log line checked next carries the detail.
    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Falhou: arquivo de percentuais ilegível");
    EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().contains(
        "]  ERRO ao ler o arquivo de percentuais: "));
}

// The window resolves the folder against the working folder and creates it when it is not there
// yet.
TEST(janela, abrir_resultados_cria_a_pasta_e_passa_o_caminho_absoluto) {
    pasta_temporaria pasta;
    JanelaDeTeste j;
    QTest::mouseClick(j.botao("btn_folder"), Qt::LeftButton);
    const fs::path resultados = pasta.caminho() / "resultados";
    EXPECT_TRUE(fs::is_directory(resultados));
    ASSERT_EQ(j.pastas_abertas.size(), 1);
    // canonical() resolves symbolic links, as a system's temporary folder can have on its path, so
    // both sides are compared in their resolved form.
    EXPECT_EQ(fs::path(j.pastas_abertas[0].toStdString()), fs::canonical(resultados));

    // An existing folder and its content are left as they are.
    gravar_arquivo(resultados / "rel_irrf.xlsx", "x");
    // The second call finds the folder already there: it must open it again and leave the file
    // inside alone.
    j.abrirResultados();
    EXPECT_EQ(j.pastas_abertas.size(), 2);
    EXPECT_TRUE(fs::exists(resultados / "rel_irrf.xlsx"));
}

// Goes the whole way from an expense workbook to a result on disk, with the real worker and a
// table chosen by hand.
TEST(janela, execucao_real_de_uma_planilha_de_despesas) {
    pasta_temporaria pasta;
    using velmora::celula;
    using velmora::tabela;
    fs::create_directory("entrada");
    velmora::xlsx::salvar("entrada/percentuais.xlsx",
                          {velmora::xlsx::aba_de_tabela(
                              "Percentuais", velmora::gerar_percentuais::tabela_percentuais())});
    // Two expenses, one from a company with a CNPJ and one from a person with a CPF. Only the
    // company's becomes a record, hence the count of 1 expected in the log.
    const tabela despesas{
        {"CREDOR", "CPF/CNPJ", "NATUREZA DA DESPESA", "VALOR (R$)"},
        {{celula(std::string("LIMPEZA TOTAL LTDA")), celula(std::string("12.345.678/0001-90")),
          celula(std::string("3.3.90.39 - SERVIÇOS DE LIMPEZA E CONSERVAÇÃO")), celula(1500.0)},
         {celula(std::string("JOSE DA SILVA")), celula(std::string("123.456.789-00")),
          celula(std::string("3.3.90.36 - SERVIÇOS DE PESSOA FÍSICA")), celula(300.0)}}};
    velmora::xlsx::salvar("despesas.xlsx", {velmora::xlsx::aba_de_tabela("Sheet1", despesas)});

    JanelaDeTeste j;
    j.worker_real = true;
    j.escolher_percentuais(
        QString::fromStdString((pasta.caminho() / "entrada/percentuais.xlsx").string()));
    // Given as an absolute path, so it does not depend on the working folder when the worker opens
    // it.
    j.adicionar({QString::fromStdString((pasta.caminho() / "despesas.xlsx").string())});
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);

    QElapsedTimer relogio;
    relogio.start();
    while (j.execucaoPendente() && relogio.elapsed() < 60000) QTest::qWait(20);

    ASSERT_FALSE(j.execucaoPendente());
    EXPECT_TRUE(todos(j, true));
    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Concluído!");
    EXPECT_EQ(j.barra()->value(), 1000);
    const QString log = j.caixa_texto("txt_log")->toPlainText();
    EXPECT_TRUE(log.contains("]  [1/1] despesas.xlsx\n")) << log.toStdString();
    // Of the two rows written above, the person's is left out.
    EXPECT_TRUE(log.contains("       1 registros extraídos\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("       Salvo: despesas_irrf.xlsx\n")) << log.toStdString();
    EXPECT_TRUE(log.contains("\nConcluído: 1/1 PDF(s) em ")) << log.toStdString();
    // The result takes the name of the input with "_irrf" added and lands in the default results
    // folder.
    EXPECT_TRUE(fs::is_regular_file(pasta.caminho() / "resultados/despesas_irrf.xlsx"));
}

namespace {

// A working folder with the built-in rate table at its usual place.
struct pasta_com_percentuais {
    // Declared before the window in each test, so the table is already at its usual place when the
    // window starts and preselects it. That is why these tests do not choose a table.
    pasta_temporaria pasta;
    QString pct;
    pasta_com_percentuais() {
        fs::create_directory("entrada");
        velmora::xlsx::salvar(
            "entrada/percentuais.xlsx",
            {velmora::xlsx::aba_de_tabela("Percentuais",
                                          velmora::gerar_percentuais::tabela_percentuais())});
        pct = QString::fromStdString((pasta.caminho() / "entrada/percentuais.xlsx").string());
    }
    // Builds the absolute path of a file in the folder, in the form in which the window keeps and
    // shows it.
    QString caminho(const std::string& nome) const {
        return QString::fromStdString((pasta.caminho() / nome).string());
    }
};

// Writes one row for each pair of service and value, all with the same supplier, so the text of
// the service is the only thing that can separate two decisions.
void gravar_despesas(const std::string& caminho,
                     const std::vector<std::pair<std::string, double>>& servicos) {
    velmora::tabela t{{"CREDOR", "CPF/CNPJ", "NATUREZA DA DESPESA", "VALOR (R$)"}, {}};
    for (const auto& [servico, valor] : servicos)
        t.linhas.push_back({velmora::celula(std::string("ZELO LTDA")),
                            velmora::celula(std::string("12.345.678/0001-90")),
                            velmora::celula(servico), velmora::celula(valor)});
    velmora::xlsx::salvar(caminho, {velmora::xlsx::aba_de_tabela("Sheet1", t)});
}

// Runs the window's run button with the real worker and waits for its end.
void executar_e_esperar(JanelaDeTeste& j) {
    // Stays set after the call, so later clicks on the run button in the same test start a real
    // run too.
    j.worker_real = true;
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    QElapsedTimer relogio;
    relogio.start();
    while (j.execucaoPendente() && relogio.elapsed() < 120000) QTest::qWait(20);
    // A fatal check ends this helper only, and the calling test goes on with its next line.
    ASSERT_FALSE(j.execucaoPendente());
}

// The column must exist, since the lookup result is dereferenced as it is; a row beyond the end
// throws.
const velmora::celula& celula_de(const velmora::tabela& t, std::size_t linha,
                                 const std::string& coluna) {
    return t.linhas.at(linha).at(*t.coluna(coluna));
}

}  // namespace

TEST(janela_revisao, escolha_aplicada_de_ponta_a_ponta) {
    pasta_com_percentuais p;
    // Two records of one unknown service (told apart only by case and accents) and one
    // that matching finds.
    gravar_despesas("despesas.xlsx", {{"Serviço XPTO de zeladoria", 1000.0},
                                      {"SERVICO XPTO DE ZELADORIA", 500.0},
                                      {"3.3.90.39 - Limpeza e conservação", 200.0}});
    JanelaDeTeste j;
    EXPECT_EQ(j.percentuais(), p.pct);  // preselected
    EXPECT_FALSE(j.botao("btn_review")->isEnabled());
    j.adicionar({p.caminho("despesas.xlsx")});
    executar_e_esperar(j);

    ASSERT_EQ(j.resultados().size(), 1u);
    // The window keeps the input path with each result, so a later review knows which file a
    // record came from.
    EXPECT_EQ(j.resultados()[0].entrada, p.caminho("despesas.xlsx"));
    // The two spellings of the unknown service need a decision; "Limpeza e conservação" was
    // matched and is not counted.
    EXPECT_EQ(j.botao("btn_review")->text(), "Revisar (2)");
    ASSERT_TRUE(j.botao("btn_review")->isEnabled());
    const std::string planilha = "resultados/despesas_irrf.xlsx";
    // Read before the review, to show afterwards that the row without a choice did not change.
    const auto antes = velmora::revisao::ler(planilha);

    bool visto = false;
    // Runs inside the click on the review button further down. The flag is set first, because a
    // fatal check in here would leave the lambda only, and the test would otherwise not know that
    // it had been entered.
    j.ao_revisar = [&](RevisaoDialog& d) {
        visto = true;
        auto* registros = d.findChild<QTableWidget*>("tbl_registros");
        ASSERT_EQ(registros->rowCount(), 2);
        EXPECT_EQ(registros->item(0, 0)->text(), "despesas.xlsx");
        EXPECT_TRUE(registros->item(0, 0)->toolTip().startsWith(p.caminho("despesas.xlsx") + "\n"));
        EXPECT_EQ(registros->item(0, 1)->text(), "ZELO LTDA");
        EXPECT_EQ(registros->item(0, 3)->text(), "1.000,00");
        EXPECT_EQ(registros->item(1, 3)->text(), "500,00");
        EXPECT_TRUE(registros->item(0, 4)->text().isEmpty());  // no canonical service yet

        auto* candidatos = d.findChild<QListWidget*>("lst_candidatos");
        // The entry that keeps the record as it is, followed by five candidates.
        ASSERT_EQ(candidatos->count(), 6);
        EXPECT_EQ(candidatos->item(0)->text(), "Manter como está");
        // each with its rate, its DARF code and its score: "… — 4,80 % · 6190  (87,5 %)"
        EXPECT_TRUE(candidatos->item(1)->text().contains(
            QRegularExpression(" — [0-9]+,[0-9]{2} % · [0-9]{4}  \\([0-9]+,[0-9] %\\)$")))
            << candidatos->item(1)->text().toStdString();
        // There is nothing to apply until a choice has been made.
        EXPECT_FALSE(d.findChild<QPushButton*>("btn_aplicar")->isEnabled());

        // The search finds a service whatever its accents and case.
        auto* busca = d.findChild<QLineEdit*>("ent_busca");
        auto* servicos = d.findChild<QListWidget*>("lst_servicos");
        // Typed without accents and in lower case, while the entry found is "SERVIÇOS DE ÁGUA E
        // ESGOTO".
        QTest::keyClicks(busca, "agua e esgoto");
        int visiveis = 0, alvo = -1;
        // The search hides the entries that do not fit and keeps them in the list, so the row
        // number found here can be used directly to select the entry.
        for (int i = 0; i < servicos->count(); ++i)
            if (!servicos->item(i)->isHidden()) {
                ++visiveis;
                alvo = i;
            }
        ASSERT_EQ(visiveis, 1);
        EXPECT_EQ(servicos->item(alvo)->text(), "SERVIÇOS DE ÁGUA E ESGOTO — 4,80 % · 6190");
        servicos->setFocus();
        servicos->setCurrentRow(alvo);
        // Enter on an entry of the list takes it as the choice for the selected record.
        QTest::keyClick(servicos, Qt::Key_Return);
        // one choice for both records of the service text and supplier
        EXPECT_EQ(registros->item(0, 6)->text(), "SERVIÇOS DE ÁGUA E ESGOTO — 4,80 % · 6190");
        // The second record was never selected. It gets the choice because its text differs in
        // case and accents only and its supplier is the same.
        EXPECT_EQ(registros->item(1, 6)->text(), "SERVIÇOS DE ÁGUA E ESGOTO — 4,80 % · 6190");
        QTest::mouseClick(d.findChild<QPushButton*>("btn_aplicar"), Qt::LeftButton);
        // Read by the code that opened the dialog too late for this test, so it is checked here,
        // while the dialog still exists.
        EXPECT_TRUE(d.aplicado());
    };
    QTest::mouseClick(j.botao("btn_review"), Qt::LeftButton);
    ASSERT_TRUE(visto);

    // The workbook on disk holds the choice.
    const auto depois = velmora::revisao::ler(planilha);
    // Rows 0 and 1 of the result are the two decided records, in the order of the input.
    for (std::size_t l : {0u, 1u}) {
        SCOPED_TRACE(l);
        EXPECT_EQ(celula_de(depois.irrf, l, "SERVICO_CANONICO"),
                  velmora::celula{std::string("SERVIÇOS DE ÁGUA E ESGOTO")});
        // The decision lifts the review mark, which is what brings the counter on the button down
        // to 0 further on.
        EXPECT_EQ(celula_de(depois.irrf, l, "REVISAO"), velmora::celula{std::string("N")});
        EXPECT_EQ(celula_de(depois.irrf, l, "OBSERVACAO"),
                  velmora::celula{"Revisado em " + velmora::datas::br(velmora::datas::hoje())});
    }
    // The whole row is compared, so a recalculation that touched any column of an undecided record
    // would show.
    EXPECT_EQ(depois.irrf.linhas[2], antes.irrf.linhas[2]);
    EXPECT_EQ(depois.origem.arquivo_entrada, "despesas.xlsx");
    // ... remembered beside the rate table, and told in the log
    EXPECT_EQ(velmora::correspondencias::ler("entrada/correspondencias.xlsx").decisoes.size(), 1u);
    const QString log = j.caixa_texto("txt_log")->toPlainText();
    EXPECT_TRUE(log.contains("]  Revisão aplicada: 2 registro(s) em 1 planilha(s)\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("]         Regravado: despesas_irrf.xlsx\n")) << log.toStdString();
    // The button follows the review at once, with no new run.
    EXPECT_EQ(j.botao("btn_review")->text(), "Revisar (0)");
    EXPECT_FALSE(j.botao("btn_review")->isEnabled());

    // Cancelling changes nothing.
    gravar_despesas("outras.xlsx", {{"QWERTY ASDFG", 10.0}});
    // Starts over with another input, so the counter depends on that file alone.
    j.limparPdfs();
    j.adicionar({p.caminho("outras.xlsx")});
    executar_e_esperar(j);
    // The exact bytes are kept, because a workbook saved again with equal content would still
    // count as a change.
    const std::string bytes = velmora::teste::ler_arquivo("resultados/outras_irrf.xlsx");
    j.ao_revisar = [](RevisaoDialog& d) {
        d.selecionarRegistro(0);
        // A choice is made first, so that cancelling has something to throw away.
        d.escolher("MEDICAMENTOS");
        QTest::mouseClick(d.findChild<QPushButton*>("btn_cancelar"), Qt::LeftButton);
    };
    QTest::mouseClick(j.botao("btn_review"), Qt::LeftButton);
    EXPECT_EQ(velmora::teste::ler_arquivo("resultados/outras_irrf.xlsx"), bytes);
    // The record is still waiting, so the review can be opened again.
    EXPECT_EQ(j.botao("btn_review")->text(), "Revisar (1)");
}

// Takes a generated PDF, because the pages and lines a record was read from have to come from a
// report.
TEST(janela_revisao, origem_do_registro_selecionado) {
    pasta_com_percentuais p;
    fs::create_directory("in");
    velmora::sintetico::gravar_relatorio_tipo2("in/rel.pdf", {.paginas = 2});
    JanelaDeTeste j;
    j.adicionar({p.caminho("in/rel.pdf")});
    executar_e_esperar(j);
    // The review button does nothing useful without a record to show, so the generated report has
    // to yield at least one.
    ASSERT_GT(j.aRevisar(), 0);
    bool visto = false;
    j.ao_revisar = [&](RevisaoDialog& d) {
        visto = true;
        d.selecionarRegistro(0);
        auto* origem = d.findChild<QTableWidget*>("tbl_origem");
        // The table lists the source lines of the selected record. At least one is needed before
        // its cells are read, as item() gives a null pointer for a row that does not exist.
        ASSERT_GT(origem->rowCount(), 0);
        EXPECT_FALSE(origem->item(0, 0)->text().isEmpty());  // the page
        EXPECT_FALSE(origem->item(0, 2)->text().isEmpty());  // the line's text
        EXPECT_TRUE(d.findChild<QLabel*>("lbl_origem")->text().startsWith("Origem do registro: "));
    };
    QTest::mouseClick(j.botao("btn_review"), Qt::LeftButton);
    // Without this, a dialog that never opened would pass, as the checks above sit inside the
    // function.
    EXPECT_TRUE(visto);
}

// The three windows share one folder and one set of settings, and each is closed before the next
// one opens, as in three uses of the program.
TEST(janela_primeiro_inicio, criar_tabela_padrao_e_configuracoes_lembradas) {
    pasta_temporaria pasta;
    {
        SCOPED_TRACE("sem tabela: a janela oferece criar a padrão");
        JanelaDeTeste j;
        // isHidden() tells whether the button was hidden on purpose. isVisible() would be false
        // here in any case, since the window itself is not shown.
        ASSERT_FALSE(j.botao("btn_criar_pct")->isHidden());
        j.adicionar({"/d/a.pdf"});
        EXPECT_FALSE(j.botao("btn_run")->isEnabled());
        QTest::mouseClick(j.botao("btn_criar_pct"), Qt::LeftButton);
        const QString criada =
            QString::fromStdString((pasta.caminho() / "entrada/percentuais.xlsx").string());
        EXPECT_EQ(j.percentuais(), criada);
        EXPECT_TRUE(fs::is_regular_file("entrada/percentuais.xlsx"));
        EXPECT_TRUE(j.botao("btn_criar_pct")->isHidden());
        // The input was listed before the table existed, so creating the table completes the two
        // conditions with no further action.
        EXPECT_TRUE(j.botao("btn_run")->isEnabled());
        EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().contains("(165 serviços)"));
        // the folders of the dialogs and the results folder, chosen once
        fs::create_directories("saida maio");
        // The answer for the folder dialog that the click below opens.
        j.resposta_pasta = QString::fromStdString((pasta.caminho() / "saida maio").string());
        QTest::mouseClick(j.botao("btn_pasta_resultados"), Qt::LeftButton);
        fs::create_directories("relatorios");
        gravar_arquivo("relatorios/r.pdf", "x");
        // Adding a file from this folder is what makes the window remember it for the next dialog.
        j.adicionar({QString::fromStdString((pasta.caminho() / "relatorios/r.pdf").string())});
    }
    {
        SCOPED_TRACE("na próxima abertura, tudo lembrado");
        // No choice is made in this window before the checks, so what it shows comes from the
        // settings.
        JanelaDeTeste j;
        EXPECT_EQ(j.percentuais().toStdString(),
                  (pasta.caminho() / "entrada/percentuais.xlsx").string());
        EXPECT_EQ(j.pastaResultados().toStdString(), (pasta.caminho() / "saida maio").string());
        EXPECT_EQ(j.rotulo("lbl_resultados")->text(), "Resultados em: saida maio");
        // Cancelled, and called only to have the dialog record the folder it opens in.
        j.adicionar({});
        EXPECT_EQ(j.dialogos.back().pasta.toStdString(), (pasta.caminho() / "relatorios").string());
        // the run gets the folder chosen
        j.adicionar({"/d/a.pdf"});
        QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
        ASSERT_EQ(j.inicios.size(), 1u);
        // The folder reaches the run through its configuration, as an absolute path.
        EXPECT_EQ(j.inicios[0].pasta_resultados, (pasta.caminho() / "saida maio").string());
    }
    {
        SCOPED_TRACE("a tabela lembrada estragou: não é usada, e o log diz por quê");
        // The settings still point to this path, so the window has to look into the file and not
        // only at whether it exists.
        gravar_arquivo("entrada/percentuais.xlsx", "estragada");
        JanelaDeTeste j;
        EXPECT_TRUE(j.percentuais().isEmpty());
        EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().contains(
            "A tabela de percentuais escolhida antes não foi usada: "));
    }
}

TEST(janela_primeiro_inicio, tabela_errada_recusada_ao_escolher) {
    pasta_temporaria pasta;
    // The first file has data but no column for the rate; the second has the columns and not a
    // single service.
    const tabela_de_cabecalho casos[] = {
        {"resultado.xlsx", {"EMPRESA", "CNPJ", "SERVIÇO", "VALOR"}, true, "\"PERCENTUAL IR\""},
        {"vazia.xlsx", {"SERVIÇO", "PERCENTUAL IR", "CÓDIGO DARF"}, false, "nenhum serviço"},
    };
    JanelaDeTeste j;
    // A good table is chosen first, so that a refusal has an earlier choice to preserve.
    j.escolher_percentuais(PCT());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.arquivo);
        velmora::tabela t{c.colunas, {}};
        // One row with 1.0 in each column, whatever the header says; it is there so that the
        // missing column is the only reason left to refuse the file.
        if (c.com_linha) t.linhas.push_back(std::vector<velmora::celula>(c.colunas.size(), 1.0));
        velmora::xlsx::salvar(c.arquivo, {velmora::xlsx::aba_de_tabela("Plan1", t)});
        // Cleared for each case, so exactly one box must come from the choice that follows.
        j.erros.clear();
        j.escolher_percentuais(QString::fromStdString((pasta.caminho() / c.arquivo).string()));
        ASSERT_EQ(j.erros.size(), 1u);
        EXPECT_EQ(j.erros[0].titulo, "Tabela de percentuais recusada");
        EXPECT_TRUE(j.erros[0].texto.contains(c.motivo)) << j.erros[0].texto.toStdString();
        EXPECT_EQ(j.percentuais(), PCT());  // the earlier choice stays
    }
}

// Plays the worker through the message queue, so the marks can be checked without reading a file.
TEST(janela_execucao, marcas_de_cada_arquivo_e_contador_de_paginas) {
    janela_pronta p;
    JanelaDeTeste& j = p.j;
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    EXPECT_TRUE(j.botao("btn_cancelar")->isEnabled());
    // the status counts pages as the run posts them
    j.postar(std::string(processamento::PREFIXO_STATUS) + processamento::status_pagina(3, 40));
    // The number before the colon is the input's place in the list, counted from 1, and the rest
    // is the reason that goes into the tooltip.
    j.postar(std::string(processamento::PREFIXO_FALHA) + "1:Não foi possível identificar o tipo");
    // The same form, with the path of the written result after the number.
    j.postar(std::string(processamento::PREFIXO_GRAVADO) + "2:resultados/despesas_irrf.xlsx");
    j.pollQueue();
    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Lendo página 3 de 40");
    using E = IRRFApp::EstadoArquivo;
    // Message 1 is for the first file listed and message 2 for the second, while the items of the
    // list count from 0.
    EXPECT_EQ(j.estadoDoArquivo("/dados/maio/PAGAMENTOS 2021.pdf"), E::falhou);
    EXPECT_EQ(j.estadoDoArquivo("/dados/maio/despesas.xlsx"), E::ok);
    EXPECT_TRUE(j.lista()->item(0)->text().startsWith("✗ "));
    EXPECT_EQ(j.lista()->item(0)->toolTip(),
              "/dados/maio/PAGAMENTOS 2021.pdf\nERRO: Não foi possível identificar o tipo");
    EXPECT_TRUE(j.lista()->item(1)->text().startsWith("✓ "));
    // a divergent input (posted by the run for totals that do not agree) is marked so
    j.postar(std::string(processamento::PREFIXO_DIVERGENTE) + "2:3");
    // The input was already marked as written; the later message replaces that mark, since the
    // workbook exists and its totals disagree.
    j.pollQueue();
    EXPECT_EQ(j.estadoDoArquivo("/dados/maio/despesas.xlsx"), E::divergente);
    EXPECT_TRUE(j.lista()->item(1)->text().startsWith("⚠ "));
    EXPECT_TRUE(
        j.lista()->item(1)->toolTip().endsWith("Totais que não conferem: 3 (veja a aba "
                                               "Conferência)"));
    // the records to review are the run's count: the end of a run reads no workbook back
    // (this one is not even on disk)
    j.postar(std::string(processamento::PREFIXO_A_REVISAR) + "2:7");
    // Second input, 7 records. The number is kept until the end of the run, when it appears on the
    // review button.
    j.pollQueue();
    // Cancelar asks the run to stop; the next run starts unmarked and uncancelled
    QTest::mouseClick(j.botao("btn_cancelar"), Qt::LeftButton);
    // The click only raises a flag that the run has to look at; here the test ends the run itself.
    EXPECT_TRUE(j.estado().cancelar);
    j.estado().processing = false;
    j.postar(processamento::MSG_FIM);
    j.pollQueue();
    // With the run over there is nothing left to cancel.
    EXPECT_FALSE(j.botao("btn_cancelar")->isEnabled());
    EXPECT_EQ(j.botao("btn_review")->text(), "Revisar (7)");
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    EXPECT_FALSE(j.estado().cancelar);
    // The new start takes away the marks as well as the flag, and the item goes back to its bare
    // name.
    EXPECT_EQ(j.estadoDoArquivo("/dados/maio/despesas.xlsx"), E::naoProcessado);
    EXPECT_EQ(j.lista()->item(1)->text(), "despesas.xlsx");
}

TEST(janela_execucao, cancelar_no_meio_de_um_relatorio_digitalizado) {
    pasta_com_percentuais p;
    velmora::sintetico::gravar_relatorio_tipo2("texto.pdf", {.paginas = 4});
    // Turns the text report into page images, so each page has to be recognised. That makes the
    // reading slow enough for the cancel to arrive in the middle of it.
    velmora::sintetico::digitalizar("texto.pdf", "digitalizado.pdf", 150);
    // Stands for the result of an earlier run, which a cancelled run must not touch.
    gravar_arquivo("resultados/digitalizado_irrf.xlsx", "anterior");
    JanelaDeTeste j;
    j.adicionar({p.caminho("digitalizado.pdf")});
    j.worker_real = true;
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    QElapsedTimer relogio;
    relogio.start();
    // Waits for the first page status, so the cancel falls inside the reading and not before it.
    // The time limit keeps a run that never gets there from hanging the test.
    while (!j.rotulo("lbl_status")->text().startsWith("Lendo página") && relogio.elapsed() < 60000)
        QTest::qWait(10);
    ASSERT_TRUE(j.rotulo("lbl_status")->text().startsWith("Lendo página"));
    QTest::mouseClick(j.botao("btn_cancelar"), Qt::LeftButton);
    while (j.execucaoPendente() && relogio.elapsed() < 120000) QTest::qWait(20);
    // The timer was not restarted, so the 120 seconds include the wait for the first page.
    ASSERT_FALSE(j.execucaoPendente());
    const QString log = j.caixa_texto("txt_log")->toPlainText();
    EXPECT_TRUE(log.contains("CANCELADO após a leitura de ")) << log.toStdString();
    EXPECT_EQ(j.rotulo("lbl_status")->text(), "Cancelado: 0 de 1 arquivo(s) processado(s)");
    // nothing half-written, the earlier result as it was
    EXPECT_EQ(velmora::teste::ler_arquivo("resultados/digitalizado_irrf.xlsx"), "anterior");
    // Files with this prefix would be the remains of a save that was not finished.
    for (const auto& e : fs::directory_iterator("resultados"))
        EXPECT_FALSE(e.path().filename().string().starts_with(".~vm")) << e.path();
    // A cancelled input is neither failed nor done, so it goes without a mark.
    EXPECT_EQ(j.estadoDoArquivo(p.caminho("digitalizado.pdf")),
              IRRFApp::EstadoArquivo::naoProcessado);
}

TEST(janela_execucao, pergunta_antes_de_substituir_planilha_revisada) {
    pasta_com_percentuais p;
    gravar_despesas("despesas.xlsx", {{"QWERTY ASDFG", 10.0}});
    JanelaDeTeste j;
    j.adicionar({p.caminho("despesas.xlsx")});
    executar_e_esperar(j);
    // The first run finds no earlier result, and there is no review that a new one could destroy.
    EXPECT_TRUE(j.perguntas.empty());  // nothing reviewed yet: no question
    // Applies a review, which makes the workbook on disk one that a new run would overwrite.
    j.ao_revisar = [](RevisaoDialog& d) {
        d.selecionarRegistro(0);
        d.escolher("MEDICAMENTOS");
        d.aplicar();
    };
    QTest::mouseClick(j.botao("btn_review"), Qt::LeftButton);
    // The reviewed workbook as it stands, to be compared with the copy that is set aside.
    const std::string revisada = velmora::teste::ler_arquivo("resultados/despesas_irrf.xlsx");
    struct caso {
        IRRFApp::Substituicao resposta;
        bool inicia;
        // Whether a copy named "despesas_irrf_revisado_" and so on must exist after the answer.
        bool guardada;
    };
    // The order matters: cancelling leaves the reviewed workbook where it is, so the second round
    // meets the same question. Keeping it and running would leave a fresh result with no review to
    // ask about.
    for (const caso c : {caso{IRRFApp::Substituicao::cancelar, false, false},
                         caso{IRRFApp::Substituicao::guardar, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.resposta));
        j.perguntas.clear();
        j.resposta_substituicao = c.resposta;
        // Starts add up over the test, so each round compares with the count before its own click.
        const std::size_t antes = j.inicios.size();
        QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
        ASSERT_EQ(j.perguntas.size(), 1u);
        EXPECT_TRUE(j.perguntas[0].texto.contains("despesas_irrf.xlsx (revisada em "));
        EXPECT_EQ(j.inicios.size(), antes + (c.inicia ? 1 : 0));
        std::vector<std::string> guardadas;
        // The copy is looked up by its prefix, as the rest of its name is not known here.
        for (const auto& e : fs::directory_iterator("resultados"))
            if (e.path().filename().string().starts_with("despesas_irrf_revisado_"))
                guardadas.push_back(e.path().string());
        ASSERT_EQ(guardadas.size(), c.guardada ? 1u : 0u);
        if (c.guardada) {
            // The same bytes, so the copy is the reviewed workbook itself and not a new export of
            // it.
            EXPECT_EQ(velmora::teste::ler_arquivo(guardadas[0]), revisada);
            // its summary goes with it
            const std::string resumo =
                velmora::resultado::nome_do_resumo(fs::path(guardadas[0]).filename().string());
            EXPECT_TRUE(fs::exists(fs::path("resultados") / resumo)) << resumo;
        }
        // After the answer that keeps the copy a real run is going, and it has to end before the
        // round closes and the folder and the window are taken down.
        if (j.execucaoPendente()) {
            while (j.execucaoPendente()) QTest::qWait(20);
        }
    }
}

TEST(janela_revisao, dialogo_so_pelo_teclado_e_escopo_por_fornecedor) {
    pasta_com_percentuais p;
    // One unknown service of two suppliers, a placeholder, and a flagged service.
    velmora::tabela t{{"CREDOR", "CPF/CNPJ", "NATUREZA DA DESPESA", "VALOR (R$)"}, {}};
    // Adds one expense; the supplier is a parameter here, because the test depends on two
    // suppliers sharing one text.
    const auto linha = [&](const char* credor, const char* cnpj, const char* natureza, double v) {
        t.linhas.push_back({velmora::celula(std::string(credor)),
                            velmora::celula(std::string(cnpj)),
                            velmora::celula(std::string(natureza)), velmora::celula(v)});
    };
    linha("ALFA LTDA", "11.111.111/0001-11", "QWERTY ASDFG", 100.0);
    linha("BETA LTDA", "22.222.222/0001-22", "QWERTY ASDFG", 200.0);
    linha("ALFA LTDA", "11.111.111/0001-11", "3.3.90.39 -", 50.0);  // "SEM DESCRIÇÃO"
    linha("BETA LTDA", "22.222.222/0001-22", "SEGUROS EM GERAL", 1000.0);
    velmora::xlsx::salvar("despesas.xlsx", {velmora::xlsx::aba_de_tabela("Sheet1", t)});
    JanelaDeTeste j;
    j.adicionar({p.caminho("despesas.xlsx")});
    executar_e_esperar(j);
    // All four rows wait for a decision: the unknown text once for each supplier, the row without
    // a description, and the service that the table marks for review.
    ASSERT_EQ(j.aRevisar(), 4);
    QSettings().setValue("decidido_por", "Ana Conferente");  // typed in an earlier review
    bool visto = false;
    j.ao_revisar = [&](RevisaoDialog& d) {
        visto = true;
        // Keyboard focus needs a visible and active window, so the dialog is shown and waited for
        // before the first key.
        d.show();
        QApplication::setActiveWindow(&d);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        auto* registros = d.findChild<QTableWidget*>("tbl_registros");
        auto* candidatos = d.findChild<QListWidget*>("lst_candidatos");
        registros->setFocus();
        // the first row is ALFA's QWERTY: Tab to the candidates, Down to the first, Enter
        ASSERT_EQ(registros->item(registros->currentRow(), 1)->text(), "ALFA LTDA");
        // The key goes to whichever widget has the focus, so the tab order is tested and not
        // assumed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), candidatos);
        QTest::keyClick(candidatos, Qt::Key_Down);
        // Moving down the list is already the choice, with no Enter sent. The service name is kept
        // in the item's user data; an empty one would be the entry that keeps the record as it is.
        const QString escolhido = candidatos->currentItem()->data(Qt::UserRole).toString();
        ASSERT_FALSE(escolhido.isEmpty());
        // only ALFA's record of the text took it: the choice is the supplier's
        int com_escolha = 0;
        // Counts the rows whose choice differs from the default text. BETA's record has the same
        // service text and must not be among them.
        for (int l = 0; l < registros->rowCount(); ++l)
            com_escolha += registros->item(l, 6)->text() != RevisaoDialog::MANTER;
        EXPECT_EQ(com_escolha, 1);
        // Ctrl+N goes to the next record without a choice
        QTest::keyClick(&d, Qt::Key_N, Qt::ControlModifier);
        // The record reached must still have the default, which shows that the shortcut skips the
        // one just decided.
        EXPECT_EQ(registros->item(registros->currentRow(), 6)->text(), RevisaoDialog::MANTER);
        // Tab through the dialog reaches "Aplicar", and Enter there applies
        QWidget* aplicar = d.findChild<QPushButton*>("btn_aplicar");
        // The limit of 20 stops the loop if the tab order never reaches the button, and the check
        // below then reports it.
        for (int i = 0; i < 20 && QApplication::focusWidget() != aplicar; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), aplicar);
        QTest::keyClick(aplicar, Qt::Key_Return);
        EXPECT_TRUE(d.aplicado());
    };
    QTest::mouseClick(j.botao("btn_review"), Qt::LeftButton);
    ASSERT_TRUE(visto);
    const auto reg = velmora::correspondencias::ler("entrada/correspondencias.xlsx");
    ASSERT_EQ(reg.decisoes.size(), 1u);
    // The key of a decision is a pair, and its second part is the supplier's number. This is what
    // keeps the choice from reaching BETA.
    EXPECT_EQ(reg.decisoes.begin()->first.second, "11.111.111/0001-11");
    // The name came from the settings, since nothing was typed in this dialog.
    EXPECT_EQ(reg.decisoes.begin()->second.decidido_por, "Ana Conferente");
}

TEST(janela, arquivos_soltos_na_janela) {
    pasta_temporaria pasta;
    for (const char* nome : {"a.pdf", "b.XLSX", "c.xls", "notas.txt"}) gravar_arquivo(nome, "x");
    // A folder with the ending of a PDF, to show that the ending alone does not make a drop
    // acceptable.
    fs::create_directory("pasta.pdf");
    JanelaDeTeste j;
    // A drop carries file URLs, so each name is made absolute and converted.
    const auto url = [&](const char* nome) {
        return QUrl::fromLocalFile(QString::fromStdString((pasta.caminho() / nome).string()));
    };
    QMimeData dados;
    // Good files, a wrong type, a folder and a repeated file in one drop: each has to be judged by
    // itself.
    dados.setUrls({url("a.pdf"), url("notas.txt"), url("b.XLSX"), url("pasta.pdf"), url("c.xls"),
                   url("a.pdf")});
    QDragEnterEvent entrada(QPoint(10, 10), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&j, &entrada);
    // One usable file among the rest is enough for the window to accept the drag.
    EXPECT_TRUE(entrada.isAccepted());
    QDropEvent soltura(QPointF(10, 10), Qt::CopyAction, &dados, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&j, &soltura);
    // The ending is compared without regard to case, the repeated "a.pdf" is listed once, and the
    // order of the drop is kept.
    EXPECT_EQ(j.nomes(), "a.pdf\nb.XLSX\nc.xls\n");
    EXPECT_EQ(j.rotulo("lbl_pdf_count")->text(), "Arquivos para Processar (3)");
    const QString log = j.caixa_texto("txt_log")->toPlainText();
    EXPECT_TRUE(log.contains("]  Arquivo ignorado (só PDF, .xlsx e .xls): notas.txt\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("ignorado (só PDF, .xlsx e .xls): pasta.pdf\n")) << log.toStdString();

    // Only text files: refused at the door. During a run: nothing is taken.
    QMimeData so_texto;
    so_texto.setUrls({url("notas.txt")});
    QDragEnterEvent recusada(QPoint(10, 10), Qt::CopyAction, &so_texto, Qt::LeftButton,
                             Qt::NoModifier);
    // Cleared before sending, so an accepted state afterwards could only come from the window.
    recusada.setAccepted(false);
    QCoreApplication::sendEvent(&j, &recusada);
    EXPECT_FALSE(recusada.isAccepted());
    j.escolher_percentuais(PCT());
    j.iniciarProcessamento();
    // The next drop has to meet a run in progress, so this is settled first.
    ASSERT_TRUE(j.execucaoPendente());
    QMimeData outro;
    // "c.xls" would be taken at any other time, so an empty list afterwards is due to the run.
    outro.setUrls({url("notas.txt"), url("c.xls")});
    j.limparPdfs();  // disabled as a button, but the slot itself is not guarded
    QDropEvent durante(QPointF(10, 10), Qt::CopyAction, &outro, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&j, &durante);
    EXPECT_EQ(j.lista()->count(), 0);
}

TEST(janela, remover_selecionados_pelo_botao_e_pela_tecla_delete) {
    JanelaDeTeste j;
    // Shown and made active, because the Delete key needs a list that can hold the focus.
    j.show();
    QApplication::setActiveWindow(&j);
    j.adicionar({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf", "/d/d.pdf", "/d/e.pdf"});
    EXPECT_FALSE(j.botao("btn_remove")->isEnabled());  // nothing selected
    // Items 1 and 3 are not neighbours. Removing the first shifts the second up, so a removal that
    // kept using the old row numbers would take "/d/e.pdf" instead of "/d/d.pdf".
    j.lista()->item(1)->setSelected(true);
    j.lista()->item(3)->setSelected(true);
    ASSERT_TRUE(j.botao("btn_remove")->isEnabled());
    QTest::mouseClick(j.botao("btn_remove"), Qt::LeftButton);
    EXPECT_EQ(j.arquivos(), QStringList({"/d/a.pdf", "/d/c.pdf", "/d/e.pdf"}));
    EXPECT_EQ(j.rotulo("lbl_pdf_count")->text(), "Arquivos para Processar (3)");

    j.lista()->setFocus();
    j.lista()->setCurrentRow(0);
    QTest::keyClick(j.lista(), Qt::Key_Delete);
    // Delete acts on the current item, which setCurrentRow() also selected.
    EXPECT_EQ(j.arquivos(), QStringList({"/d/c.pdf", "/d/e.pdf"}));
    // the next file is selected, so Delete goes on down the list
    QTest::keyClick(j.lista(), Qt::Key_Delete);
    EXPECT_EQ(j.arquivos(), QStringList({"/d/e.pdf"}));
    EXPECT_EQ(j.nomes(), "e.pdf\n");
}

// Three starts of the window: no table at the usual place, a file there that is no table, and a
// good one.
TEST(janela, percentuais_preselecionado_quando_existe) {
    {
        pasta_temporaria pasta;
        // An empty folder, so there is nothing to preselect and the field stays empty.
        JanelaDeTeste j;
        EXPECT_TRUE(j.percentuais().isEmpty());
        EXPECT_TRUE(j.entrada()->text().isEmpty());
    }
    pasta_temporaria pasta;
    {
        // A file that is no rate table is not taken, and the log says why.
        gravar_arquivo("entrada/percentuais.xlsx", "x");
        JanelaDeTeste j;
        EXPECT_TRUE(j.percentuais().isEmpty());
        EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().contains(
            "A tabela de percentuais entrada/percentuais.xlsx não foi usada: "));
        EXPECT_FALSE(j.botao("btn_criar_pct")->isVisible() &&
                     !j.botao("btn_criar_pct")->isHidden());
        EXPECT_TRUE(j.botao("btn_criar_pct")->isHidden());  // the file is there: nothing offered
    }
    gravar_tabela_padrao("entrada/percentuais.xlsx");
    JanelaDeTeste j;
    const QString esperado =
        QString::fromStdString((pasta.caminho() / "entrada/percentuais.xlsx").string());
    // The field shows the absolute path even though the table was found through a relative one.
    EXPECT_EQ(j.percentuais(), esperado);
    EXPECT_EQ(j.entrada()->text(), esperado);
    EXPECT_FALSE(j.botao("btn_run")->isEnabled());  // no file yet
    j.adicionar({"/d/a.pdf"});
    EXPECT_TRUE(j.botao("btn_run")->isEnabled());
}

TEST(janela, tamanhos_conforme_a_tela) {
    struct caso {
        QSize tela, inicial, minimo;
    };
    // The expected sizes leave 16 pixels of the screen's width and 48 of its height free, up to
    // 920 by 760: 800 x 600 gives 784 x 552 and 1366 x 728 gives 920 x 680. The minimum is 720 by
    // 620, lowered to the initial height where that is smaller, as with 500 - 48 = 452.
    const caso casos[] = {
        {{1920, 1040}, {920, 760}, {720, 620}},
        {{1366, 728}, {920, 680}, {720, 620}},  // 1366×768 with a 40 px panel
        {{960, 500}, {920, 452}, {720, 452}},   // 1920×1080 at twice the scale, with a panel
        {{800, 600}, {784, 552}, {720, 552}},
    };
    for (const caso& c : casos) {
        SCOPED_TRACE(c.tela.width());
        const auto [inicial, minimo] = IRRFApp::tamanhosPara(c.tela);
        EXPECT_EQ(inicial, c.inicial);
        EXPECT_EQ(minimo, c.minimo);
    }
    // On the smallest, the content scrolls: every control can still be reached.
    JanelaDeTeste j;
    // Set before the resize, because the window was built for the real screen and a larger minimum
    // would stop it from getting this small.
    j.setMinimumSize(IRRFApp::tamanhosPara({960, 500}).second);
    j.resize(IRRFApp::tamanhosPara({960, 500}).first);
    j.show();
    // Lets the event loop lay out the window, so the heights and the scroll range below are real.
    QTest::qWait(50);
    auto* rolagem = j.findChild<QScrollArea*>("rolagem");
    ASSERT_NE(rolagem, nullptr);
    EXPECT_LE(j.height(), 452);
    // A range above 0 means the content is taller than the view, which is the case this part is
    // about.
    EXPECT_GT(rolagem->verticalScrollBar()->maximum(), 0);
    rolagem->ensureWidgetVisible(j.botao("btn_folder"));
    // The button sits inside the scrolled content, so its corner is translated to the window's
    // coordinates. Its lower edge must not go past the window's.
    const QPoint canto = j.botao("btn_folder")->mapTo(&j, QPoint(0, 0));
    EXPECT_LE(canto.y() + j.botao("btn_folder")->height(), j.height());
}

TEST(janela, foco_visivel_e_de_volta_no_processar) {
    // The focus ring stands out 3:1 against the frames, the window and the buttons it rings.
    for (const QColor& fundo : {aparencia::COR_FUNDO, aparencia::COR_QUADRO, aparencia::COR_AZUL,
                                QColor(0x55, 0x55, 0x55), aparencia::COR_CAIXA}) {
        SCOPED_TRACE(fundo.name().toStdString());
        // Adds the check for each colour the ring can lie on, so changing one of these colours in
        // the palette is caught here.
        EXPECT_GE(aparencia::contraste(aparencia::COR_FOCO, fundo), 3.0);
    }
    EXPECT_TRUE(aparencia::estilo("x").contains("QPushButton:focus { border-color: " +
                                                aparencia::COR_FOCO.name()));
    for (const char* nome :
         {"btn_pct", "btn_add", "btn_remove", "btn_clear", "btn_run", "btn_review", "btn_folder"}) {
        JanelaDeTeste j;
        SCOPED_TRACE(nome);
        // The policy is a set of bits, and the test asks for the one that lets Tab reach the
        // button.
        EXPECT_TRUE(j.botao(nome)->focusPolicy() & Qt::TabFocus);
    }

    janela_pronta p;
    QTest::mouseClick(p.j.botao("btn_run"), Qt::LeftButton);
    // Moves the focus elsewhere during the run, as the run button cannot hold it while disabled.
    p.j.botao("btn_folder")->setFocus();
    p.j.estado().processing = false;
    p.j.postar(processamento::MSG_FIM);
    p.j.pollQueue();
    // The window's own focus widget is asked, which works without the window being active.
    EXPECT_EQ(p.j.focusWidget(), p.j.botao("btn_run"));
}

TEST(janela, atalhos_das_acoes_principais) {
    janela_pronta p;
    JanelaDeTeste& j = p.j;
    j.show();
    QApplication::setActiveWindow(&j);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
    // Building the fixture already opened two dialogs, so the new ones are counted from here.
    const std::size_t antes = j.dialogos.size();
    // No answers are prepared, so both dialogs are cancelled and the list and the table stay ready
    // for the run started below.
    QTest::keyClick(&j, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&j, Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(j.dialogos.size(), antes + 2);
    EXPECT_EQ(j.dialogos[antes].titulo, "Selecionar Arquivos");
    EXPECT_EQ(j.dialogos[antes + 1].titulo, "Selecionar arquivo de percentuais");
    QTest::keyClick(&j, Qt::Key_R, Qt::ControlModifier);
    // The run is only recorded and never ends, so the window stays busy for the keys that follow.
    EXPECT_EQ(j.inicios.size(), 1u);
    // during the run, the shortcuts do nothing as the buttons do nothing
    QTest::keyClick(&j, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&j, Qt::Key_F5);
    EXPECT_EQ(j.dialogos.size(), antes + 2);
    EXPECT_EQ(j.inicios.size(), 1u);
    // The tooltips are where a user learns of the shortcuts.
    for (const char* nome : {"btn_add", "btn_pct", "btn_run"}) {
        SCOPED_TRACE(nome);
        EXPECT_TRUE(j.botao(nome)->toolTip().contains("Ctrl+"));
    }
}

TEST(janela, fechar_durante_execucao_pede_confirmacao) {
    janela_pronta p;
    JanelaDeTeste& j = p.j;
    j.show();
    // Closing only hides the window object, which is why it can be shown again and used for the
    // rest of the test.
    EXPECT_TRUE(j.close());  // nothing running: no question
    EXPECT_TRUE(j.perguntas.empty());
    j.show();
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    // The default answer is no, so the close is refused and the window stays.
    EXPECT_FALSE(j.close());
    ASSERT_EQ(j.perguntas.size(), 1u);
    EXPECT_EQ(j.perguntas[0].titulo, "Processamento em andamento");
    EXPECT_TRUE(j.isVisible());
    // From here on the same question is answered with yes, and the second attempt goes through
    // although the run has not ended.
    j.resposta_confirmar = true;
    EXPECT_TRUE(j.close());
    EXPECT_EQ(j.perguntas.size(), 2u);
}

TEST(janela, linhas_salvo_e_resumo_abrem_o_arquivo) {
    pasta_temporaria pasta;
    gravar_arquivo("resultados/rel_irrf.xlsx", "x");
    gravar_arquivo("resultados/rel_resumo.pdf", "x");
    JanelaDeTeste j;
    // Recognising a line and opening its file are separate results: a line can have the right form
    // and name a file that is gone.
    struct caso {
        QString linha;
        bool reconhecida;
        QString aberto;  ///< empty: nothing opened
    };
    // The three words that announce a file are covered, then a missing file, a line of another
    // kind, and a name that leads out of the results folder and is not taken as a file line at
    // all.
    const caso casos[] = {
        {"[10:00:00]         Salvo: rel_irrf.xlsx", true, "rel_irrf.xlsx"},
        {"[10:00:00]         Resumo: rel_resumo.pdf", true, "rel_resumo.pdf"},
        {"[10:00:00]         Regravado: rel_irrf.xlsx", true, "rel_irrf.xlsx"},
        {"[10:00:00]         Salvo: sumiu_irrf.xlsx", true, ""},
        {"[10:00:00]  [1/1] rel.pdf", false, ""},
        {"[10:00:00]         Salvo: ../fora.xlsx", false, ""},
    };
    for (const caso& c : casos) {
        SCOPED_TRACE(c.linha.toStdString());
        j.arquivos_abertos.clear();
        // Gets the text of the line, as a double click in the log would deliver it.
        EXPECT_EQ(j.abrirArquivoDaLinha(c.linha), c.reconhecida);
        if (c.aberto.isEmpty())
            EXPECT_TRUE(j.arquivos_abertos.isEmpty());
        else
            EXPECT_EQ(j.arquivos_abertos,
                      QStringList({QString::fromStdString(
                          (pasta.caminho() / "resultados" / c.aberto.toStdString()).string())}));
    }
    EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().contains("Arquivo não encontrado: "));

    // Double-clicking the line in the log opens it.
    j.resize(920, 760);
    // Shown, because the position of a line in the log exists only once it has been laid out.
    j.show();
    j.postar("[10:00:00]  [1/1] rel.pdf");
    j.postar("[10:00:00]         Salvo: rel_irrf.xlsx");
    j.pollQueue();
    j.arquivos_abertos.clear();
    QPlainTextEdit* log = j.caixa_texto("txt_log");
    QTest::qWait(20);
    // the last block is the empty one after the final line break
    QTextCursor c(log->document()->findBlockByNumber(log->document()->blockCount() - 2));
    // Moves 40 pixels to the right of the line's start, so the click lands on the text and not on
    // its edge.
    const QPoint ponto = log->cursorRect(c).center() + QPoint(40, 0);
    // Sent to the viewport, the child widget that receives the mouse in a scrolling text area.
    QTest::mouseDClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, ponto);
    EXPECT_EQ(j.arquivos_abertos.size(), 1) << log->toPlainText().toStdString();

    // No program to open it with: said in the log.
    j.abre = false;
    j.abrirArquivoDaLinha("[10:00:00]         Resumo: rel_resumo.pdf");
    EXPECT_TRUE(log->toPlainText().contains("Não foi possível abrir rel_resumo.pdf: "));
}

TEST(janela, pasta_que_nao_abre_e_dita_no_log) {
    pasta_temporaria pasta;
    JanelaDeTeste j;
    j.abre = false;
    QTest::mouseClick(j.botao("btn_folder"), Qt::LeftButton);
    // The attempt was made, and only its failure is reported in the log; no box appears for it.
    EXPECT_EQ(j.pastas_abertas.size(), 1);
    EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().contains(
        "]  Não foi possível abrir a pasta de resultados"));
}

TEST(janela, progresso_dentro_de_um_relatorio_longo_nunca_volta) {
    pasta_com_percentuais p;
    // Forty pages in a single input, so any movement between the two ends must come from the
    // reading of pages.
    velmora::sintetico::gravar_relatorio_tipo1("longo.pdf", {.paginas = 40});
    JanelaDeTeste j;
    j.adicionar({p.caminho("longo.pdf")});
    std::vector<int> valores;
    // Connected before the run starts, so no change is missed. The signal comes only when the
    // value differs, so a repeated value leaves no entry.
    QObject::connect(j.barra(), &QProgressBar::valueChanged,
                     [&valores](int v) { valores.push_back(v); });
    executar_e_esperar(j);
    ASSERT_FALSE(valores.empty());
    for (std::size_t i = 1; i < valores.size(); ++i) {
        SCOPED_TRACE(i);
        // Each value is compared with the one before it, and a single step back at any point
        // fails.
        EXPECT_GE(valores[i], valores[i - 1]);
    }
    // The bar moved while the one file was read, not only at its end.
    std::set<int> intermediarios;
    // Both ends are left out, and a set keeps each value once, so the 20 asked for below are
    // different positions of the bar.
    for (int v : valores)
        if (v > 0 && v < 1000) intermediarios.insert(v);
    EXPECT_GE(intermediarios.size(), 20u);
    EXPECT_EQ(valores.back(), 1000);
}

// Not a check: fills the window as a user sees it after a run and saves its picture to
// the path in VELMORA_CAPTURA. Run with --gtest_also_run_disabled_tests.
#ifdef VELMORA_CAPTURAS
// Pictures for the README, not checks: built only into captura_janela, which CTest does not
// run.
TEST(janela, captura_de_tela) {
    // The name of the picture file to write; without it there is nowhere to save, and the test
    // stops at once.
    const char* variavel = std::getenv("VELMORA_CAPTURA");
    ASSERT_NE(variavel, nullptr);
    // Taken from where the command was started, before the test moves to its own folder.
    const QString destino = QFileInfo(QString::fromLocal8Bit(variavel)).absoluteFilePath();
    pasta_temporaria pasta;
    gravar_tabela_padrao("Velmora/entrada/percentuais.xlsx");
    JanelaDeTeste j;
    j.escolher_percentuais(
        QString::fromStdString((pasta.caminho() / "Velmora/entrada/percentuais.xlsx").string()));
    j.adicionar({"/home/contabilidade/Relatorios/FORNECEDORES 2021.pdf",
                 "/home/contabilidade/Relatorios/PAGAMENTOS 2021.pdf",
                 "/home/contabilidade/Planilhas/DESPESAS 2021.xlsx"});
    // Counts the log lines through the clock, which is asked once for each of them.
    int linhas_postadas = 0;
    processamento::execucao run(j.estado(), [&linhas_postadas] {
        const int s = 11 + linhas_postadas++ / 3;
        return "14:02:" + std::string(s < 10 ? "0" : "") + std::to_string(s);
    });
    // The log of a real run over the bundled samples, each input's records to review as the
    // run posts them.
    const auto arquivo = [&](int k, const std::string& nome, std::size_t a_revisar,
                             const std::vector<std::string>& linhas) {
        // Posts the messages of one input in the order of a run: its header, the progress before
        // it, the lines given, the written files and the progress after it. Inputs count from 1,
        // so the progress before input k is k - 1 of 3.
        run._log("[" + std::to_string(k) + "/3] " + nome);
        run._set_progress(static_cast<std::size_t>(k - 1), 3, "Processando " + nome + "...");
        for (const std::string& l : linhas) run._log("       " + l);
        // Cuts the name at its last dot, so "PAGAMENTOS 2021.pdf" gives "PAGAMENTOS
        // 2021_irrf.xlsx" as its result.
        const std::string radical = nome.substr(0, nome.rfind('.'));
        run._log("       Salvo: " + radical + "_irrf.xlsx");
        run._log("       Resumo: " + radical + "_resumo.pdf");
        run._enqueue(std::string(processamento::PREFIXO_GRAVADO) + std::to_string(k) +
                     ":resultados/" + radical + "_irrf.xlsx");
        run._enqueue(std::string(processamento::PREFIXO_A_REVISAR) + std::to_string(k) + ":" +
                     std::to_string(a_revisar));
        run._set_progress(static_cast<std::size_t>(k), 3);
    };
    // The figures agree with one another: 19 matched records and 7 without a match make the 26
    // extracted.
    arquivo(
        1, "FORNECEDORES 2021.pdf", 9,
        {"Extraindo dados do PDF...", "26 registros extraídos",
         "Fora do cálculo: 12 lançamento(s), R$ 453.867,34 (pessoa física: R$ 453.867,34; "
         "sem credor identificado: R$ 0,00)",
         "Calculando IR (fuzzy match)...", "Match: 19/26  |  Revisão: 9", "IR total: R$ 120.559,03",
         "Sem correspondência: 7 registro(s), base R$ 114.664,63 sem IR calculado",
         "Conferência: 5 OK | 0 divergente(s) | 0 sem total",
         "Total geral: R$ 3.461.445,62 impresso, R$ 3.461.445,62 lido (OK)"});
    arquivo(
        2, "PAGAMENTOS 2021.pdf", 1,
        {"Extraindo dados do PDF...", "11 registros extraídos",
         "Fora do cálculo: 34 lançamento(s), R$ 843.884,97 (pessoa física: R$ 843.884,97; "
         "sem credor identificado: R$ 0,00)",
         "Calculando IR (fuzzy match)...", "Match: 10/11  |  Revisão: 1", "IR total: R$ 111.528,58",
         "Sem correspondência: 1 registro(s), base R$ 44.667,69 sem IR calculado",
         "Conferência: 5 OK | 0 divergente(s) | 0 sem total",
         "Total geral: R$ 4.163.208,52 impresso, R$ 4.163.208,52 lido (OK)"});
    arquivo(3, "DESPESAS 2021.xlsx", 0,
            {"Extraindo dados do Excel...", "13 registros extraídos",
             "Fora do cálculo: 8 lançamento(s), R$ 104.308,51 (pessoa física: R$ 104.308,51; "
             "sem credor identificado: R$ 0,00)",
             "Calculando IR (fuzzy match)...", "Match: 13/13  |  Revisão: 0",
             "IR total: R$ 12.839,54", "Conferência: 0 OK | 0 divergente(s) | 8 sem total"});
    run._log("\nConcluído: 3/3 PDF(s) em 7s");
    run._set_progress(3, 3, "Concluído!");
    // Ends the run in the window, so the picture shows the controls as they are after the work.
    run._enqueue(processamento::MSG_FIM);
    j.resize(920, 760);  // the usual size, whatever the size of the screen of the test
    j.show();
    j.pollQueue();
    // The table's field as on a user's machine, not the test's temporary folder.
    j.findChild<QLineEdit*>("ent_pct")->setText(
        "/home/contabilidade/Velmora/entrada/percentuais.xlsx");
    // Gives the window time to paint before the picture is taken.
    QTest::qWait(200);
    // grab() draws the widget itself, so nothing else on the screen gets into the picture.
    ASSERT_TRUE(j.grab().save(destino));
}

// A real run of the bundled samples, then the review as a user sees it. Run under a display
// (xvfb-run); the pictures of the whole screen go to the folder in VELMORA_CAPTURA_DIR.
TEST(janela_revisao, captura_da_revisao) {
    // The folder for the pictures, which has to exist already, as nothing here creates it.
    const char* destino = std::getenv("VELMORA_CAPTURA_DIR");
    ASSERT_NE(destino, nullptr);
    const std::string pasta_destino = destino;
    const fs::path amostras = fs::path(VELMORA_FIXTURES) / "../../samples";
    pasta_com_percentuais p;
    JanelaDeTeste j;
    QStringList entradas;
    // canonical() throws for a file that does not exist, so a missing sample stops the test before
    // the run.
    for (const char* nome : {"FORNECEDORES 2021.pdf", "PAGAMENTOS 2021.pdf", "DESPESAS 2021.xlsx"})
        entradas.append(QString::fromStdString(fs::canonical(amostras / nome).string()));
    j.adicionar(entradas);
    j.show();
    executar_e_esperar(j);
    j.activateWindow();
    QApplication::setActiveWindow(&j);
    // Time for the window manager to raise the window, since the picture is of the whole screen.
    QTest::qWait(300);
    // Calls ImageMagick's import program on the root window, which needs an X display. A status
    // other than 0 fails the check, for instance when the program is not installed.
    const auto capturar = [&](const std::string& nome) {
        const std::string cmd = "import -window root '" + pasta_destino + "/" + nome + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    };
    capturar("janela.png");
    j.ao_revisar = [&](RevisaoDialog& d) {
        d.show();
        d.move(0, 0);
        // one service text decided, the next one selected
        d.selecionarRegistro(std::min(4, d.registros() - 1));
        d.escolher("LIMPEZA E CONSERVAÇÃO");
        d.selecionarRegistro(std::min(2, d.registros() - 1));
        QTest::qWait(400);
        capturar("revisao_tela.png");
        // This picture is of the dialog alone, while the others take the whole screen.
        d.grab().save(QString::fromStdString(pasta_destino + "/revisao.png"));
        d.findChild<QLineEdit*>("ent_busca")->setText("manut");
        QTest::qWait(200);
        capturar("revisao_busca.png");
        // Leaves without applying, so the choice made for the picture is not written to the
        // result.
        d.reject();
    };
    QTest::mouseClick(j.botao("btn_review"), Qt::LeftButton);
}
#endif

// An input whose totals do not agree is marked in the list, with why in its tooltip; the
// mark goes with the next run.
TEST(janela, entrada_com_totais_divergentes_fica_marcada_na_lista) {
    janela_pronta p;
    JanelaDeTeste& j = p.j;
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    // Second input, 3 totals that disagree. The number before the colon counts from 1, so it marks
    // item 1 of the list.
    j.postar(std::string(processamento::PREFIXO_DIVERGENTE) + "2:3");
    // The list has two inputs. A number beyond it must be ignored, not used as an index.
    j.postar(std::string(processamento::PREFIXO_DIVERGENTE) + "9:1");  // no such input
    j.postar(processamento::MSG_FIM);
    j.estado().processing = false;
    // A single poll handles the three messages, and the marks must survive the end of the run.
    j.pollQueue();
    auto* lista = j.findChild<QListWidget*>("lst_pdfs");
    ASSERT_NE(lista, nullptr);
    ASSERT_EQ(lista->count(), 2);
    EXPECT_FALSE(lista->item(0)->text().startsWith("⚠"));
    EXPECT_TRUE(lista->item(1)->text().startsWith("⚠"));
    EXPECT_TRUE(lista->item(1)->toolTip().contains("Totais que não conferem: 3"));
    // Nor is the message a log line.
    EXPECT_TRUE(j.caixa_texto("txt_log")->toPlainText().isEmpty());
    QTest::mouseClick(j.botao("btn_run"), Qt::LeftButton);
    // The new start clears the mark at once, before any message of the run arrives.
    EXPECT_FALSE(lista->item(1)->text().startsWith("⚠"));
}

// Hands the run of all tests to the shared helper, along with a clean-up for the rate table that
// PCT() keeps outside the tests' folders. If no test asked for that table, the clean-up's own call
// creates it just before it is removed.
int main(int argc, char** argv) {
    return velmora::teste::executar_testes_da_janela(argc, argv, "gui_test", [] {
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not change the outcome of the tests.
        fs::remove_all(fs::path(PCT().toStdString()).parent_path(), ec);
    });
}
