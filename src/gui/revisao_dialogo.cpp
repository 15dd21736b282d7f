/*
 * Shows the records of a run that are left to review and lets the user pick one canonical service
 * per service text. The constructor reads the workbooks and the rate table, groups the pending
 * records and fills the records table, with m_linhas tying each table row to its group and record.
 * Selecting a row refreshes the candidates, the full service list and the origin table. A pick in
 * either list goes through escolher into m_escolhas, from which the choice column, both lists and
 * the "Aplicar" button are redrawn. aplicar hands the choices over for writing and closes the
 * dialog on success.
 */
#include "revisao_dialogo.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

#include "aparencia.h"
#include "base/numeros.h"
#include "caminhos_qt.h"
#include "correspondencia/correspondencias.h"
#include "correspondencia/fuzzy.h"
#include "planilhas/leitor_planilha.h"

namespace revisao = velmora::revisao;
using velmora::celula;
using velmora::tabela;

namespace {

const char* const TITULO = "Revisar correspondências";

// Columns of the records table, in order.
enum coluna_registro { ARQUIVO, EMPRESA, SERVICO, VALOR, CANONICO, OBSERVACAO, ESCOLHA, N_COLUNAS };
// Indexed by coluna_registro, so a column added or moved there needs the same change here and in
// LARGURAS_MAXIMAS.
const char* const TITULOS_REGISTROS[] = {"ARQUIVO",          "EMPRESA",    "SERVIÇO", "VALOR",
                                         "SERVIÇO CANÔNICO", "OBSERVAÇÃO", "ESCOLHA"};
// Same order as the column numbers 0 to 3 that mostrarOrigem fills; the count of 4 is passed by
// hand to tabela_de.
const char* const TITULOS_ORIGEM[] = {"PÁGINA", "LINHA", "TEXTO", "VALOR"};

constexpr QSize TAMANHO_INICIAL(1180, 720);
constexpr int MARGEM = 16;
constexpr int ESPACO = 8;
constexpr int LARGURA_BOTAO = 120;
// The widest each column of the records table starts, so that the choice stays in view.
constexpr int LARGURAS_MAXIMAS[] = {160, 190, 190, 120, 170, 170, 220};
// What a window frame adds at most, kept free when the dialog is sized to a small screen.
constexpr QSize MOLDURA(16, 48);

// Returns a reference, so the string is static and outlives the call.
const std::string& texto_vazio() {
    static const std::string v;
    return v;
}

// The text of a cell as the workbook shows it; empty for a missing cell.
std::string texto_em(const tabela& t, std::size_t linha, const std::string& coluna) {
    // A column absent from the sheet and a row too short to reach it both count as a missing cell.
    // The row itself must exist: at() throws std::out_of_range otherwise.
    const auto c = t.coluna(coluna);
    if (!c || *c >= t.linhas.at(linha).size()) return texto_vazio();
    const celula& v = t.linhas[linha][*c];
    return velmora::vazia(v) ? texto_vazio() : velmora::texto_de(v);
}

// Qt reads the std::string as UTF-8, so accented service names survive the conversion.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A score of the matching (0 to 100) as the user reads it: "87,5 %".
QString similaridade(double v) {
    // One decimal is kept even for whole scores: 100 becomes "100.0" and then "100,0 %".
    return QString::number(v, 'f', 1).replace('.', ',') + " %";
}

// Leaves out Qt::ItemIsEditable, so the cell can be selected but not typed into. The tooltip
// repeats the text because a narrow column elides it. The caller passes the item to setItem, which
// gives the table ownership.
QTableWidgetItem* celula_fixa(const QString& texto, Qt::Alignment alinhamento = Qt::AlignLeft) {
    auto* i = new QTableWidgetItem(texto);
    i->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    i->setTextAlignment(alinhamento | Qt::AlignVCenter);
    i->setToolTip(texto);
    return i;
}

// Builds an empty read-only table whose rows are selected whole and one at a time. `titulos` must
// hold at least `n` entries, since its length is not known here.
QTableWidget* tabela_de(const char* nome, const char* const* titulos, int n, QWidget* pai) {
    auto* t = new QTableWidget(0, n, pai);
    t->setObjectName(nome);
    t->setFont(aparencia::fonte(aparencia::FONTE));
    for (int c = 0; c < n; ++c) t->setHorizontalHeaderItem(c, new QTableWidgetItem(titulos[c]));
    t->verticalHeader()->setVisible(false);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->setWordWrap(false);
    t->horizontalHeader()->setHighlightSections(false);
    // Row height follows the font set above plus 10 pixels, so setFont has to come first.
    t->verticalHeader()->setDefaultSectionSize(QFontMetrics(t->font()).height() + 10);
    t->setTextElideMode(Qt::ElideRight);
    return t;
}

QLabel* rotulo(const QString& texto, QWidget* pai, bool negrito = false) {
    auto* l = new QLabel(texto, pai);
    l->setFont(aparencia::fonte(aparencia::FONTE, negrito));
    return l;
}

QFrame* quadro(QWidget* pai) {
    auto* f = new QFrame(pai);
    // The property is what the style sheet can match on to tell these frames from other QFrames.
    f->setProperty("papel", "quadro");
    return f;
}

}  // namespace

// The order matters: the service list is derived from the rate table, construirInterface fills a
// list widget from m_servicos, and preencherRegistros needs both the widgets and m_grupos. An
// exception from any of the reads leaves the constructor, so no half-filled dialog is ever shown.
RevisaoDialog::RevisaoDialog(const std::vector<ResultadoDaExecucao>& resultados,
                             const QString& percentuais, const QString& correspondencias,
                             QWidget* parent)
    : QDialog(parent), m_correspondencias(caminho_nativo(correspondencias)) {
    m_percentuais = velmora::leitor_planilha::ler_tabela(caminho_nativo(percentuais));
    m_servicos = revisao::servicos(m_percentuais);
    for (const ResultadoDaExecucao& r : resultados) {
        // m_planilhas and m_entradas grow together, so one index serves both; a pending record's
        // `planilha` is used as that index in preencherRegistros.
        m_planilhas.push_back(revisao::ler(caminho_nativo(r.planilha), caminho_nativo(r.entrada)));
        m_entradas.push_back(r.entrada);
    }
    m_grupos = revisao::agrupar(m_planilhas);
    construirInterface();
    preencherRegistros();
    // With nothing to review there is no row to select, and the lower panes stay empty.
    if (m_tblRegistros->rowCount() > 0) selecionarRegistro(0);
}

int RevisaoDialog::registros() const {
    return m_tblRegistros->rowCount();
}

void RevisaoDialog::construirInterface() {
    setObjectName("revisao");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(aparencia::estilo("revisao"));
    setWindowTitle(TITULO);
    const QScreen* tela = QGuiApplication::primaryScreen();
    // Each dimension is capped separately. On a screen with 1366x728 available, less the 16x48
    // frame, the limit is 1350x680, so the dialog opens at 1180x680. Without a primary screen the
    // initial size is used as it is.
    resize(tela ? TAMANHO_INICIAL.boundedTo(tela->availableGeometry().size() - MOLDURA)
                : TAMANHO_INICIAL);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(MARGEM, MARGEM, MARGEM, MARGEM);
    raiz->setSpacing(ESPACO);

    m_lblResumo = rotulo({}, this, true);
    m_lblResumo->setObjectName("lbl_resumo");
    m_lblResumo->setWordWrap(true);
    raiz->addWidget(m_lblResumo);

    auto* divisor = new QSplitter(Qt::Vertical, this);
    divisor->setChildrenCollapsible(false);
    // The splitter alone has a stretch factor, so it takes the height that the summary, error and
    // button rows leave.
    raiz->addWidget(divisor, 1);

    m_tblRegistros = tabela_de("tbl_registros", TITULOS_REGISTROS, N_COLUNAS, divisor);
    divisor->addWidget(m_tblRegistros);

    // Below the records: the choice for the selected record's service text, every service
    // of the rate table, and the amounts the record was read from.
    auto* baixo = new QWidget(divisor);
    auto* colunas = new QHBoxLayout(baixo);
    colunas->setContentsMargins(0, 0, 0, 0);
    colunas->setSpacing(ESPACO);
    divisor->addWidget(baixo);

    auto* qEscolha = quadro(baixo);
    auto* gEscolha = new QVBoxLayout(qEscolha);
    gEscolha->setContentsMargins(ESPACO, ESPACO, ESPACO, ESPACO);
    m_lblGrupo = rotulo({}, qEscolha, true);
    m_lblGrupo->setObjectName("lbl_grupo");
    m_lblGrupo->setWordWrap(true);
    gEscolha->addWidget(m_lblGrupo);
    m_lstCandidatos = new QListWidget(qEscolha);
    m_lstCandidatos->setObjectName("lst_candidatos");
    m_lstCandidatos->setFont(aparencia::fonte(aparencia::FONTE));
    m_lstCandidatos->setWordWrap(true);
    m_lstCandidatos->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gEscolha->addWidget(m_lstCandidatos, 1);
    colunas->addWidget(qEscolha, 3);

    auto* qServicos = quadro(baixo);
    auto* gServicos = new QVBoxLayout(qServicos);
    gServicos->setContentsMargins(ESPACO, ESPACO, ESPACO, ESPACO);
    gServicos->addWidget(rotulo("Todos os serviços da tabela", qServicos, true));
    m_entBusca = new QLineEdit(qServicos);
    m_entBusca->setObjectName("ent_busca");
    m_entBusca->setFont(aparencia::fonte(aparencia::FONTE));
    m_entBusca->setPlaceholderText("Buscar serviço... (Ctrl+F)");
    m_entBusca->setClearButtonEnabled(true);
    gServicos->addWidget(m_entBusca);
    m_lstServicos = new QListWidget(qServicos);
    m_lstServicos->setObjectName("lst_servicos");
    m_lstServicos->setFont(aparencia::fonte(aparencia::FONTE));
    m_lstServicos->setWordWrap(true);
    m_lstServicos->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const std::string& s : m_servicos) {
        auto* item = new QListWidgetItem(q(s), m_lstServicos);
        // Both lists keep the plain service name in UserRole and the selection handler reads only
        // that, because a candidate's visible text also carries its score.
        item->setData(Qt::UserRole, q(s));
        item->setToolTip(q(s));
    }
    gServicos->addWidget(m_lstServicos, 1);
    colunas->addWidget(qServicos, 3);

    auto* qOrigem = quadro(baixo);
    auto* gOrigem = new QVBoxLayout(qOrigem);
    gOrigem->setContentsMargins(ESPACO, ESPACO, ESPACO, ESPACO);
    m_lblOrigem = rotulo({}, qOrigem, true);
    m_lblOrigem->setObjectName("lbl_origem");
    m_lblOrigem->setWordWrap(true);
    gOrigem->addWidget(m_lblOrigem);
    m_tblOrigem = tabela_de("tbl_origem", TITULOS_ORIGEM, 4, qOrigem);
    // This table only informs: without selection or focus it stays out of the Tab order and cannot
    // be mistaken for another place to choose.
    m_tblOrigem->setSelectionMode(QAbstractItemView::NoSelection);
    m_tblOrigem->setFocusPolicy(Qt::NoFocus);
    gOrigem->addWidget(m_tblOrigem, 1);
    colunas->addWidget(qOrigem, 4);

    // When the dialog grows, the records and the panes below share the extra height 3 to 2.
    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 2);

    m_lblErro = rotulo({}, this);
    m_lblErro->setObjectName("lbl_erro");
    m_lblErro->setProperty("papel", "erro");
    m_lblErro->setWordWrap(true);
    // Hidden until aplicar fails; escolher hides it again, since a new choice makes the old
    // message stale.
    m_lblErro->setVisible(false);
    raiz->addWidget(m_lblErro);

    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(ESPACO);
    auto* dica = rotulo(
        "Cada escolha vale para todos os registros do mesmo serviço e fica registrada para as "
        "próximas execuções.",
        this);
    dica->setWordWrap(true);
    botoes->addWidget(dica, 1);
    m_btnCancelar = new QPushButton("Cancelar", this);
    m_btnCancelar->setObjectName("btn_cancelar");
    m_btnCancelar->setProperty("papel", "secundario");
    m_btnAplicar = new QPushButton("Aplicar", this);
    m_btnAplicar->setObjectName("btn_aplicar");
    for (QPushButton* b : {m_btnCancelar, m_btnAplicar}) {
        b->setFont(aparencia::fonte(aparencia::FONTE));
        b->setFixedWidth(LARGURA_BOTAO);
        b->setCursor(Qt::PointingHandCursor);
        // QDialog makes its push buttons auto-default, and Enter in the search field would then
        // press one of them. Turning that off keeps a search from applying or cancelling the
        // review.
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    raiz->addLayout(botoes);

    // The signal also fires when only the column changes, which merely redraws the same record.
    // Row -1 means that no cell is current.
    connect(m_tblRegistros, &QTableWidget::currentCellChanged, this,
            [this](int linha, int, int, int) {
                if (linha < 0) return;
                mostrarGrupo();
                mostrarOrigem(linha);
            });
    // Shared by both lists. m_atualizando is true while mostrarGrupo rebuilds and reselects items;
    // without this check those changes would come back here as user choices and call escolher
    // again. The item is null when a list loses its current item.
    const auto ao_escolher = [this](QListWidgetItem* item) {
        if (m_atualizando || !item) return;
        escolher(item->data(Qt::UserRole).toString());
    };
    connect(m_lstCandidatos, &QListWidget::currentItemChanged, this,
            [ao_escolher](QListWidgetItem* item, QListWidgetItem*) { ao_escolher(item); });
    connect(m_lstServicos, &QListWidget::currentItemChanged, this,
            [ao_escolher](QListWidgetItem* item, QListWidgetItem*) { ao_escolher(item); });
    connect(m_entBusca, &QLineEdit::textChanged, this, &RevisaoDialog::filtrarServicos);
    connect(m_btnAplicar, &QPushButton::clicked, this, &RevisaoDialog::aplicar);
    connect(m_btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Selecting the old search text lets the next keystroke replace it.
    auto* buscar = new QShortcut(QKeySequence::Find, this);
    connect(buscar, &QShortcut::activated, this, [this] {
        m_entBusca->setFocus();
        m_entBusca->selectAll();
    });
}

// Fills one row per pending record, group after group, so records with the same service text sit
// together. m_linhas gets its entries in the same order: groups of 2 and 1 records give row 0 →
// (0,0), row 1 → (0,1) and row 2 → (1,0). The rows must not be sorted or moved afterwards, or that
// mapping would point to other records.
void RevisaoDialog::preencherRegistros() {
    std::size_t n = 0;
    for (const auto& g : m_grupos) n += g.registros.size();
    m_tblRegistros->setRowCount(static_cast<int>(n));
    m_linhas.clear();
    int linha = 0;
    for (std::size_t gi = 0; gi < m_grupos.size(); ++gi) {
        for (std::size_t ri = 0; ri < m_grupos[gi].registros.size(); ++ri, ++linha) {
            const revisao::pendencia& p = m_grupos[gi].registros[ri];
            const tabela& t = m_planilhas[p.planilha].irrf;
            m_linhas.emplace_back(gi, ri);
            // Stays empty when the sheet has no amount column or the cell does not give a number;
            // the table then shows a blank instead of a zero.
            const auto valor =
                t.coluna(velmora::COL_VALOR)
                    ? velmora::numero(t.linhas[p.linha][*t.coluna(velmora::COL_VALOR)])
                    : std::nullopt;
            auto* arquivo = celula_fixa(QFileInfo(m_entradas[p.planilha]).fileName());
            // Replaces the tooltip set by celula_fixa with the whole path, which tells apart
            // inputs of the same name in different folders.
            arquivo->setToolTip(m_entradas[p.planilha]);
            m_tblRegistros->setItem(linha, ARQUIVO, arquivo);
            m_tblRegistros->setItem(linha, EMPRESA,
                                    celula_fixa(q(texto_em(t, p.linha, velmora::COL_EMPRESA))));
            m_tblRegistros->setItem(linha, SERVICO,
                                    celula_fixa(q(texto_em(t, p.linha, velmora::COL_SERVICO))));
            m_tblRegistros->setItem(
                linha, VALOR,
                celula_fixa(valor ? q(velmora::numeros::formatar_br(*valor)) : QString(),
                            Qt::AlignRight));
            m_tblRegistros->setItem(
                linha, CANONICO,
                celula_fixa(q(texto_em(t, p.linha, velmora::fuzzy::COL_SERVICO_CANONICO))));
            m_tblRegistros->setItem(
                linha, OBSERVACAO,
                celula_fixa(q(texto_em(t, p.linha, velmora::fuzzy::COL_OBSERVACAO))));
            // The item has to exist before atualizarEscolhas runs at the end of this method,
            // because that one changes it in place without checking for null.
            m_tblRegistros->setItem(linha, ESCOLHA, celula_fixa(MANTER));
        }
    }
    m_tblRegistros->resizeColumnsToContents();
    // Long texts must not push the other columns out of sight; the whole text is in the
    // cell's tooltip, and every column can be widened by hand.
    for (int c = 0; c < N_COLUNAS; ++c)
        if (m_tblRegistros->columnWidth(c) > LARGURAS_MAXIMAS[c])
            m_tblRegistros->setColumnWidth(c, LARGURAS_MAXIMAS[c]);
    // ESCOLHA is the last column, so it receives the width that capping the others frees.
    m_tblRegistros->horizontalHeader()->setStretchLastSection(true);
    m_lblResumo->setText(QString("%1 registro(s) a revisar em %2 planilha(s), %3 serviço(s) "
                                 "distinto(s)")
                             .arg(n)
                             .arg(m_planilhas.size())
                             .arg(m_grupos.size()));
    atualizarEscolhas();
}

// Returns -1 for no selection or a row outside the table, which the callers treat as nothing to
// show or choose.
int RevisaoDialog::grupoDaLinha(int linha) const {
    if (linha < 0 || static_cast<std::size_t>(linha) >= m_linhas.size()) return -1;
    return static_cast<int>(m_linhas[static_cast<std::size_t>(linha)].first);
}

// setCurrentCell signals only when the current cell changes. The two direct calls refresh the
// panes even when this cell was already current.
void RevisaoDialog::selecionarRegistro(int linha) {
    m_tblRegistros->setCurrentCell(linha, SERVICO);
    mostrarGrupo();
    mostrarOrigem(linha);
}

// Rebuilds the candidate list and moves the selection in both lists to match m_escolhas. The flag
// goes up before the first change and must come down on every way out, or later clicks would be
// ignored.
void RevisaoDialog::mostrarGrupo() {
    const int gi = grupoDaLinha(m_tblRegistros->currentRow());
    m_atualizando = true;
    m_lstCandidatos->clear();
    m_lstServicos->setCurrentRow(-1);
    if (gi < 0) {
        m_lblGrupo->clear();
        m_atualizando = false;
        return;
    }
    const revisao::grupo& g = m_grupos[static_cast<std::size_t>(gi)];
    m_lblGrupo->setText(
        QString("Serviço: \"%1\" (%2 registro(s))").arg(q(g.servico)).arg(g.registros.size()));
    // Candidates are worked out the first time a group is shown and then kept by group index. That
    // holds because neither m_grupos nor m_percentuais changes after construction.
    auto it = m_candidatos.find(static_cast<std::size_t>(gi));
    if (it == m_candidatos.end())
        it = m_candidatos.emplace(gi, revisao::candidatos(g.servico, m_percentuais)).first;
    const auto escolhido = m_escolhas.find(g.forma);
    auto* manter = new QListWidgetItem(MANTER, m_lstCandidatos);
    // The empty name is how escolher recognizes the wish to drop a choice.
    manter->setData(Qt::UserRole, QString());
    // "Manter" starts as the current item only when nothing was chosen. If the choice came from
    // the full list and is not among the candidates, this stays null and no candidate is
    // highlighted; the service list below then shows the choice alone.
    QListWidgetItem* atual = escolhido == m_escolhas.end() ? manter : nullptr;
    for (const revisao::candidato& c : it->second) {
        auto* item = new QListWidgetItem(q(c.servico) + "  —  " + similaridade(c.similaridade),
                                         m_lstCandidatos);
        item->setData(Qt::UserRole, q(c.servico));
        item->setToolTip(q(c.servico));
        if (escolhido != m_escolhas.end() && escolhido->second == c.servico) atual = item;
    }
    if (atual) m_lstCandidatos->setCurrentItem(atual);
    if (escolhido == m_escolhas.end()) m_lstServicos->scrollToTop();
    if (escolhido != m_escolhas.end())
        for (int i = 0; i < m_lstServicos->count(); ++i)
            if (m_lstServicos->item(i)->data(Qt::UserRole).toString() == q(escolhido->second)) {
                m_lstServicos->setCurrentRow(i);
                m_lstServicos->scrollToItem(m_lstServicos->item(i));
            }
    m_atualizando = false;
}

// Lists the amounts behind a record by comparing company, CNPJ and service with the texts of its
// row in the workbook. The comparison is exact, so an amount whose text differs in a single letter
// or accent is not listed.
void RevisaoDialog::mostrarOrigem(int linha) {
    m_tblOrigem->setRowCount(0);
    if (linha < 0 || static_cast<std::size_t>(linha) >= m_linhas.size()) return;
    const auto [gi, ri] = m_linhas[static_cast<std::size_t>(linha)];
    const revisao::pendencia& p = m_grupos[gi].registros[ri];
    const revisao::planilha& pl = m_planilhas[p.planilha];
    const std::string empresa = texto_em(pl.irrf, p.linha, velmora::COL_EMPRESA);
    const std::string cnpj = texto_em(pl.irrf, p.linha, velmora::COL_CNPJ);
    const std::string servico = texto_em(pl.irrf, p.linha, velmora::COL_SERVICO);
    int n = 0;
    for (const velmora::contribuicao& c : pl.contribuicoes) {
        // Printed totals are kept among the contributions too, but they are no part of a record's
        // sum.
        if (c.total_impresso || c.empresa != empresa || c.cnpj != cnpj || c.servico != servico)
            continue;
        m_tblOrigem->insertRow(n);
        m_tblOrigem->setItem(
            n, 0, celula_fixa(c.pagina ? QString::number(*c.pagina) : QString(), Qt::AlignRight));
        m_tblOrigem->setItem(n, 1, celula_fixa(QString::number(c.linha), Qt::AlignRight));
        m_tblOrigem->setItem(n, 2, celula_fixa(q(c.texto.str())));
        m_tblOrigem->setItem(
            n, 3, celula_fixa(q(velmora::numeros::formatar_br(c.valor)), Qt::AlignRight));
        ++n;
    }
    // The line's text takes what the page, line and amount leave.
    QHeaderView* cabecalho = m_tblOrigem->horizontalHeader();
    for (int c : {0, 1, 3}) cabecalho->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    cabecalho->setSectionResizeMode(2, QHeaderView::Stretch);
    m_lblOrigem->setText(n > 0 ? QString("Origem do registro: %1 valor(es) lido(s)").arg(n)
                               : QString("Origem do registro: não registrada nesta planilha"));
}

// Items are hidden rather than removed, so the list keeps its row numbers and its selection. Both
// sides are normalized, and a search that normalizes to nothing shows every service.
void RevisaoDialog::filtrarServicos(const QString& busca) {
    // The search ignores case and accents, as matching compares texts.
    const QString forma = q(velmora::fuzzy::normalizar(busca.toStdString()));
    for (int i = 0; i < m_lstServicos->count(); ++i) {
        QListWidgetItem* item = m_lstServicos->item(i);
        const bool mostra =
            forma.isEmpty() ||
            q(velmora::fuzzy::normalizar(item->text().toStdString())).contains(forma);
        item->setHidden(!mostra);
    }
}

// Acts on the current row's group and stores the choice under its `forma`, so each row with that
// form takes it. An empty name erases the entry instead of storing an empty service, which keeps
// m_escolhas.empty() meaning that there is nothing to apply.
void RevisaoDialog::escolher(const QString& servico) {
    const int gi = grupoDaLinha(m_tblRegistros->currentRow());
    if (gi < 0) return;
    const std::string& forma = m_grupos[static_cast<std::size_t>(gi)].forma;
    if (servico.isEmpty())
        m_escolhas.erase(forma);
    else
        m_escolhas[forma] = servico.toStdString();
    m_lblErro->setVisible(false);
    atualizarEscolhas();
    // Brings the other list into line, so a service picked in the full list is also marked among
    // the candidates if it is there.
    mostrarGrupo();
}

// Redraws the choice cell of every row, not just the current one, since a single choice can cover
// many records. Chosen services are bold in the normal colour and untouched records are faded.
void RevisaoDialog::atualizarEscolhas() {
    for (int linha = 0; linha < m_tblRegistros->rowCount(); ++linha) {
        const auto& forma = m_grupos[m_linhas[static_cast<std::size_t>(linha)].first].forma;
        const auto it = m_escolhas.find(forma);
        QTableWidgetItem* item = m_tblRegistros->item(linha, ESCOLHA);
        item->setText(it == m_escolhas.end() ? MANTER : q(it->second));
        item->setToolTip(item->text());
        item->setForeground(it == m_escolhas.end() ? aparencia::COR_TEXTO_APAGADO
                                                   : aparencia::COR_TEXTO);
        QFont f = item->font();
        f.setBold(it != m_escolhas.end());
        item->setFont(f);
    }
    m_btnAplicar->setEnabled(!m_escolhas.empty());
}

// Does nothing without choices, even when called directly instead of through the disabled button.
// m_aplicado and accept() come after the try block, so a failure leaves the dialog open with the
// choices still in place for another attempt.
void RevisaoDialog::aplicar() {
    if (m_escolhas.empty()) return;
    try {
        m_aplicacao =
            revisao::aplicar_e_gravar(m_planilhas, m_percentuais, m_escolhas,
                                      velmora::correspondencias::hoje(), m_correspondencias);
    } catch (const std::exception& e) {
        m_lblErro->setText(QString("Não foi possível aplicar a revisão: ") +
                           QString::fromUtf8(e.what()));
        m_lblErro->setVisible(true);
        return;
    }
    m_aplicado = true;
    accept();
}
