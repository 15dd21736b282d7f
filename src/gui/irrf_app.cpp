#include "irrf_app.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSize>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "base/pastas.h"

namespace processamento = velmora::processamento;

namespace {

const char* const TITULO_JANELA = "Velmora";

const char* const TITULO_PERCENTUAIS = "Selecionar arquivo de percentuais";
const char* const FILTROS_PERCENTUAIS = "Excel (*.xlsx *.xls);;Todos (*.*)";
const char* const TITULO_ARQUIVOS = "Selecionar Arquivos";
const char* const FILTROS_ARQUIVOS =
    "PDF e Excel (*.pdf *.xlsx *.xls);;PDF (*.pdf);;Excel (*.xlsx *.xls);;Todos (*.*)";

constexpr int POLL_MS = 80;
// The bar runs over whole steps; a thousand of them is finer than any window is wide.
constexpr int PASSOS_BARRA = 1000;

// Sizes are logical pixels, which Qt scales with the screen.
constexpr QSize TAMANHO_INICIAL(920, 760);
constexpr QSize TAMANHO_MINIMO(720, 620);
constexpr int FONTE = 14;
constexpr int FONTE_TITULO = 30;
constexpr int FONTE_PROCESSAR = 16;
// The window is one column of rows: each row is inset from the window's sides, and the
// frames inset their content in turn.
constexpr int MARGEM_LINHA = 20;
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
constexpr int ALTURA_LISTA_ARQUIVOS = 100;
constexpr int ALTURA_BOTAO_PROCESSAR = 48;
constexpr int ALTURA_PROGRESSO = 10;

// Dark appearance with the blue accent.
const QColor COR_FUNDO(0x24, 0x24, 0x24);
const QColor COR_QUADRO(0x2b, 0x2b, 0x2b);
const QColor COR_CAIXA(0x1d, 0x1e, 0x1e);
const QColor COR_CAMPO(0x34, 0x36, 0x38);
const QColor COR_BORDA_CAMPO(0x56, 0x5b, 0x5e);
const QColor COR_TEXTO(0xdc, 0xe4, 0xee);
const QColor COR_TEXTO_APAGADO(0x7d, 0x82, 0x88);
const QColor COR_AZUL(0x1f, 0x6a, 0xa5);
const QColor COR_AZUL_SOB_O_CURSOR(0x14, 0x48, 0x70);
const QColor COR_AZUL_PRESSIONADO(0x10, 0x3a, 0x5c);
const QColor COR_AZUL_INATIVO(0x2c, 0x3e, 0x50);
const QColor COR_CINZA(0x55, 0x55, 0x55);
const QColor COR_CINZA_SOB_O_CURSOR(0x77, 0x77, 0x77);
const QColor COR_CINZA_INATIVO(0x3d, 0x3d, 0x3d);
const QColor COR_ALCA(0x5a, 0x5d, 0x60);
const QColor COR_ALCA_SOB_O_CURSOR(0x6e, 0x71, 0x74);
const QColor COR_TRILHO(0x4a, 0x4d, 0x50);

// The widgets' style sheet; every {nome} is a colour below.
const char* const MODELO_ESTILO = R"(
#central { background: {fundo}; }
#central QFrame[papel="quadro"] { background: {quadro}; border-radius: 6px; }
#central QLabel { color: {texto}; background: transparent; }
#central QPushButton {
    background: {azul}; color: {texto}; border: none; border-radius: 6px; padding: 5px 10px;
}
#central QPushButton:hover { background: {azul_sob_o_cursor}; }
#central QPushButton:pressed { background: {azul_pressionado}; }
#central QPushButton:disabled { background: {azul_inativo}; color: {texto_apagado}; }
#central QPushButton#btn_clear { background: {cinza}; }
#central QPushButton#btn_clear:hover { background: {cinza_sob_o_cursor}; }
#central QPushButton#btn_clear:disabled { background: {cinza_inativo}; color: {texto_apagado}; }
#central QLineEdit {
    background: {campo}; color: {texto}; border: 2px solid {borda_campo}; border-radius: 6px;
    padding: 3px 6px;
}
#central QPlainTextEdit {
    background: {caixa}; color: {texto}; border: none; border-radius: 6px; padding: 4px;
    selection-background-color: {azul};
}
#central QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }
#central QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }
#central QScrollBar::handle { background: {alca}; border-radius: 4px; }
#central QScrollBar::handle:hover { background: {alca_sob_o_cursor}; }
#central QScrollBar::handle:vertical { min-height: 24px; }
#central QScrollBar::handle:horizontal { min-width: 24px; }
#central QScrollBar::add-line, #central QScrollBar::sub-line { width: 0; height: 0; }
#central QScrollBar::add-page, #central QScrollBar::sub-page { background: none; }
#central QProgressBar { background: {trilho}; border: none; border-radius: 4px; }
#central QProgressBar::chunk { background: {azul}; border-radius: 4px; }
)";

QString estilo() {
    const std::pair<const char*, const QColor&> cores[] = {
        {"{fundo}", COR_FUNDO},
        {"{quadro}", COR_QUADRO},
        {"{caixa}", COR_CAIXA},
        {"{campo}", COR_CAMPO},
        {"{borda_campo}", COR_BORDA_CAMPO},
        {"{texto}", COR_TEXTO},
        {"{texto_apagado}", COR_TEXTO_APAGADO},
        {"{azul}", COR_AZUL},
        {"{azul_sob_o_cursor}", COR_AZUL_SOB_O_CURSOR},
        {"{azul_pressionado}", COR_AZUL_PRESSIONADO},
        {"{azul_inativo}", COR_AZUL_INATIVO},
        {"{cinza}", COR_CINZA},
        {"{cinza_sob_o_cursor}", COR_CINZA_SOB_O_CURSOR},
        {"{cinza_inativo}", COR_CINZA_INATIVO},
        {"{alca}", COR_ALCA},
        {"{alca_sob_o_cursor}", COR_ALCA_SOB_O_CURSOR},
        {"{trilho}", COR_TRILHO},
    };
    QString s = MODELO_ESTILO;
    for (const auto& [nome, cor] : cores) s.replace(nome, cor.name());
    return s;
}

QPalette paleta_escura() {
    QPalette p;
    p.setColor(QPalette::Window, COR_FUNDO);
    p.setColor(QPalette::WindowText, COR_TEXTO);
    p.setColor(QPalette::Base, COR_CAIXA);
    p.setColor(QPalette::AlternateBase, COR_QUADRO);
    p.setColor(QPalette::Text, COR_TEXTO);
    p.setColor(QPalette::Button, COR_CAMPO);
    p.setColor(QPalette::ButtonText, COR_TEXTO);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, COR_QUADRO);
    p.setColor(QPalette::ToolTipText, COR_TEXTO);
    p.setColor(QPalette::PlaceholderText, COR_TEXTO_APAGADO);
    p.setColor(QPalette::Highlight, COR_AZUL);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, COR_AZUL.lighter(150));
    for (const auto papel : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, papel, COR_TEXTO_APAGADO);
    p.setColor(QPalette::Disabled, QPalette::Highlight, COR_CAMPO);
    return p;
}

QFont fonte(int pixels, bool negrito = false) {
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(negrito);
    return f;
}

// Consolas where the system has it, else the system's fixed-width font.
QFont fonte_monoespacada() {
    QFont f = QFontDatabase::hasFamily("Consolas")
                  ? QFont("Consolas")
                  : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(FONTE);
    return f;
}

QFrame* quadro(QWidget* pai, bool transparente = false) {
    auto* q = new QFrame(pai);
    if (!transparente) q->setProperty("papel", "quadro");
    return q;
}

QPushButton* botao(const QString& texto, const char* nome, int largura, QWidget* pai) {
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    b->setFont(fonte(FONTE));
    b->setCursor(Qt::PointingHandCursor);
    if (largura > 0) b->setFixedWidth(largura);
    return b;
}

QPlainTextEdit* caixa_de_texto(const char* nome, QWidget* pai) {
    auto* t = new QPlainTextEdit(pai);
    t->setObjectName(nome);
    t->setReadOnly(true);
    t->setFont(fonte_monoespacada());
    t->setFocusPolicy(Qt::ClickFocus);
    return t;
}

// Paths go to the core as the file system spells them.
std::string caminho_nativo(const QString& caminho) {
    return QFile::encodeName(caminho).toStdString();
}

// "__PROGRESS__:0.5" gives 0.5: the number between the first and a second ':', read with
// a point whatever the locale. nullopt for anything else, which leaves the bar alone.
std::optional<double> fracao_de(std::string_view msg) {
    std::string_view numero = msg.substr(msg.find(':') + 1);
    numero = numero.substr(0, numero.find(':'));
    double v = 0.0;
    const char* fim = numero.data() + numero.size();
    const auto [onde, ec] = std::from_chars(numero.data(), fim, v);
    if (ec != std::errc{} || onde != fim || !std::isfinite(v)) return std::nullopt;
    return std::clamp(v, 0.0, 1.0);
}

}  // namespace

IRRFApp::IRRFApp(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(TITULO_JANELA);
    resize(TAMANHO_INICIAL);
    setMinimumSize(TAMANHO_MINIMO);

    // The look is the application's, so the dialogs and message boxes share it; it has to
    // be in place before the first widget is made.
    QApplication::setStyle("Fusion");
    QApplication::setPalette(paleta_escura());

    m_estado = std::make_shared<processamento::estado_compartilhado>();
    construirInterface();

    m_timer = new QTimer(this);
    m_timer->setInterval(POLL_MS);
    connect(m_timer, &QTimer::timeout, this, &IRRFApp::pollQueue);
    pollQueue();
    m_timer->start();
}

IRRFApp::~IRRFApp() = default;

bool IRRFApp::execucaoPendente() const {
    return m_aguardandoFim || m_estado->processing;
}

void IRRFApp::construirInterface() {
    auto* central = new QWidget(this);
    central->setObjectName("central");
    central->setAttribute(Qt::WA_StyledBackground);
    central->setStyleSheet(estilo());
    setCentralWidget(central);

    // One column of six rows; the margins of two neighbouring rows add up.
    auto* grade = new QVBoxLayout(central);
    grade->setContentsMargins(0, 0, 0, 0);
    grade->setSpacing(0);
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
    auto* celulaEnt = new QHBoxLayout;
    celulaEnt->setContentsMargins(MARGEM_QUADRO, 0, ESPACO_ENTRE_CONTROLES, MARGEM_QUADRO_VERTICAL);
    celulaEnt->addWidget(m_entPct);
    gPct->addLayout(celulaEnt, 1, 0, 1, 2);
    m_btnPct = botao("Selecionar", "btn_pct", LARGURA_BOTAO, qPct);
    auto* celulaPct = new QHBoxLayout;
    celulaPct->setContentsMargins(0, 0, MARGEM_QUADRO, MARGEM_QUADRO_VERTICAL);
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
    m_btnAdd = botao("Adicionar", "btn_add", LARGURA_BOTAO, qArq);
    cabecalho->addWidget(m_btnAdd);
    cabecalho->addSpacing(ESPACO_ENTRE_CONTROLES);
    m_btnClear = botao("Limpar", "btn_clear", LARGURA_BOTAO_LIMPAR, qArq);
    cabecalho->addWidget(m_btnClear);
    gArq->addLayout(cabecalho);
    m_txtPdfs = caixa_de_texto("txt_pdfs", qArq);
    m_txtPdfs->setFixedHeight(ALTURA_LISTA_ARQUIVOS);
    gArq->addWidget(m_txtPdfs);
    linha(qArq, 0, ESPACO_ENTRE_QUADROS);

    // Row 3: the run button.
    m_btnRun = botao("▶  Processar", "btn_run", 0, central);
    m_btnRun->setFont(fonte(FONTE_PROCESSAR, true));
    m_btnRun->setFixedHeight(ALTURA_BOTAO_PROCESSAR);
    m_btnRun->setEnabled(false);
    linha(m_btnRun, ESPACO_EM_VOLTA_PROCESSAR, ESPACO_EM_VOLTA_PROCESSAR);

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
    gLog->addWidget(m_lblStatus);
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
    gLog->addWidget(m_txtLog, 1);
    linha(qLog, 0, ESPACO_ENTRE_QUADROS, 1);

    // Row 5: the results folder button at the right edge.
    auto* barra = quadro(central, true);
    auto* gBarra = new QHBoxLayout(barra);
    gBarra->setContentsMargins(0, 0, 0, 0);
    gBarra->addStretch(1);
    m_btnFolder = botao("Abrir pasta de resultados", "btn_folder", LARGURA_BOTAO_PASTA, barra);
    gBarra->addWidget(m_btnFolder);
    linha(barra, 0, ESPACO_ABAIXO_BARRA_INFERIOR);

    connect(m_btnPct, &QPushButton::clicked, this, &IRRFApp::selecionarPercentuais);
    connect(m_btnAdd, &QPushButton::clicked, this, &IRRFApp::adicionarPdfs);
    connect(m_btnClear, &QPushButton::clicked, this, &IRRFApp::limparPdfs);
    connect(m_btnRun, &QPushButton::clicked, this, &IRRFApp::iniciarProcessamento);
    connect(m_btnFolder, &QPushButton::clicked, this, &IRRFApp::abrirResultados);

    atualizarListaPdfs();
}

void IRRFApp::selecionarPercentuais() {
    const QString caminho = escolherArquivo(TITULO_PERCENTUAIS, FILTROS_PERCENTUAIS);
    if (caminho.isEmpty()) return;
    m_pctVar = caminho;
    m_entPct->setText(caminho);
    m_entPct->setToolTip(caminho);
    atualizarBtnRun();
}

void IRRFApp::adicionarPdfs() {
    for (const QString& caminho : escolherArquivos(TITULO_ARQUIVOS, FILTROS_ARQUIVOS))
        if (!caminho.isEmpty() && !m_pdfFiles.contains(caminho)) m_pdfFiles.append(caminho);
    atualizarListaPdfs();
}

void IRRFApp::limparPdfs() {
    m_pdfFiles.clear();
    atualizarListaPdfs();
}

void IRRFApp::atualizarListaPdfs() {
    m_lblPdfCount->setText(QString("Arquivos para Processar (%1)").arg(m_pdfFiles.size()));
    QString linhas;
    for (const QString& caminho : m_pdfFiles) linhas += "  " + QFileInfo(caminho).fileName() + "\n";
    m_txtPdfs->setPlainText(linhas);
    atualizarBtnRun();
}

void IRRFApp::atualizarBtnRun() {
    m_btnRun->setEnabled(!m_pctVar.isEmpty() && !m_pdfFiles.isEmpty());
}

void IRRFApp::setControls(bool enabled) {
    for (QPushButton* b : {m_btnPct, m_btnAdd, m_btnClear, m_btnRun}) b->setEnabled(enabled);
}

void IRRFApp::registrar(const QString& linha) {
    m_txtLog->appendPlainText(linha);
}

void IRRFApp::clearLog() {
    m_txtLog->clear();
}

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

    m_estado->processing = true;
    m_aguardandoFim = true;
    setControls(false);
    clearLog();
    m_progress->setValue(0);

    std::vector<std::string> pdfs;
    pdfs.reserve(static_cast<std::size_t>(m_pdfFiles.size()));
    for (const QString& caminho : m_pdfFiles) pdfs.push_back(caminho_nativo(caminho));
    try {
        iniciarExecucao(std::move(pdfs), caminho_nativo(pct));
    } catch (const std::exception&) {
        // No thread could be made: nothing runs, so the window must not wait for a done
        // message that will never come.
        m_estado->processing = false;
        m_aguardandoFim = false;
        setControls(true);
        mostrarErro("Erro", "Não foi possível iniciar o processamento.");
    }
}

void IRRFApp::pollQueue() {
    bool novas_linhas = false;
    while (std::optional<std::string> msg = m_estado->msg_queue.tentar_retirar()) {
        if (*msg == processamento::MSG_FIM) {
            m_aguardandoFim = false;
            setControls(true);
        } else if (msg->starts_with(processamento::PREFIXO_PROGRESSO)) {
            if (const auto fracao = fracao_de(*msg))
                m_progress->setValue(static_cast<int>(std::lround(*fracao * PASSOS_BARRA)));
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
    if (novas_linhas) {
        QScrollBar* barra = m_txtLog->verticalScrollBar();
        barra->setValue(barra->maximum());
    }
    emit filaConsultada();
}

void IRRFApp::abrirResultados() {
    // A failure here has no message: the folder simply does not open.
    const QString resultados = QString::fromStdString(velmora::pastas::RESULTADOS);
    if (!QDir::current().mkpath(resultados)) return;
    abrirPasta(QDir::current().absoluteFilePath(resultados));
}

QString IRRFApp::escolherArquivo(const QString& titulo, const QString& filtros) {
    return QFileDialog::getOpenFileName(this, titulo, QString(), filtros);
}

QStringList IRRFApp::escolherArquivos(const QString& titulo, const QString& filtros) {
    return QFileDialog::getOpenFileNames(this, titulo, QString(), filtros);
}

void IRRFApp::mostrarAviso(const QString& titulo, const QString& texto) {
    QMessageBox::warning(this, titulo, texto);
}

void IRRFApp::mostrarErro(const QString& titulo, const QString& texto) {
    QMessageBox::critical(this, titulo, texto);
}

void IRRFApp::iniciarExecucao(std::vector<std::string> pdfs, std::string pct_path) {
    processamento::iniciar_em_segundo_plano(m_estado, std::move(pdfs), std::move(pct_path));
}

void IRRFApp::abrirPasta(const QString& caminho_absoluto) {
    // The opener is run directly with the path as its only argument, never through a
    // shell, and detached so that the window does not freeze while a browser starts.
#if defined(Q_OS_WIN)
    QDesktopServices::openUrl(QUrl::fromLocalFile(caminho_absoluto));
#elif defined(Q_OS_MACOS)
    QProcess::startDetached("open", {caminho_absoluto});
#else
    QProcess::startDetached("xdg-open", {caminho_absoluto});
#endif
}
