/*
 * Builds the main window of a desktop program that turns PDF reports and spreadsheets into result
 * workbooks with the help of a rate table, and drives a run from start to end. A run goes from
 * iniciarProcessamento, which checks the choices and takes a snapshot of them, through
 * iniciarExecucao into the background. Its messages come back through the queue in m_estado, which
 * pollQueue drains on a timer and turns into list marks, progress, log lines and review counts.
 * m_aguardandoFim and the shared processing flag together tell whether a run is pending, and
 * several actions refuse to act while it is. The table, the folders and the last results are kept
 * in QSettings, so a review can go on after a restart.
 */
#include "irrf_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QSize>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "aparencia.h"
#include "base/pastas.h"
#include "caminhos_qt.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/gerar_percentuais.h"
#include "execucao/revisao.h"
#if VELMORA_COM_REINF
#include "reinf_dialogo.h"
#endif
#include "resultado/resultado.h"

namespace processamento = velmora::processamento;

namespace {

const char* const TITULO_JANELA = "Velmora";
const QString RECUO = "       ";
// Log lines that name a file of "resultados", which a double click opens.
const char* const ROTULOS_DE_ARQUIVO[] = {"Salvo: ", "Resumo: ", "Regravado: "};

const char* const TITULO_PERCENTUAIS = "Selecionar arquivo de percentuais";
const char* const FILTROS_PERCENTUAIS = "Excel (*.xlsx *.xls);;Todos (*.*)";
const char* const TITULO_ARQUIVOS = "Selecionar Arquivos";
// The rate table chosen at start when the working directory holds it.
const char* const PERCENTUAIS_PADRAO = "entrada/percentuais.xlsx";
const char* const FILTROS_ARQUIVOS =
    "PDF e Excel (*.pdf *.xlsx *.xls);;PDF (*.pdf);;Excel (*.xlsx *.xls);;Todos (*.*)";
const char* const TITULO_PASTA_RESULTADOS = "Pasta de resultados";
const char* const TITULO_REVISAR_ARQUIVOS = "Revisar planilhas de resultado";
const char* const FILTROS_RESULTADOS =
    "Planilhas de resultado (*_irrf*.xlsx);;Excel (*.xlsx);;Todos (*.*)";

// Keys of the settings store.
const char* const CHAVE_PERCENTUAIS = "percentuais";
// QSettings keeps these keys between starts, so renaming one makes the value a user already saved
// under the old name unreachable.
const char* const CHAVE_RESULTADOS = "resultados";
const char* const CHAVE_DECIDIDO_POR = "decidido_por";
// A list of strings, one per workbook, each holding the input's path, a tab and the workbook's
// path. lembrarExecucao writes it and restaurarConfiguracoes splits it again, so both must agree
// on the format.
const char* const CHAVE_ULTIMA_EXECUCAO = "ultima_execucao/resultados";
const char* const CHAVE_ULTIMA_PERCENTUAIS = "ultima_execucao/percentuais";
// The folders the file dialogs opened last, one per dialog.
const char* const DIALOGO_PERCENTUAIS = "pastas/percentuais";
const char* const DIALOGO_ENTRADAS = "pastas/entradas";
const char* const DIALOGO_RESULTADOS = "pastas/resultados";
const char* const DIALOGO_REVISAO = "pastas/revisao";

// How the list shows what the last run did with each input.
const QColor COR_OK(0x8f, 0xd1, 0x8f);
const QColor COR_DIVERGENTE(0xf0, 0xa0, 0x30);

// The pause between two visits to the message queue: 80 ms gives about 12 visits a second, so the
// log and the bar look live without keeping the window's thread busy.
constexpr int POLL_MS = 80;
// The bar runs over whole steps; a thousand of them is finer than any window is wide.
constexpr int PASSOS_BARRA = 1000;

// Sizes are logical pixels, which Qt scales with the screen.
constexpr QSize TAMANHO_INICIAL(920, 760);
constexpr QSize TAMANHO_MINIMO(720, 620);
// What a window frame (title bar, borders) adds at most, kept free when the window is sized
// to a small screen.
constexpr QSize MOLDURA(16, 48);
using aparencia::FONTE;
using aparencia::fonte;
using aparencia::fonte_monoespacada;
constexpr int FONTE_TITULO = 30;
constexpr int FONTE_PROCESSAR = 16;
// The window is one column of rows: each row is inset from the window's sides, and the
// frames inset their content in turn.
constexpr int MARGEM_LINHA = 20;
// Adds to MARGEM_LINHA: the content of a frame starts 20 + 12 = 32 pixels from the window's side.
constexpr int MARGEM_QUADRO = 12;
constexpr int MARGEM_QUADRO_VERTICAL = 10;
constexpr int ESPACO_ACIMA_TITULO = 18;
constexpr int ESPACO_ABAIXO_TITULO = 8;
constexpr int ESPACO_ENTRE_QUADROS = 6;
constexpr int ESPACO_EM_VOLTA_PROCESSAR = 8;
constexpr int ESPACO_ABAIXO_BARRA_INFERIOR = 14;
// Inside a frame: below its heading, between neighbouring buttons or fields, and between
// the status label, the progress bar and the log.
constexpr int ESPACO_ABAIXO_CABECALHO = 4;
constexpr int ESPACO_ENTRE_CONTROLES = 6;
constexpr int ESPACO_STATUS_PROGRESSO = 2;
constexpr int ESPACO_PROGRESSO_LOG = 6;
constexpr int LARGURA_BOTAO = 120;
constexpr int LARGURA_BOTAO_LIMPAR = 100;
constexpr int LARGURA_BOTAO_PASTA = 240;
constexpr int LARGURA_BOTAO_REVISAR = 130;
// Caps the minimum width that mostrarPastaResultados gives the label, so a long folder name cannot
// take the space of the status text beside it.
constexpr int LARGURA_MAXIMA_ROTULO_RESULTADOS = 200;
// Where the certificate chosen last time is remembered (its path only, never its password).
const char* const CHAVE_CERTIFICADO = "reinf/certificado";
constexpr int ALTURA_LISTA_ARQUIVOS = 100;
constexpr int ALTURA_BOTAO_PROCESSAR = 48;
constexpr int ALTURA_PROGRESSO = 10;

// The "papel" property marks a frame that is to be told apart from a plain one; a transparent
// frame goes without it. The parent owns the result.
QFrame* quadro(QWidget* pai, bool transparente = false) {
    auto* q = new QFrame(pai);
    if (!transparente) q->setProperty("papel", "quadro");
    return q;
}

// A largura of 0 leaves the button at the width its text needs, while a positive one fixes it. The
// parent owns the button, and the caller connects its click.
QPushButton* botao(const QString& texto, const char* nome, int largura, QWidget* pai,
                   const QString& dica = {}) {
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    b->setFont(fonte(FONTE));
    b->setCursor(Qt::PointingHandCursor);
    if (largura > 0) b->setFixedWidth(largura);
    if (!dica.isEmpty()) b->setToolTip(dica);
    return b;
}

// Read-only and focused by a click but not by Tab: text can be selected and copied, while the
// keyboard's way through the window passes the box by.
QPlainTextEdit* caixa_de_texto(const char* nome, QWidget* pai) {
    auto* t = new QPlainTextEdit(pai);
    t->setObjectName(nome);
    t->setReadOnly(true);
    t->setFont(fonte_monoespacada());
    t->setFocusPolicy(Qt::ClickFocus);
    return t;
}

// Judges by name alone, from what follows the last dot and whatever its case: "notas.2.PDF" gives
// "pdf" and passes, "notas.pdf.zip" gives "zip" and does not. Whether the path is a file is left
// to the caller.
bool e_entrada_aceita(const QString& caminho) {
    const QString sufixo = QFileInfo(caminho).suffix().toLower();
    return sufixo == "pdf" || sufixo == "xlsx" || sufixo == "xls";
}

// The local files of a drag, in its order.
QStringList arquivos_locais(const QMimeData* dados) {
    QStringList r;
    if (!dados || !dados->hasUrls()) return r;
    // Links to web pages can travel in the same drag; they have no path on disk and are left out.
    for (const QUrl& url : dados->urls())
        if (url.isLocalFile()) r.append(url.toLocalFile());
    return r;
}

// "__PROGRESS__:0.5" gives 0.5: the number between the first and a second ':', read with
// a point whatever the locale. nullopt for anything else, which leaves the bar alone.
std::optional<double> fracao_de(std::string_view msg) {
    // Without any ':' find gives npos, and npos + 1 wraps to 0, so the whole message is taken as
    // the number and refused below.
    std::string_view numero = msg.substr(msg.find(':') + 1);
    numero = numero.substr(0, numero.find(':'));
    double v = 0.0;
    const char* fim = numero.data() + numero.size();
    const auto [onde, ec] = std::from_chars(numero.data(), fim, v);
    // The number must fill the whole piece: "0.5x" stops short of fim and is refused. from_chars
    // also reads "inf" and "nan", hence the finite check; a value out of range is then pulled in,
    // so 1.7 gives 1.0.
    if (ec != std::errc{} || onde != fim || !std::isfinite(v)) return std::nullopt;
    return std::clamp(v, 0.0, 1.0);
}

// "{PREFIXO}{k}:{resto}", the run's message about its k-th input (from 1): k and what
// follows the ':'. nullopt for anything else, which changes nothing.
std::optional<std::pair<int, std::string>> da_entrada(const std::string& msg,
                                                      std::string_view prefixo) {
    // The caller must have checked that msg starts with prefixo, because substr cuts by length
    // alone. The first ':' after it ends the number, so "2:C:/saida/a.xlsx" gives 2 and
    // "C:/saida/a.xlsx", with the colon of the path kept.
    const std::string_view r = std::string_view(msg).substr(prefixo.size());
    const auto dois_pontos = r.find(':');
    int k = 0;
    if (dois_pontos == std::string_view::npos ||
        std::from_chars(r.data(), r.data() + dois_pontos, k).ec != std::errc{} || k < 1)
        return std::nullopt;
    return std::pair(k, std::string(r.substr(dois_pontos + 1)));
}

}  // namespace

// The order of the steps matters. The style precedes the widgets, and m_estado precedes whatever
// asks execucaoPendente, which reads through it. construirInterface makes the buttons that atalhos
// connects, and the fields and the log that restaurarConfiguracoes writes to. The timer comes
// last, when all that pollQueue touches exists.
IRRFApp::IRRFApp(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(TITULO_JANELA);
    // Never larger than the screen's free area; on a small screen (or a large scale) the
    // minimum shrinks too, and the content scrolls so that every control stays reachable.
    const QScreen* tela = QGuiApplication::primaryScreen();
    // With no screen known, the frame's allowance is added here and taken off again in
    // tamanhosPara, so the window gets exactly its wished size of 920 x 760.
    const auto [inicial, minimo] =
        tamanhosPara(tela ? tela->availableGeometry().size() : TAMANHO_INICIAL + MOLDURA);
    resize(inicial);
    setMinimumSize(minimo);
    setAcceptDrops(true);

    // The look is the application's, so the dialogs and message boxes share it; it has to
    // be in place before the first widget is made.
    QApplication::setStyle("Fusion");
    QApplication::setPalette(aparencia::paleta_escura());

    // Held by a shared pointer because the window and the background run both work with it: the
    // queue and the flags in it are the channel between the two.
    m_estado = std::make_shared<processamento::estado_compartilhado>();
    construirInterface();
    atalhos();

    restaurarConfiguracoes();

    m_timer = new QTimer(this);
    m_timer->setInterval(POLL_MS);
    connect(m_timer, &QTimer::timeout, this, &IRRFApp::pollQueue);
    pollQueue();
    m_timer->start();
}

IRRFApp::~IRRFApp() = default;

// Gives the first size and the minimum size for a free screen area. For 1024 x 768, less the
// frame's 16 x 48, 1008 x 720 remain: the window opens at 920 x 720 with its minimum untouched.
// For 800 x 600, 784 x 552 remain, so the window opens at that size and the minimum drops to 720 x
// 552. An area smaller than the frame still yields at least 1 x 1.
std::pair<QSize, QSize> IRRFApp::tamanhosPara(QSize disponivel) {
    const QSize livre = (disponivel - MOLDURA).expandedTo(QSize(1, 1));
    return {TAMANHO_INICIAL.boundedTo(livre), TAMANHO_MINIMO.boundedTo(livre)};
}

// Brings back the results folder, the rate table and the last run's results. Nothing here opens a
// message box: a table that is gone or refused is reported in the log and the window starts
// without it. The stored settings are left as they are, so a table on a drive that is absent today
// is tried again at the next start.
void IRRFApp::restaurarConfiguracoes() {
    QSettings config;
    m_pastaResultados = config.value(CHAVE_RESULTADOS).toString();
    if (m_pastaResultados.isEmpty())
        m_pastaResultados = QString::fromStdString(velmora::pastas::RESULTADOS);
    mostrarPastaResultados();

    // The rate table chosen last is checked again: it may have been moved or changed since.
    const auto tentar = [this](const QString& caminho, const QString& de_onde) {
        try {
            velmora::gerar_percentuais::ler_verificada(caminho_nativo(caminho));
        } catch (const std::exception& e) {
            registrar(de_onde + " não foi usada: " + QString::fromUtf8(e.what()));
            return false;
        }
        m_pctVar = caminho;
        return true;
    };
    // The remembered table has precedence; the one in the working directory is tried when m_pctVar
    // is still empty, which covers a table never chosen, one that vanished and one that was
    // refused.
    const QString lembrada = config.value(CHAVE_PERCENTUAIS).toString();
    if (!lembrada.isEmpty()) {
        if (!QFileInfo(lembrada).isFile())
            registrar("A tabela de percentuais escolhida antes não existe mais: " +
                      QDir::toNativeSeparators(lembrada));
        else
            tentar(lembrada, "A tabela de percentuais escolhida antes");
    }
    // Else the usual place of the rate table, under the working directory.
    const QString padrao = QDir::current().absoluteFilePath(PERCENTUAIS_PADRAO);
    if (m_pctVar.isEmpty() && QFileInfo(padrao).isFile())
        tentar(padrao, "A tabela de percentuais " + QString(PERCENTUAIS_PADRAO));
    mostrarPercentuais();

    // The last run's results, so that they can be reviewed after a restart.
    for (const QString& par : config.value(CHAVE_ULTIMA_EXECUCAO).toStringList()) {
        // An empty input name is valid and still gives two parts, since split keeps empty ones: it
        // belongs to a workbook that was reviewed from disk. Entries whose workbook is no longer a
        // file are dropped.
        const QStringList partes = par.split('\t');
        if (partes.size() == 2 && QFileInfo(partes[1]).isFile())
            m_resultados.push_back({partes[0], partes[1]});
    }
    m_pctDaExecucao = config.value(CHAVE_ULTIMA_PERCENTUAIS).toString();
    if (!m_resultados.empty()) atualizarRevisao();
}

// To be called after each change of m_pctVar: it brings the field, its tooltip, the offer to
// create a table and the run button back in step with it.
void IRRFApp::mostrarPercentuais() {
    m_entPct->setText(m_pctVar);
    m_entPct->setToolTip(m_pctVar);
    atualizarCriarTabela();
    atualizarBtnRun();
}

void IRRFApp::mostrarPastaResultados() {
    // The folder's name in the bar, its whole path in the tooltip: a long path must not push
    // the buttons out of the window.
    const QString absoluta = QDir::current().absoluteFilePath(m_pastaResultados);
    m_lblResultados->setText("Resultados em: " + QFileInfo(absoluta).fileName());
    m_lblResultados->setToolTip("Pasta de resultados: " + QDir::toNativeSeparators(absoluta));
    // As wide as its text up to a point; past it, the text is cut and the tooltip tells all.
    m_lblResultados->setMinimumWidth(
        std::min(LARGURA_MAXIMA_ROTULO_RESULTADOS,
                 m_lblResultados->fontMetrics().horizontalAdvance(m_lblResultados->text()) + 4));
}

// Must run again whenever m_pctVar changes, which mostrarPercentuais sees to. A file already at
// the usual place withdraws the offer even if it was refused as a table, so the button does not
// invite the user to write over it.
void IRRFApp::atualizarCriarTabela() {
    // Offered only when there is nothing to choose: a first start, or a folder without it.
    const bool oferecer = m_pctVar.isEmpty() &&
                          !QFileInfo::exists(QDir::current().absoluteFilePath(PERCENTUAIS_PADRAO));
    m_btnCriarPct->setVisible(oferecer);
    m_btnCriarPct->setEnabled(oferecer && !execucaoPendente());
}

// Empty when no folder was remembered or when it has gone since; the dialog then chooses its own
// starting place, unless the caller has a better one, as revisarArquivos does.
QString IRRFApp::pastaDoDialogo(const char* chave) const {
    const QString pasta = QSettings().value(chave).toString();
    return !pasta.isEmpty() && QFileInfo(pasta).isDir() ? pasta : QString();
}

// Takes a folder as it is, and for a file stores the folder that holds it.
void IRRFApp::lembrarPastaDoDialogo(const char* chave, const QString& arquivo_ou_pasta) {
    const QFileInfo i(arquivo_ou_pasta);
    QSettings().setValue(chave, i.isDir() ? i.absoluteFilePath() : i.absolutePath());
}

// m_aguardandoFim stays true until pollQueue has taken the end message out of the queue. The run
// thus still counts as pending while its last messages wait to be shown, whatever the shared flag
// says by then.
bool IRRFApp::execucaoPendente() const {
    return m_aguardandoFim || m_estado->processing;
}

// Builds the whole window once. Each widget gets a parent, so Qt deletes them with the window and
// the member pointers own nothing. The object names identify the widgets to style sheets and to
// findChild.
void IRRFApp::construirInterface() {
    // The rows scroll inside the window when it is smaller than they need.
    auto* rolagem = new QScrollArea(this);
    rolagem->setObjectName("rolagem");
    rolagem->setWidgetResizable(true);
    rolagem->setFrameShape(QFrame::NoFrame);
    rolagem->setStyleSheet(aparencia::estilo("rolagem") +
                           "#central { background: " + aparencia::COR_FUNDO.name() + "; }");
    setCentralWidget(rolagem);
    auto* central = new QWidget(rolagem);
    central->setObjectName("central");
    central->setAttribute(Qt::WA_StyledBackground);
    rolagem->setWidget(central);

    // One column of six rows; the margins of two neighbouring rows add up.
    auto* grade = new QVBoxLayout(central);
    grade->setContentsMargins(0, 0, 0, 0);
    grade->setSpacing(0);
    // Adds one row: space above, the widget inset by 20 pixels on both sides, space below. Between
    // the file list and the run button that makes 6 + 8 = 14 pixels. A row with estica above 0
    // takes the height left over.
    const auto linha = [grade](QWidget* w, int cima, int baixo, int estica = 0,
                               Qt::Alignment alinhamento = {}) {
        grade->addSpacing(cima);
        auto* faixa = new QHBoxLayout;
        faixa->setContentsMargins(MARGEM_LINHA, 0, MARGEM_LINHA, 0);
        faixa->addWidget(w, 0, alinhamento);
        grade->addLayout(faixa, estica);
        grade->addSpacing(baixo);
    };

    // Row 0: the heading.
    auto* titulo = new QLabel(TITULO_JANELA, central);
    titulo->setFont(fonte(FONTE_TITULO, true));
    linha(titulo, ESPACO_ACIMA_TITULO, ESPACO_ABAIXO_TITULO, 0, Qt::AlignHCenter);

    // Row 1: the rate table.
    auto* qPct = quadro(central);
    auto* gPct = new QGridLayout(qPct);
    gPct->setContentsMargins(0, 0, 0, 0);
    gPct->setSpacing(0);
    gPct->setColumnStretch(1, 1);
    auto* lblPct = new QLabel("Arquivo de Percentuais", qPct);
    lblPct->setFont(fonte(FONTE, true));
    lblPct->setContentsMargins(MARGEM_QUADRO, MARGEM_QUADRO_VERTICAL, MARGEM_QUADRO,
                               ESPACO_ABAIXO_CABECALHO);
    gPct->addWidget(lblPct, 0, 0, 1, 3, Qt::AlignLeft);
    m_entPct = new QLineEdit(qPct);
    m_entPct->setObjectName("ent_pct");
    m_entPct->setFont(fonte(FONTE));
    m_entPct->setReadOnly(true);
    m_entPct->setFocusPolicy(Qt::ClickFocus);  // the path can still be selected and copied
    m_entPct->setAcceptDrops(false);           // files dropped anywhere go to the list
    auto* celulaEnt = new QHBoxLayout;
    celulaEnt->setContentsMargins(MARGEM_QUADRO, 0, ESPACO_ENTRE_CONTROLES, MARGEM_QUADRO_VERTICAL);
    celulaEnt->addWidget(m_entPct);
    gPct->addLayout(celulaEnt, 1, 0, 1, 2);
    m_btnPct = botao("Selecionar", "btn_pct", LARGURA_BOTAO, qPct,
                     "Escolher a tabela de percentuais (Ctrl+T)");
    m_btnCriarPct = botao("Criar tabela padrão", "btn_criar_pct", 0, qPct,
                          "Gravar a tabela de percentuais embutida (165 serviços) em " +
                              QString(PERCENTUAIS_PADRAO) + " e usá-la (Ctrl+Shift+T)");
    auto* celulaPct = new QHBoxLayout;
    celulaPct->setContentsMargins(0, 0, MARGEM_QUADRO, MARGEM_QUADRO_VERTICAL);
    celulaPct->setSpacing(ESPACO_ENTRE_CONTROLES);
    celulaPct->addWidget(m_btnCriarPct);
    celulaPct->addWidget(m_btnPct);
    gPct->addLayout(celulaPct, 1, 2);
    linha(qPct, 0, ESPACO_ENTRE_QUADROS);

    // Row 2: the input files.
    auto* qArq = quadro(central);
    auto* gArq = new QVBoxLayout(qArq);
    gArq->setContentsMargins(MARGEM_QUADRO, MARGEM_QUADRO_VERTICAL, MARGEM_QUADRO,
                             MARGEM_QUADRO_VERTICAL);
    gArq->setSpacing(ESPACO_ABAIXO_CABECALHO);
    auto* cabecalho = new QHBoxLayout;
    cabecalho->setContentsMargins(0, 0, 0, 0);
    cabecalho->setSpacing(0);
    m_lblPdfCount = new QLabel(qArq);
    m_lblPdfCount->setObjectName("lbl_pdf_count");
    m_lblPdfCount->setFont(fonte(FONTE, true));
    cabecalho->addWidget(m_lblPdfCount, 1, Qt::AlignLeft);
    m_btnAdd = botao("Adicionar", "btn_add", LARGURA_BOTAO, qArq,
                     "Adicionar relatórios PDF e planilhas (Ctrl+O); também é possível "
                     "arrastá-los para a janela");
    cabecalho->addWidget(m_btnAdd);
    cabecalho->addSpacing(ESPACO_ENTRE_CONTROLES);
    m_btnRemove = botao("Remover", "btn_remove", LARGURA_BOTAO_LIMPAR, qArq,
                        "Remover da lista os arquivos selecionados (Delete)");
    m_btnRemove->setProperty("papel", "secundario");
    cabecalho->addWidget(m_btnRemove);
    cabecalho->addSpacing(ESPACO_ENTRE_CONTROLES);
    m_btnClear = botao("Limpar", "btn_clear", LARGURA_BOTAO_LIMPAR, qArq, "Esvaziar a lista");
    m_btnClear->setProperty("papel", "secundario");
    cabecalho->addWidget(m_btnClear);
    gArq->addLayout(cabecalho);
    m_lstPdfs = new QListWidget(qArq);
    m_lstPdfs->setObjectName("lst_pdfs");
    m_lstPdfs->setFont(fonte_monoespacada());
    m_lstPdfs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lstPdfs->setFixedHeight(ALTURA_LISTA_ARQUIVOS);
    // With drops refused here, a file dragged over the list reaches the window instead, where
    // dropEvent filters it like one dropped elsewhere.
    m_lstPdfs->setAcceptDrops(false);
    gArq->addWidget(m_lstPdfs);
    linha(qArq, 0, ESPACO_ENTRE_QUADROS);

    // Row 3: the run button.
    m_btnRun = botao("▶  Processar", "btn_run", 0, central, "Processar os arquivos (Ctrl+R ou F5)");
    m_btnRun->setFont(fonte(FONTE_PROCESSAR, true));
    m_btnRun->setFixedHeight(ALTURA_BOTAO_PROCESSAR);
    m_btnRun->setEnabled(false);
    m_btnCancelar = botao("Cancelar", "btn_cancelar", LARGURA_BOTAO, central,
                          "Parar o processamento depois da página em leitura (Esc); o que já "
                          "foi gravado fica");
    m_btnCancelar->setProperty("papel", "secundario");
    m_btnCancelar->setFixedHeight(ALTURA_BOTAO_PROCESSAR);
    m_btnCancelar->setEnabled(false);
    auto* faixaRun = new QWidget(central);
    auto* gRun = new QHBoxLayout(faixaRun);
    gRun->setContentsMargins(0, 0, 0, 0);
    gRun->setSpacing(ESPACO_ENTRE_CONTROLES);
    gRun->addWidget(m_btnRun, 1);
    gRun->addWidget(m_btnCancelar);
#if VELMORA_COM_REINF
    // The declaration is the step after a run: it sits beside the run's buttons.
    m_btnReinf = botao("Gerar EFD-Reinf…", "btn_reinf", 0, faixaRun,
                       "Gerar os eventos R-4020 da EFD-Reinf das planilhas de resultado da "
                       "última execução");
    m_btnReinf->setProperty("papel", "secundario");
    m_btnReinf->setFixedHeight(ALTURA_BOTAO_PROCESSAR);
    m_btnReinf->setEnabled(false);
    gRun->addWidget(m_btnReinf);
    connect(m_btnReinf, &QPushButton::clicked, this, &IRRFApp::abrirReinf);
#endif
    linha(faixaRun, ESPACO_EM_VOLTA_PROCESSAR, ESPACO_EM_VOLTA_PROCESSAR);

    // Row 4: status, progress and log; the only row that grows with the window.
    auto* qLog = quadro(central);
    auto* gLog = new QVBoxLayout(qLog);
    gLog->setContentsMargins(MARGEM_QUADRO, MARGEM_QUADRO_VERTICAL, MARGEM_QUADRO,
                             MARGEM_QUADRO_VERTICAL);
    gLog->setSpacing(0);
    m_lblStatus = new QLabel("Aguardando...", qLog);
    m_lblStatus->setObjectName("lbl_status");
    m_lblStatus->setFont(fonte(FONTE));
    // NOTE: a long file name in the status must not widen the window: the label is cut.
    m_lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The status, and where the results go, on one line.
    m_lblResultados = new QLabel(qLog);
    m_lblResultados->setObjectName("lbl_resultados");
    m_lblResultados->setFont(fonte(FONTE));
    m_lblResultados->setForegroundRole(QPalette::PlaceholderText);
    auto* linhaStatus = new QHBoxLayout;
    linhaStatus->setContentsMargins(0, 0, 0, 0);
    linhaStatus->addWidget(m_lblStatus, 1);
    linhaStatus->addWidget(m_lblResultados);
    gLog->addLayout(linhaStatus);
    gLog->addSpacing(ESPACO_STATUS_PROGRESSO);
    m_progress = new QProgressBar(qLog);
    m_progress->setObjectName("progress");
    m_progress->setRange(0, PASSOS_BARRA);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(ALTURA_PROGRESSO);
    gLog->addWidget(m_progress);
    gLog->addSpacing(ESPACO_PROGRESSO_LOG);
    m_txtLog = caixa_de_texto("txt_log", qLog);
    m_txtLog->setToolTip(
        "Clique duas vezes numa linha \"Salvo:\" ou \"Resumo:\" para abrir o "
        "arquivo.");
    // The mouse events of a scrolling text box arrive at its viewport and not at the box itself,
    // so that is where eventFilter has to listen for double clicks.
    m_txtLog->viewport()->installEventFilter(this);
    m_txtLog->setAcceptDrops(false);
    gLog->addWidget(m_txtLog, 1);
    linha(qLog, 0, ESPACO_ENTRE_QUADROS, 1);

    // Row 5: the review and the results folder at the right edge.
    auto* barra = quadro(central, true);
    auto* gBarra = new QHBoxLayout(barra);
    gBarra->setContentsMargins(0, 0, 0, 0);
    gBarra->addStretch(1);
    m_btnPastaResultados = botao("Pasta de resultados…", "btn_pasta_resultados", 0, barra,
                                 "Escolher onde gravar as planilhas e os resumos");
    m_btnPastaResultados->setProperty("papel", "secundario");
    gBarra->addWidget(m_btnPastaResultados);
    gBarra->addSpacing(ESPACO_ENTRE_CONTROLES);
    m_btnRevisarArquivos = botao("Revisar resultados…", "btn_revisar_arquivos", 0, barra,
                                 "Revisar planilhas de resultado escolhidas no disco, de "
                                 "qualquer execução");
    m_btnRevisarArquivos->setProperty("papel", "secundario");
    gBarra->addWidget(m_btnRevisarArquivos);
    gBarra->addSpacing(ESPACO_ENTRE_CONTROLES);
    m_btnReview = botao("Revisar (0)", "btn_review", LARGURA_BOTAO_REVISAR, barra,
                        "Escolher o serviço canônico dos registros sem correspondência ou "
                        "marcados para revisão na última execução");
    m_btnReview->setEnabled(false);
    gBarra->addWidget(m_btnReview);
    gBarra->addSpacing(ESPACO_ENTRE_CONTROLES);
    m_btnFolder = botao("Abrir pasta de resultados", "btn_folder", LARGURA_BOTAO_PASTA, barra);
    gBarra->addWidget(m_btnFolder);
    linha(barra, 0, ESPACO_ABAIXO_BARRA_INFERIOR);

    connect(m_btnPct, &QPushButton::clicked, this, &IRRFApp::selecionarPercentuais);
    connect(m_btnAdd, &QPushButton::clicked, this, &IRRFApp::adicionarPdfs);
    connect(m_btnRemove, &QPushButton::clicked, this, &IRRFApp::removerSelecionados);
    connect(m_btnClear, &QPushButton::clicked, this, &IRRFApp::limparPdfs);
    connect(m_btnRun, &QPushButton::clicked, this, &IRRFApp::iniciarProcessamento);
    connect(m_btnReview, &QPushButton::clicked, this, &IRRFApp::abrirRevisao);
    connect(m_btnFolder, &QPushButton::clicked, this, &IRRFApp::abrirResultados);
    connect(m_btnCriarPct, &QPushButton::clicked, this, &IRRFApp::criarTabelaPadrao);
    connect(m_btnCancelar, &QPushButton::clicked, this, &IRRFApp::cancelarProcessamento);
    connect(m_btnPastaResultados, &QPushButton::clicked, this, &IRRFApp::escolherPastaResultados);
    connect(m_btnRevisarArquivos, &QPushButton::clicked, this, &IRRFApp::revisarArquivos);
    // Remove follows the selection, but not during a run, when a click in the list must not bring
    // the button back.
    connect(m_lstPdfs, &QListWidget::itemSelectionChanged, this, [this] {
        m_btnRemove->setEnabled(!execucaoPendente() && !m_lstPdfs->selectedItems().isEmpty());
    });

    // Gives the count label its first text and sets the buttons that depend on the list, which is
    // still empty at this point.
    atualizarListaPdfs();
}

void IRRFApp::atalhos() {
    // Each acts through its button, so a disabled button (during a run) ignores it too.
    const auto atalho = [this](const QKeySequence& teclas, QPushButton* b,
                               Qt::ShortcutContext contexto = Qt::WindowShortcut,
                               QWidget* dono = nullptr) {
        auto* s = new QShortcut(teclas, dono ? dono : this);
        s->setContext(contexto);
        connect(s, &QShortcut::activated, b, &QPushButton::click);
    };
    atalho(QKeySequence(Qt::CTRL | Qt::Key_O), m_btnAdd);
    atalho(QKeySequence(Qt::CTRL | Qt::Key_T), m_btnPct);
    // Only while the button is offered: a hidden button is no choice the user can see.
    auto* criar = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), this);
    // Goes through click() like the others, after a check of its own: click() heeds the enabled
    // state but would fire on a hidden button.
    connect(criar, &QShortcut::activated, this, [this] {
        if (m_btnCriarPct->isVisible() && m_btnCriarPct->isEnabled()) m_btnCriarPct->click();
    });
    atalho(QKeySequence(Qt::CTRL | Qt::Key_R), m_btnRun);
    atalho(QKeySequence(Qt::Key_F5), m_btnRun);
    atalho(QKeySequence(Qt::Key_Escape), m_btnCancelar);
    // Bound to the list and to its own focus, so these two keys remove files when the list has the
    // keyboard and keep their usual meaning elsewhere.
    atalho(QKeySequence(Qt::Key_Delete), m_btnRemove, Qt::WidgetShortcut, m_lstPdfs);
    atalho(QKeySequence(Qt::Key_Backspace), m_btnRemove, Qt::WidgetShortcut, m_lstPdfs);
}

// An empty path means the dialog was cancelled, and nothing changes. The folder is remembered
// before the table is checked, so after a refusal the dialog opens again where the user was
// looking.
void IRRFApp::selecionarPercentuais() {
    const QString caminho = escolherArquivo(TITULO_PERCENTUAIS, FILTROS_PERCENTUAIS,
                                            pastaDoDialogo(DIALOGO_PERCENTUAIS));
    if (caminho.isEmpty()) return;
    lembrarPastaDoDialogo(DIALOGO_PERCENTUAIS, caminho);
    usarPercentuais(caminho);
}

// Both the member and the setting change after the check has passed, so a refused file leaves the
// earlier choice in force. What ler_verificada reads is discarded; here it matters whether it
// throws.
bool IRRFApp::usarPercentuais(const QString& caminho) {
    // A workbook that is no rate table is refused now, not after every input was extracted.
    try {
        velmora::gerar_percentuais::ler_verificada(caminho_nativo(caminho));
    } catch (const std::exception& e) {
        mostrarErro("Tabela de percentuais recusada", QString::fromUtf8(e.what()));
        return false;
    }
    m_pctVar = caminho;
    QSettings().setValue(CHAVE_PERCENTUAIS, caminho);
    mostrarPercentuais();
    return true;
}

// Writes the built-in table and then chooses it like any other, check included. PERCENTUAIS_FILE,
// which is written, and PERCENTUAIS_PADRAO, which is then used, have to name the same file under
// the working directory, or the table adopted would not be the one just written.
void IRRFApp::criarTabelaPadrao() {
    if (execucaoPendente()) return;
    std::vector<std::string> resumo;
    try {
        resumo = velmora::gerar_percentuais::gravar(velmora::gerar_percentuais::PERCENTUAIS_FILE);
    } catch (const std::exception& e) {
        mostrarErro("Erro",
                    "Não foi possível criar a tabela padrão:\n" + QString::fromUtf8(e.what()));
        return;
    }
    for (const std::string& l : resumo)
        if (!l.empty()) registrar(QString::fromStdString(l));
    usarPercentuais(QDir::current().absoluteFilePath(PERCENTUAIS_PADRAO));
}

// A relative folder counts from the working directory. When it does not exist yet, the dialog
// starts in the working directory itself. The folder stays fixed during a run because the file
// names in the log are looked up in it.
void IRRFApp::escolherPastaResultados() {
    if (execucaoPendente()) return;
    const QString inicial = QDir::current().absoluteFilePath(m_pastaResultados);
    const QString pasta = escolherPasta(TITULO_PASTA_RESULTADOS,
                                        QFileInfo(inicial).isDir() ? inicial : QDir::currentPath());
    if (pasta.isEmpty()) return;
    m_pastaResultados = pasta;
    QSettings().setValue(CHAVE_RESULTADOS, pasta);
    mostrarPastaResultados();
    registrar("Pasta de resultados: " + QDir::toNativeSeparators(pasta));
}

// Raises a flag and nothing more: the run goes on until it notices, and it stays pending until its
// end message arrives. A second call finds the flag set and returns. iniciarProcessamento lowers
// it for the next run.
void IRRFApp::cancelarProcessamento() {
    if (!execucaoPendente() || m_estado->cancelar) return;
    m_estado->cancelar = true;
    m_btnCancelar->setEnabled(false);
    m_lblStatus->setText("Cancelando: o processamento para depois da página em leitura...");
}

void IRRFApp::adicionarPdfs() {
    const QStringList escolhidos =
        escolherArquivos(TITULO_ARQUIVOS, FILTROS_ARQUIVOS, pastaDoDialogo(DIALOGO_ENTRADAS));
    if (!escolhidos.isEmpty()) lembrarPastaDoDialogo(DIALOGO_ENTRADAS, escolhidos.front());
    // Paths are compared as text, and a file already listed is not added again. The order of
    // picking is kept, and it later becomes the numbering of the inputs in the run's messages.
    for (const QString& caminho : escolhidos)
        if (!caminho.isEmpty() && !m_pdfFiles.contains(caminho)) m_pdfFiles.append(caminho);
    atualizarListaPdfs();
}

// The way in for dropped files. A path already listed is passed over in silence, while one of
// another type, or a folder that happens to be called "x.pdf", is named in the log so the user
// sees why it is absent.
void IRRFApp::adicionarCaminhos(const QStringList& caminhos) {
    if (execucaoPendente()) return;
    for (const QString& caminho : caminhos) {
        if (caminho.isEmpty() || m_pdfFiles.contains(caminho)) continue;
        if (!e_entrada_aceita(caminho) || !QFileInfo(caminho).isFile()) {
            registrar("Arquivo ignorado (só PDF, .xlsx e .xls): " + QFileInfo(caminho).fileName());
            continue;
        }
        m_pdfFiles.append(caminho);
    }
    atualizarListaPdfs();
}

// Relies on row i of the list showing m_pdfFiles[i], which atualizarListaPdfs guarantees by
// rebuilding both in the same order. Equal sizes mean that nothing was selected, and the list is
// left alone.
void IRRFApp::removerSelecionados() {
    if (execucaoPendente()) return;
    QStringList restantes;
    for (int i = 0; i < m_lstPdfs->count(); ++i)
        if (!m_lstPdfs->item(i)->isSelected()) restantes.append(m_pdfFiles.value(i));
    if (restantes.size() == m_pdfFiles.size()) return;
    // Read before the list is rebuilt, because clearing it loses the current row.
    const int atual = m_lstPdfs->currentRow();
    m_pdfFiles = restantes;
    atualizarListaPdfs();
    // The selection moves to the file that took the place of the first one removed, so that
    // Delete pressed again goes on down the list.
    if (!m_pdfFiles.isEmpty()) {
        // With A, B, C, D and B removed at row 1, min(1, 2) selects row 1, now C. With D removed
        // at row 3, min(3, 2) selects row 2, the new last file. With no current row, which Qt
        // reports as -1, the first file is taken.
        const int linha = std::min(atual < 0 ? 0 : atual, static_cast<int>(m_pdfFiles.size()) - 1);
        m_lstPdfs->setCurrentRow(std::max(linha, 0));
        m_lstPdfs->setFocus();
    }
}

void IRRFApp::limparPdfs() {
    m_pdfFiles.clear();
    atualizarListaPdfs();
}

// Rebuilds the rows from m_pdfFiles, so it has to follow each change of the files, of m_estados or
// of m_detalhes. The marks are stored by path and not by row: a file removed and added again shows
// its mark from the last run once more.
void IRRFApp::atualizarListaPdfs() {
    m_lblPdfCount->setText(QString("Arquivos para Processar (%1)").arg(m_pdfFiles.size()));
    m_lstPdfs->clear();
    for (const QString& caminho : m_pdfFiles) {
        // What the last run did with the file shows beside its name, and its tooltip says
        // why; a file the run did not reach shows nothing.
        const EstadoArquivo e = estadoDoArquivo(caminho);
        const QString marca = e == EstadoArquivo::ok           ? "✓ "
                              : e == EstadoArquivo::falhou     ? "✗ "
                              : e == EstadoArquivo::divergente ? "⚠ "
                                                               : "";
        auto* item = new QListWidgetItem(marca + QFileInfo(caminho).fileName(), m_lstPdfs);
        // The state is kept as data too, so it can be read from the item without taking the text
        // apart.
        item->setData(Qt::UserRole, static_cast<int>(e));
        QString dica = QDir::toNativeSeparators(caminho);
        if (m_detalhes.contains(caminho)) dica += "\n" + m_detalhes.value(caminho);
        item->setToolTip(dica);
        if (e == EstadoArquivo::ok) item->setForeground(COR_OK);
        if (e == EstadoArquivo::falhou) item->setForeground(aparencia::COR_ERRO);
        if (e == EstadoArquivo::divergente) item->setForeground(COR_DIVERGENTE);
    }
    // The new rows carry no selection, so there is nothing to remove until the user selects again.
    m_btnRemove->setEnabled(false);
    atualizarBtnRun();
}

// indice counts from 0, one less than the number in the message; an index outside the run is
// ignored. The mark replaces an earlier "ok", since the workbook was saved but its totals need a
// look.
void IRRFApp::marcarDivergente(int indice, int n) {
    if (indice < 0 || indice >= m_entradasDaExecucao.size()) return;
    const QString& entrada = m_entradasDaExecucao[indice];
    m_estados[entrada] = EstadoArquivo::divergente;
    m_detalhes[entrada] = QString("Totais que não conferem: %1 (veja a aba Conferência)").arg(n);
    atualizarListaPdfs();
}

void IRRFApp::atualizarBtnRun() {
    m_btnRun->setEnabled(!m_pctVar.isEmpty() && !m_pdfFiles.isEmpty());
}

// Called with false when a run starts and with true when it ends or could not start. Cancel is the
// mirror image of the rest. The button that opens the results folder is left out, so finished
// workbooks can be looked at during a run. Remove and the review need more than enabled: a
// selection, and records to review.
void IRRFApp::setControls(bool enabled) {
    for (QPushButton* b :
         {m_btnPct, m_btnAdd, m_btnClear, m_btnRun, m_btnPastaResultados, m_btnRevisarArquivos})
        b->setEnabled(enabled);
    m_btnRemove->setEnabled(enabled && !m_lstPdfs->selectedItems().isEmpty());
    m_btnReview->setEnabled(enabled && m_aRevisar > 0);
    // The button is made just in builds with VELMORA_COM_REINF, hence the check for null.
    if (m_btnReinf) m_btnReinf->setEnabled(enabled && !m_resultados.empty());
    m_btnCriarPct->setEnabled(enabled && m_btnCriarPct->isVisible());
    m_btnCancelar->setEnabled(!enabled);
}

void IRRFApp::clearLog() {
    m_txtLog->clear();
}

// Writes through a cursor of its own on the document, which works although the box is read-only,
// as that stops the user's typing and not the program. The log then scrolls down to show the new
// line.
void IRRFApp::registrar(const QString& texto) {
    QTextCursor fim(m_txtLog->document());
    fim.movePosition(QTextCursor::End);
    fim.insertText("[" + QString::fromStdString(processamento::hora_local()) + "]  " + texto +
                   "\n");
    QScrollBar* barra = m_txtLog->verticalScrollBar();
    barra->setValue(barra->maximum());
}

// Every check that can turn the run down comes before any member changes, so after an early return
// the last run's marks, results and log are still there. From the flags onwards the window belongs
// to the new run until pollQueue sees its end message or the start fails.
void IRRFApp::iniciarProcessamento() {
    if (m_estado->processing) return;
    if (m_pdfFiles.isEmpty()) {
        mostrarAviso("Aviso", "Adicione pelo menos um PDF.");
        return;
    }
    // The rate table may have been moved or deleted since it was chosen.
    const QString pct = m_pctVar;
    if (!QFileInfo::exists(pct)) {
        mostrarErro("Erro", "Arquivo de percentuais não encontrado:\n" + pct);
        return;
    }

    if (!protegerRevisadas()) return;

    // Lowered before the run starts: a flag left over from a cancelled run would stop the new one
    // as well.
    m_estado->cancelar = false;
    m_estado->processing = true;
    m_aguardandoFim = true;
    m_estados.clear();
    m_detalhes.clear();
    // Comes after the marks are cleared, so the old ones vanish, and before setControls(false),
    // because rebuilding the list ends by enabling the run button.
    atualizarListaPdfs();
    // A snapshot: the run's messages name an input by its place from 1, so message number 2 means
    // m_entradasDaExecucao[1], whatever happens to m_pdfFiles later. pdfs is filled below in the
    // same order.
    m_entradasDaExecucao = m_pdfFiles;
    m_pctDaExecucao = pct;
    m_resultados.clear();
    m_planilhaDaEntrada.clear();
    m_aRevisarDaPlanilha.clear();
    m_aRevisar = 0;
    m_btnReview->setText("Revisar (0)");
    setControls(false);
    clearLog();
    m_progress->setValue(0);

    std::vector<std::string> pdfs;
    pdfs.reserve(static_cast<std::size_t>(m_pdfFiles.size()));
    for (const QString& caminho : m_pdfFiles) pdfs.push_back(caminho_nativo(caminho));
    processamento::configuracao config;
    // The folder travels as a copy in the configuration, like the paths, so the background work
    // need not read the window's members.
    config.pasta_resultados = caminho_nativo(m_pastaResultados);
    try {
        iniciarExecucao(std::move(pdfs), caminho_nativo(pct), std::move(config));
    } catch (const std::exception&) {
        // No thread could be made: nothing runs, so the window must not wait for a done
        // message that will never come.
        m_estado->processing = false;
        m_aguardandoFim = false;
        setControls(true);
        mostrarErro("Erro", "Não foi possível iniciar o processamento.");
    }
}

// Empties the queue on each tick and treats the messages in the order they were put in. A known
// prefix updates the window's state, and anything else is a line for the log. The background side
// thus never has to touch a widget, which Qt allows from the window's thread alone.
void IRRFApp::pollQueue() {
    bool novas_linhas = false;
    while (std::optional<std::string> msg = m_estado->msg_queue.tentar_retirar()) {
        if (*msg == processamento::MSG_FIM) {
            // The order counts: the flag falls first so that the run may count as over, and
            // atualizarRevisao sets m_aRevisar before setControls(true) reads it to decide on the
            // review button.
            m_aguardandoFim = false;
            lembrarExecucao();
            atualizarRevisao();
            setControls(true);
            // The keyboard is where the user left it: on the run button.
            m_btnRun->setFocus(Qt::OtherFocusReason);
        } else if (msg->starts_with(processamento::PREFIXO_GRAVADO)) {
            // "__SAVED__:{k}:{workbook}", k the input's place in the run from 1.
            if (const auto m = da_entrada(*msg, processamento::PREFIXO_GRAVADO)) {
                const int k = m->first;
                const QString planilha =
                    QDir::current().absoluteFilePath(caminho_qt(m->second.c_str()));
                // A number beyond the run's inputs has no input to name, so the workbook's own
                // path stands in for it; the result is kept, and the lookup two lines down comes
                // back empty and marks nothing. The path is absolute because it is stored for
                // later starts.
                m_resultados.push_back({m_entradasDaExecucao.value(k - 1, planilha), planilha});
                m_planilhaDaEntrada[k] = planilha;
                const QString entrada = m_entradasDaExecucao.value(k - 1);
                // An input already marked, for instance because its totals disagree, keeps that
                // mark: whichever of the two messages comes first, "ok" does not hide the warning.
                if (!entrada.isEmpty() && estadoDoArquivo(entrada) == EstadoArquivo::naoProcessado)
                    m_estados[entrada] = EstadoArquivo::ok;
                atualizarListaPdfs();
            }
        } else if (msg->starts_with(processamento::PREFIXO_FALHA)) {
            // "__FAILED__:{k}:{message}": the input is marked in the list, its error in the tip.
            const auto m = da_entrada(*msg, processamento::PREFIXO_FALHA);
            // A message that cannot be read and a number outside the run both end as an empty
            // name, which the check below ignores.
            const QString entrada = m ? m_entradasDaExecucao.value(m->first - 1) : QString();
            if (!entrada.isEmpty()) {
                m_estados[entrada] = EstadoArquivo::falhou;
                m_detalhes[entrada] = "ERRO: " + QString::fromStdString(m->second);
                atualizarListaPdfs();
            }
        } else if (msg->starts_with(processamento::PREFIXO_A_REVISAR)) {
            // "__TO_REVIEW__:{k}:{n}": the records to review in input k's workbook.
            std::size_t n = 0;
            // The count is filed under the workbook's path, so the message that the workbook was
            // saved has to come before this one; without it the count is dropped and
            // atualizarRevisao counts the workbook itself.
            if (const auto m = da_entrada(*msg, processamento::PREFIXO_A_REVISAR);
                m && m_planilhaDaEntrada.contains(m->first) &&
                std::from_chars(m->second.data(), m->second.data() + m->second.size(), n).ec ==
                    std::errc{})
                m_aRevisarDaPlanilha[m_planilhaDaEntrada[m->first]] = n;
        } else if (msg->starts_with(processamento::PREFIXO_DIVERGENTE)) {
            // "__DIVERGENT__:{k}:{n}": the input's totals do not agree; its row says so.
            if (const auto m = da_entrada(*msg, processamento::PREFIXO_DIVERGENTE)) {
                int n = 0;
                std::from_chars(m->second.data(), m->second.data() + m->second.size(), n);
                marcarDivergente(m->first - 1, n);
            }
        } else if (msg->starts_with(processamento::PREFIXO_PROGRESSO)) {
            if (const auto fracao = fracao_de(*msg)) {
                // A fraction of 0.5 becomes step 500, and 0.3337 becomes 334. If 0.4 follows 0.5
                // during a run, 400 is below 500 and the bar stays put; iniciarProcessamento has
                // set it back to 0 beforehand, or the old run's full bar would block the new one.
                const int valor = static_cast<int>(std::lround(*fracao * PASSOS_BARRA));
                // During a run the bar only moves forward.
                if (!m_aguardandoFim || valor >= m_progress->value()) m_progress->setValue(valor);
            }
        } else if (msg->starts_with(processamento::PREFIXO_STATUS)) {
            // NOTE: only the first ':' ends the prefix; the status text may hold more.
            m_lblStatus->setText(QString::fromStdString(msg->substr(msg->find(':') + 1)));
        } else {
            QTextCursor fim(m_txtLog->document());
            fim.movePosition(QTextCursor::End);
            fim.insertText(QString::fromStdString(*msg) + "\n");
            novas_linhas = true;
        }
    }
    // One scroll after the whole batch, not one per line, which keeps a burst of messages cheap.
    if (novas_linhas) {
        QScrollBar* barra = m_txtLog->verticalScrollBar();
        barra->setValue(barra->maximum());
    }
    // Sent after each visit to the queue, even when it was empty: a listener learns that all
    // messages taken so far have been dealt with.
    emit filaConsultada();
}

// Adds up the records to review over all results. A count reported by the run is taken as it is; a
// workbook without one, as after a restart or a review, is opened and counted. With 3 reported for
// one and 2 counted in another, the button reads "Revisar (5)".
void IRRFApp::atualizarRevisao() {
    m_aRevisar = 0;
    for (const ResultadoDaExecucao& r : m_resultados) {
        if (const auto contados = m_aRevisarDaPlanilha.constFind(r.planilha);
            contados != m_aRevisarDaPlanilha.cend()) {
            m_aRevisar += static_cast<int>(*contados);
            continue;
        }
        try {
            m_aRevisar += static_cast<int>(velmora::revisao::contar(caminho_nativo(r.planilha)));
        } catch (const std::exception&) {
            // A workbook removed or opened elsewhere since the run is simply not counted;
            // the review says what is wrong with it if the user opens it.
        }
    }
    m_btnReview->setText(QString("Revisar (%1)").arg(m_aRevisar));
    m_btnReview->setEnabled(!execucaoPendente() && m_aRevisar > 0);
}

// Uses the rate table of the run that made the workbooks, not the one chosen since, because the
// file of correspondences is derived from the table's path. The current table serves when the
// run's is unknown.
void IRRFApp::abrirRevisao() {
    if (execucaoPendente() || m_resultados.empty()) return;
    abrirRevisaoDe(m_resultados, m_pctDaExecucao.isEmpty() ? m_pctVar : m_pctDaExecucao);
    m_btnReview->setFocus(Qt::OtherFocusReason);
}

void IRRFApp::revisarArquivos() {
    if (execucaoPendente()) return;
    if (m_pctVar.isEmpty()) {
        mostrarAviso("Aviso", "Escolha a tabela de percentuais antes de revisar resultados.");
        return;
    }
    QString inicial = pastaDoDialogo(DIALOGO_REVISAO);
    if (inicial.isEmpty()) inicial = QDir::current().absoluteFilePath(m_pastaResultados);
    const QStringList escolhidas =
        escolherArquivos(TITULO_REVISAR_ARQUIVOS, FILTROS_RESULTADOS, inicial);
    if (escolhidas.isEmpty()) return;
    lembrarPastaDoDialogo(DIALOGO_REVISAO, escolhidas.front());
    std::vector<ResultadoDaExecucao> resultados;
    // A workbook picked from disk has no known input, so that field stays empty.
    for (const QString& p : escolhidas) resultados.push_back({QString(), p});
    abrirRevisaoDe(resultados, m_pctVar);
}

// Shared by both ways into the review. The dialog is modal, so the code after mostrarRevisao runs
// once it has closed and reads from it what was done. A review closed without applying leaves the
// log, the settings and the results untouched.
void IRRFApp::abrirRevisaoDe(const std::vector<ResultadoDaExecucao>& resultados,
                             const QString& pct) {
    std::unique_ptr<RevisaoDialog> dialogo;
    const QString correspondencias =
        caminho_qt(velmora::correspondencias::caminho_padrao(caminho_nativo(pct)).c_str());
    try {
        dialogo = std::make_unique<RevisaoDialog>(resultados, pct, correspondencias, this);
    } catch (const std::exception& e) {
        mostrarErro("Erro",
                    QString("Não foi possível abrir a revisão:\n") + QString::fromUtf8(e.what()));
        return;
    }
    // Who decides is asked once and remembered; the system's user name until then.
    QString nome = QSettings().value(CHAVE_DECIDIDO_POR).toString();
    // USER is the usual variable on Unix and USERNAME on Windows; the second is consulted when the
    // first is not set, and the name of the home folder is the last resort.
    if (nome.isEmpty()) nome = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    if (nome.isEmpty()) nome = QDir::home().dirName();
    dialogo->definirDecididoPor(nome);
    mostrarRevisao(*dialogo);
    if (!dialogo->aplicado()) return;
    // The name is stored after an applied review and when it is not empty, so clearing the field
    // does not erase the remembered one.
    if (!dialogo->decididoPor().isEmpty())
        QSettings().setValue(CHAVE_DECIDIDO_POR, dialogo->decididoPor());
    const auto& a = dialogo->aplicacao();
    registrar(QString("Revisão aplicada: %1 registro(s) em %2 planilha(s)")
                  .arg(a.registros)
                  .arg(a.reescritas.size()));
    for (const std::string& p : a.reescritas)
        registrar(RECUO + "Regravado: " + QFileInfo(caminho_qt(p.c_str())).fileName());
    if (a.registradas > 0)
        registrar(RECUO + QString("Correspondências registradas em %1: %2")
                              .arg(QFileInfo(correspondencias).fileName())
                              .arg(a.registradas));
    if (a.desfeitas > 0)
        registrar(RECUO + QString("Correspondências desfeitas em %1: %2")
                              .arg(QFileInfo(correspondencias).fileName())
                              .arg(a.desfeitas));
    if (!a.danificado.empty())
        registrar(RECUO + "AVISO: o arquivo de correspondências danificado foi mantido como " +
                  QFileInfo(caminho_qt(a.danificado.c_str())).fileName());
    // A workbook reviewed from disk joins the ones the review button counts.
    for (const ResultadoDaExecucao& r : resultados) {
        // Both sides are made absolute, so one workbook written in two ways is not listed twice.
        // The check also protects the loop: abrirRevisao passes m_resultados itself, and since
        // each of its entries is found there, push_back does not grow the vector while it is being
        // walked.
        const QString absoluta = QFileInfo(r.planilha).absoluteFilePath();
        if (std::none_of(m_resultados.begin(), m_resultados.end(), [&](const auto& x) {
                return QFileInfo(x.planilha).absoluteFilePath() == absoluta;
            }))
            m_resultados.push_back({r.entrada, absoluta});
    }
    // With no run to set it, the table of this review becomes the one that abrirRevisao uses for
    // these workbooks later.
    if (m_pctDaExecucao.isEmpty()) m_pctDaExecucao = pct;
    lembrarExecucao();
    // The review may have rewritten any of them: they are counted again.
    m_aRevisarDaPlanilha.clear();
    atualizarRevisao();
}

// Called at the end of a run and after an applied review, so what restaurarConfiguracoes brings
// back matches m_resultados at that moment. An empty list is stored too and replaces the older
// one.
void IRRFApp::lembrarExecucao() {
    QStringList pares;
    for (const ResultadoDaExecucao& r : m_resultados) pares.append(r.entrada + "\t" + r.planilha);
    QSettings config;
    config.setValue(CHAVE_ULTIMA_EXECUCAO, pares);
    config.setValue(CHAVE_ULTIMA_PERCENTUAIS, m_pctDaExecucao);
}

// Returns whether the run may start. It works out the names of the workbooks to be written, looks
// for ones that a review rewrote, and asks what to do with them. Without any it returns true and
// asks nothing.
bool IRRFApp::protegerRevisadas() {
    // The names the run will give, in order; a name of the same stem as a failed input's
    // may go to a later one, but the set of names is the same.
    std::set<std::string> nomes;
    // nome_unico receives the names already taken, so inputs that share a file name in different
    // folders are told apart. The set must therefore grow with each input.
    for (const QString& caminho : m_pdfFiles)
        nomes.insert(velmora::resultado::nome_unico(caminho_nativo(caminho), nomes));
    QStringList revisadas;
    const QDir pasta(QDir::current().absoluteFilePath(m_pastaResultados));
    for (const std::string& nome : nomes) {
        const QString caminho = pasta.absoluteFilePath(QString::fromStdString(nome));
        const std::string quando = velmora::revisao::revisada_em(caminho_nativo(caminho));
        if (!quando.empty())
            revisadas.append(QString::fromStdString(nome) + " (revisada em " +
                             QString::fromStdString(quando) + ")");
    }
    if (revisadas.isEmpty()) return true;
    const Substituicao r = perguntarSubstituicao(
        "Planilhas revisadas",
        "O processamento vai substituir planilha(s) de resultado que uma revisão regravou:\n\n" +
            revisadas.join("\n") +
            "\n\nGuardar as revisadas ao lado (…_revisado_AAAAMMDD-HHMMSS.xlsx) antes de "
            "processar, ou substituí-las?");
    if (r == Substituicao::cancelar) return false;
    if (r == Substituicao::substituir) return true;
    // Taken once, so all the workbooks put aside together carry the same stamp.
    const std::string carimbo =
        QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
    for (const std::string& nome : nomes) {
        const QString caminho = pasta.absoluteFilePath(QString::fromStdString(nome));
        // nomes holds every name of the coming run, so those without a review are skipped here. A
        // failure to put one aside returns false, and the run does not start and overwrite it.
        if (velmora::revisao::revisada_em(caminho_nativo(caminho)).empty()) continue;
        try {
            const std::string guardada =
                velmora::revisao::guardar_revisada(caminho_nativo(caminho), carimbo);
            registrar("Planilha revisada guardada como " +
                      QFileInfo(caminho_qt(guardada.c_str())).fileName());
        } catch (const std::exception& e) {
            mostrarErro("Erro", QString::fromUtf8(e.what()));
            return false;
        }
    }
    return true;
}

// Returns true when the line names a file, even if that file is missing or cannot be opened: the
// log then says so and the click counts as handled. False leaves the double click to the text box.
bool IRRFApp::abrirArquivoDaLinha(const QString& linha) {
    for (const char* rotulo : ROTULOS_DE_ARQUIVO) {
        const int onde = linha.indexOf(rotulo);
        if (onde < 0) continue;
        // The labels are plain ASCII, so strlen counts the same as QString characters: "Salvo: "
        // is 7 long, and a line "Salvo: a_irrf.xlsx" leaves "a_irrf.xlsx". The log gives bare
        // names, so a name with a '/' is not looked up.
        const QString nome = linha.mid(onde + static_cast<int>(std::strlen(rotulo))).trimmed();
        if (nome.isEmpty() || nome.contains('/')) return false;
        const QString caminho =
            QDir(QDir::current().absoluteFilePath(m_pastaResultados)).absoluteFilePath(nome);
        if (!QFileInfo(caminho).isFile())
            registrar("Arquivo não encontrado: " + QDir::toNativeSeparators(caminho));
        else if (!abrirArquivo(caminho))
            registrar("Não foi possível abrir " + nome +
                      ": nenhum programa do sistema pôde ser iniciado para ele.");
        return true;
    }
    return false;
}

// The folder may not exist before the first run, so it is made first; mkpath also succeeds when it
// is already there. Problems go to the log and not to a message box.
void IRRFApp::abrirResultados() {
    const QString resultados = m_pastaResultados;
    const QString caminho = QDir::current().absoluteFilePath(resultados);
    if (!QDir::current().mkpath(resultados)) {
        registrar("Não foi possível criar a pasta de resultados: " +
                  QDir::toNativeSeparators(caminho));
        return;
    }
    if (!abrirPasta(caminho))
        registrar(
            "Não foi possível abrir a pasta de resultados (nenhum gerenciador de arquivos "
            "pôde ser iniciado): " +
            QDir::toNativeSeparators(caminho));
}

// Asks just while a run is pending. Ignoring the event is what keeps the window open.
void IRRFApp::closeEvent(QCloseEvent* evento) {
    if (execucaoPendente() &&
        !confirmar("Processamento em andamento",
                   "Um processamento está em andamento. Se a janela for fechada agora, o "
                   "arquivo em curso não será gravado; os resultados já gravados ficam como "
                   "estão.\n\nFechar mesmo assim?")) {
        evento->ignore();
        return;
    }
    evento->accept();
}

// Acts on the first showing alone, so a size or place the user chooses later is respected when the
// window is shown again.
void IRRFApp::showEvent(QShowEvent* evento) {
    QMainWindow::showEvent(evento);
    if (m_ajustadoATela) return;
    m_ajustadoATela = true;
    // The frame is known only now: a window whose frame reaches past the free area of its
    // screen is made smaller and moved into it.
    const QScreen* tela = screen();
    if (!tela) return;
    const QRect livre = tela->availableGeometry();
    const QSize moldura = frameGeometry().size() - geometry().size();
    // The minimum size wins over the screen. With 800 x 600 free and a frame of 20 x 60, 780 x 540
    // would fit, but the minimum height of 552 set by the constructor makes it 780 x 552. What
    // still sticks out does so at the bottom or right, since the window moves to the top left
    // corner.
    const QSize maximo = (livre.size() - moldura).expandedTo(minimumSize());
    if (width() > maximo.width() || height() > maximo.height()) resize(size().boundedTo(maximo));
    if (!livre.contains(frameGeometry())) move(livre.topLeft());
}

// One usable file is enough to accept the drag; the others in it are reported by adicionarCaminhos
// at the drop. Without acceptance here Qt sends no drop at all.
void IRRFApp::dragEnterEvent(QDragEnterEvent* evento) {
    const QStringList arquivos = arquivos_locais(evento->mimeData());
    if (!execucaoPendente() && std::any_of(arquivos.begin(), arquivos.end(), e_entrada_aceita))
        evento->acceptProposedAction();
}

void IRRFApp::dropEvent(QDropEvent* evento) {
    const QStringList arquivos = arquivos_locais(evento->mimeData());
    // Asked again because the state may have changed between the drag's entry and the drop.
    if (execucaoPendente() || arquivos.isEmpty()) return;
    adicionarCaminhos(arquivos);
    evento->acceptProposedAction();
}

// A text block is a whole log line even when the box wraps it over several rows. Returning true
// swallows the double click, so the box does not also select a word; other events take their
// normal course.
bool IRRFApp::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == m_txtLog->viewport() && evento->type() == QEvent::MouseButtonDblClick) {
        const auto* clique = static_cast<QMouseEvent*>(evento);
        const QString linha =
            m_txtLog->cursorForPosition(clique->position().toPoint()).block().text();
        if (abrirArquivoDaLinha(linha)) return true;
    }
    return QMainWindow::eventFilter(objeto, evento);
}

// An empty result, here and in the two dialogs below, means the user cancelled, and the callers
// test for it.
QString IRRFApp::escolherArquivo(const QString& titulo, const QString& filtros,
                                 const QString& pasta) {
    return QFileDialog::getOpenFileName(this, titulo, pasta, filtros);
}

QStringList IRRFApp::escolherArquivos(const QString& titulo, const QString& filtros,
                                      const QString& pasta) {
    return QFileDialog::getOpenFileNames(this, titulo, pasta, filtros);
}

QString IRRFApp::escolherPasta(const QString& titulo, const QString& pasta) {
    return QFileDialog::getExistingDirectory(this, titulo, pasta);
}

// Keeping the reviewed workbooks is the default, so pressing Enter loses nothing. Closing the box
// without choosing counts as cancelling, because the clicked button is then neither of the first
// two.
IRRFApp::Substituicao IRRFApp::perguntarSubstituicao(const QString& titulo, const QString& texto) {
    QMessageBox caixa(QMessageBox::Question, titulo, texto, QMessageBox::NoButton, this);
    QPushButton* guardar = caixa.addButton("Guardar as revisadas", QMessageBox::AcceptRole);
    QPushButton* substituir = caixa.addButton("Substituir", QMessageBox::DestructiveRole);
    caixa.addButton("Cancelar", QMessageBox::RejectRole);
    caixa.setDefaultButton(guardar);
    caixa.exec();
    if (caixa.clickedButton() == guardar) return Substituicao::guardar;
    if (caixa.clickedButton() == substituir) return Substituicao::substituir;
    return Substituicao::cancelar;
}

void IRRFApp::mostrarAviso(const QString& titulo, const QString& texto) {
    QMessageBox::warning(this, titulo, texto);
}

void IRRFApp::mostrarErro(const QString& titulo, const QString& texto) {
    QMessageBox::critical(this, titulo, texto);
}

// "No" is the default button, so an absent-minded Enter does not confirm.
bool IRRFApp::confirmar(const QString& titulo, const QString& texto) {
    return QMessageBox::question(this, titulo, texto, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Hands over the workbooks of the last run together with the rate table they were made with. The
// certificate's path is remembered once something was generated, so an abandoned dialog does not
// change it. In builds without VELMORA_COM_REINF the body is empty.
void IRRFApp::abrirReinf() {
#if VELMORA_COM_REINF
    if (execucaoPendente() || m_resultados.empty()) return;
    QStringList planilhas;
    for (const ResultadoDaExecucao& r : m_resultados) planilhas.append(r.planilha);
    QSettings config;
    ReinfDialog dialogo(planilhas, m_pctDaExecucao, config.value(CHAVE_CERTIFICADO).toString(),
                        m_pastaResultados, this);
    mostrarReinf(dialogo);
    if (dialogo.gerado()) {
        for (const std::string& l : dialogo.linhas()) registrar(QString::fromStdString(l));
        config.setValue(CHAVE_CERTIFICADO, dialogo.certificado());
    }
    m_btnReinf->setFocus(Qt::OtherFocusReason);
#endif
}

void IRRFApp::mostrarReinf(ReinfDialog& dialogo) {
#if VELMORA_COM_REINF
    dialogo.exec();
#else
    (void)dialogo;
#endif
}

// Must block until the dialog is closed: abrirRevisaoDe asks for the outcome straight after, and
// mostrarReinf is bound by the same rule towards abrirReinf.
void IRRFApp::mostrarRevisao(RevisaoDialog& dialogo) {
    dialogo.exec();
}

// Returns without waiting for the run, whose progress and end arrive through m_estado. An
// exception thrown here reaches iniciarProcessamento, which takes the started state back.
void IRRFApp::iniciarExecucao(std::vector<std::string> pdfs, std::string pct_path,
                              processamento::configuracao config) {
    processamento::iniciar_em_segundo_plano(m_estado, std::move(pdfs), std::move(pct_path),
                                            std::move(config));
}

// The result tells whether an opener could be started, not whether it managed to show the folder:
// a detached process is not waited for.
bool IRRFApp::abrirPasta(const QString& caminho_absoluto) {
    // The opener is run directly with the path as its only argument, never through a
    // shell, and detached so that the window does not freeze while a browser starts.
#if defined(Q_OS_WIN)
    return QDesktopServices::openUrl(QUrl::fromLocalFile(caminho_absoluto));
#elif defined(Q_OS_MACOS)
    return QProcess::startDetached("open", {caminho_absoluto});
#else
    return QProcess::startDetached("xdg-open", {caminho_absoluto});
#endif
}

bool IRRFApp::abrirArquivo(const QString& caminho_absoluto) {
    // As the folder: the system's opener, with the path as its only argument.
    return abrirPasta(caminho_absoluto);
}
