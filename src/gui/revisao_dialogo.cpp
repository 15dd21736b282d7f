/*
 * Lets the user decide which service of the rate table each pending record belongs to, and undo
 * decisions recorded earlier. The constructor loads the workbooks, groups their records and fills
 * two tables; the lower panes follow the selected record. Choices gather in m_escolhas and undone
 * decisions in m_desfeitas, and nothing is written until aplicar hands both over. Rows can be
 * sorted, so registroDaLinha first turns a row into a record index, which m_linhas maps to a group
 * and position. m_atualizando is raised while code changes widgets, so that their signals are not
 * taken for user actions.
 */
#include "revisao_dialogo.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "aparencia.h"
#include "base/datas.h"
#include "base/numeros.h"
#include "caminhos_qt.h"
#include "correspondencia/fuzzy.h"
#include "correspondencia/fuzzy_interno.h"
#include "correspondencia/gerar_percentuais.h"
#include "planilhas/leitor_planilha.h"
#include "resultado/resumo_darf.h"

namespace revisao = velmora::revisao;
namespace correspondencias = velmora::correspondencias;
namespace datas = velmora::datas;
using velmora::celula;
using velmora::tabela;

namespace {

const char* const TITULO = "Revisar correspondências";

// Columns of the records table, in order.
enum coluna_registro { ARQUIVO, EMPRESA, SERVICO, VALOR, CANONICO, OBSERVACAO, ESCOLHA, N_COLUNAS };
// Indexed by coluna_registro, as is LARGURAS_MAXIMAS: a column added to the enum needs an entry at
// the same position in both arrays, because the loops run to N_COLUNAS.
const char* const TITULOS_REGISTROS[] = {"ARQUIVO",          "EMPRESA",    "SERVIÇO", "VALOR",
                                         "SERVIÇO CANÔNICO", "OBSERVAÇÃO", "ESCOLHA"};
const char* const TITULOS_ORIGEM[] = {"PÁGINA", "LINHA", "TEXTO", "VALOR"};
// R_SERVICO has to stay first: its cell carries the decision's index, and the undo code reads it
// as column 0.
enum coluna_registrada { R_SERVICO, R_CANONICO, R_FORNECEDOR, R_DATA, R_POR, R_REGISTROS, N_REG };
const char* const TITULOS_REGISTRADAS[] = {"SERVIÇO", "SERVIÇO CANÔNICO", "FORNECEDOR",
                                           "DATA",    "DECIDIDO POR",     "REGISTROS AQUI"};

// The share of the screen the dialog opens at, at most.
constexpr double PARTE_DA_TELA = 0.9;
constexpr int MARGEM = 16;
constexpr int ESPACO = 8;
constexpr int LARGURA_BOTAO = 120;
constexpr int LARGURA_BOTAO_LARGO = 190;
// The widest each column of the records table starts, so that the choice stays in view; the
// whole text is in every cell's tooltip, and a column can be widened by hand.
constexpr int LARGURAS_MAXIMAS[] = {140, 190, 210, 100, 200, 200, 320};
// Where a record's index is kept on its row (its first cell), and a number to sort by.
constexpr int PAPEL_REGISTRO = Qt::UserRole;
// Kept apart from PAPEL_REGISTRO because celula_ordenavel sorts by it; an index stored under this
// role would make its column sort by filling order instead of by text.
constexpr int PAPEL_ORDEM = Qt::UserRole + 1;

const std::string& texto_vazio() {
    static const std::string v;
    return v;
}

// The text of a cell as the workbook shows it; empty for a missing cell.
std::string texto_em(const tabela& t, std::size_t linha, const std::string& coluna) {
    // A missing column and a row too short to reach it both give empty text. The row itself must
    // exist, as at() throws for one out of range.
    const auto c = t.coluna(coluna);
    if (!c || *c >= t.linhas.at(linha).size()) return texto_vazio();
    const celula& v = t.linhas[linha][*c];
    return velmora::vazia(v) ? texto_vazio() : velmora::texto_de(v);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A score of the matching (0 to 100) as the user reads it: "87,5 %".
QString similaridade(double v) {
    // QString::number ignores the locale and writes a decimal point, which becomes the comma; one
    // decimal is written even for whole numbers, so 100 reads "100,0 %".
    return QString::number(v, 'f', 1).replace('.', ',') + " %";
}

// A cell that sorts by a number of its own when it has one (amounts), else by its text.
class celula_ordenavel : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // Amounts need the number: as text, "10,00" would come before "9,00". A cell without one, such
    // as an empty amount, falls back to text even against a cell that has a number, and empty text
    // comes first in ascending order.
    bool operator<(const QTableWidgetItem& outra) const override {
        const QVariant a = data(PAPEL_ORDEM), b = outra.data(PAPEL_ORDEM);
        if (a.isValid() && b.isValid()) return a.toDouble() < b.toDouble();
        return text().localeAwareCompare(outra.text()) < 0;
    }
};

QTableWidgetItem* celula_fixa(const QString& texto, Qt::Alignment alinhamento = Qt::AlignLeft) {
    auto* i = new celula_ordenavel(texto);
    i->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    i->setTextAlignment(alinhamento | Qt::AlignVCenter);
    i->setToolTip(texto);
    return i;
}

// titulos must hold at least n entries, one for each column.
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
    // NOTE: Tab leaves the table for the next part of the dialog; the arrows move inside it.
    t->setTabKeyNavigation(false);
    t->horizontalHeader()->setHighlightSections(false);
    // Measured from the font set above, so setFont has to come first; a font 17 pixels high gives
    // rows of 25.
    t->verticalHeader()->setDefaultSectionSize(QFontMetrics(t->font()).height() + 8);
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
    f->setProperty("papel", "quadro");
    return f;
}

QPushButton* botao(const QString& texto, const char* nome, int largura, QWidget* pai) {
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    b->setFont(aparencia::fonte(aparencia::FONTE));
    b->setMinimumWidth(largura);
    b->setCursor(Qt::PointingHandCursor);
    // Enter presses a button only while it has the focus; never a default one from afar.
    b->setAutoDefault(true);
    b->setDefault(false);
    return b;
}

// Case and accents aside, as matching compares texts.
QString forma(const QString& s) {
    return q(velmora::fuzzy::normalizar(s.toStdString()));
}

}  // namespace

// The order matters: descrever needs the rate table when the lists are filled, the records table
// needs the groups, and the widgets must exist before either table is filled. Nothing is caught
// here, so an exception from reading a file leaves the constructor and is the caller's to handle.
RevisaoDialog::RevisaoDialog(const std::vector<ResultadoDaExecucao>& resultados,
                             const QString& percentuais, const QString& correspondencias,
                             QWidget* parent)
    : QDialog(parent), m_correspondencias(caminho_nativo(correspondencias)) {
    m_percentuais = velmora::leitor_planilha::ler_tabela(caminho_nativo(percentuais));
    m_servicos = revisao::servicos(m_percentuais);
    for (const ResultadoDaExecucao& r : resultados) {
        // m_planilhas and m_entradas grow together, one entry each per result, so that a record's
        // planilha index serves both.
        m_planilhas.push_back(revisao::ler(caminho_nativo(r.planilha), caminho_nativo(r.entrada)));
        // A workbook chosen from disk names its input in "Informações".
        const std::string& nome = m_planilhas.back().origem.arquivo_entrada;
        // The input given by the run comes first, then the name stored in the workbook, and as a
        // last resort the path of the workbook itself. nome refers into the vector's last element
        // and is only valid until the next push_back.
        m_entradas.push_back(!r.entrada.isEmpty() ? r.entrada
                             : nome.empty()       ? r.planilha
                                                  : q(nome));
    }
    m_registradas = correspondencias::ler(m_correspondencias);
    m_grupos = revisao::agrupar(m_planilhas);
    construirInterface();
    preencherRegistros();
    preencherRegistradas();
    // Starts on the first row so that the lower panes are filled at once; with no pending records
    // there is nothing to select.
    if (m_tblRegistros->rowCount() > 0) selecionarRegistro(0);
}

int RevisaoDialog::registros() const {
    return m_tblRegistros->rowCount();
}

// Builds the line shown for a service: name, then rate, then DARF code, each of the last two left
// out when its cell is missing or gives no number. A service that the table does not have comes
// back as its bare name. The rate is stored as a fraction: 0.015 × 100 = 1.5 is what gets
// formatted.
QString RevisaoDialog::descrever(const std::string& servico) const {
    const auto l = correspondencias::linha_do_servico(m_percentuais, servico);
    if (!l) return q(servico);
    const auto& linha = m_percentuais.linhas[*l];
    // Yields null for an absent column or a short row. The pointer aims into m_percentuais, which
    // must not change while it is in use.
    const auto celula_de = [&](const std::string& col) -> const celula* {
        const auto c = m_percentuais.coluna(col);
        return c && *c < linha.size() ? &linha[*c] : nullptr;
    };
    QString r = q(servico);
    if (const celula* p = celula_de(velmora::gerar_percentuais::COL_PERCENTUAL))
        if (const auto v = velmora::numero(*p))
            r += " — " + q(velmora::numeros::formatar_br(*v * 100.0)) + " %";
    if (const celula* d = celula_de(velmora::gerar_percentuais::COL_CODIGO_DARF))
        if (const auto codigo = velmora::fuzzy::_to_int(*d))
            r += " · " + q(velmora::resumo_darf::codigo_em_texto(*codigo));
    return r;
}

// True only when the service is in the rate table and its review column holds the REVISAR mark. A
// service not found, a short row or a cell that gives no text all count as not flagged.
bool RevisaoDialog::sinalizado(const std::string& canonico) const {
    const auto l = correspondencias::linha_do_servico(m_percentuais, canonico);
    const auto c = m_percentuais.coluna(velmora::gerar_percentuais::COL_REVISAO);
    if (!l || !c || *c >= m_percentuais.linhas[*l].size()) return false;
    const auto* s = velmora::texto_em(m_percentuais.linhas[*l][*c]);
    return s && *s == velmora::fuzzy::REVISAR;
}

void RevisaoDialog::construirInterface() {
    setObjectName("revisao");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(aparencia::estilo("revisao"));
    setWindowTitle(TITULO);
    // Fifty records are reviewed at once: the dialog takes most of the screen.
    if (const QScreen* tela = QGuiApplication::primaryScreen()) {
        // With 1920 × 1080 available, the dialog opens at 1728 × 972.
        const QSize livre = tela->availableGeometry().size();
        resize(static_cast<int>(livre.width() * PARTE_DA_TELA),
               static_cast<int>(livre.height() * PARTE_DA_TELA));
    }

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(MARGEM, MARGEM, MARGEM, MARGEM);
    raiz->setSpacing(ESPACO);

    auto* topo = new QHBoxLayout;
    m_lblResumo = rotulo({}, this, true);
    m_lblResumo->setObjectName("lbl_resumo");
    m_lblResumo->setWordWrap(true);
    topo->addWidget(m_lblResumo, 1);
    m_entFiltro = new QLineEdit(this);
    m_entFiltro->setObjectName("ent_filtro");
    m_entFiltro->setFont(aparencia::fonte(aparencia::FONTE));
    m_entFiltro->setPlaceholderText("Filtrar por fornecedor, serviço ou arquivo (Ctrl+L)");
    m_entFiltro->setClearButtonEnabled(true);
    m_entFiltro->setMinimumWidth(360);
    topo->addWidget(m_entFiltro);
    m_btnProximo = botao("Próximo pendente", "btn_proximo", LARGURA_BOTAO_LARGO, this);
    m_btnProximo->setToolTip("Ir ao próximo registro sem escolha (Ctrl+N)");
    topo->addWidget(m_btnProximo);
    raiz->addLayout(topo);

    auto* divisor = new QSplitter(Qt::Vertical, this);
    divisor->setChildrenCollapsible(false);
    raiz->addWidget(divisor, 1);

    m_abas = new QTabWidget(divisor);
    m_abas->setObjectName("abas");
    m_abas->setFont(aparencia::fonte(aparencia::FONTE));
    m_tblRegistros = tabela_de("tbl_registros", TITULOS_REGISTROS, N_COLUNAS, m_abas);
    // This page must stay at index 0 and the registered decisions at 1, since the filling methods
    // set the tab titles by those indexes.
    m_abas->addTab(m_tblRegistros, "A revisar");
    auto* paginaRegistradas = new QWidget(m_abas);
    auto* gRegistradas = new QVBoxLayout(paginaRegistradas);
    gRegistradas->setContentsMargins(0, ESPACO, 0, 0);
    m_tblRegistradas = tabela_de("tbl_registradas", TITULOS_REGISTRADAS, N_REG, paginaRegistradas);
    gRegistradas->addWidget(m_tblRegistradas, 1);
    auto* linhaDesfazer = new QHBoxLayout;
    linhaDesfazer->addWidget(
        rotulo("Uma correspondência desfeita sai do arquivo de correspondências ao aplicar; os "
               "registros que ela decidiu nestas planilhas voltam à correspondência automática.",
               paginaRegistradas),
        1);
    m_btnDesfazer = botao("Desfazer", "btn_desfazer", LARGURA_BOTAO, paginaRegistradas);
    m_btnDesfazer->setToolTip("Desfazer (ou refazer) a correspondência registrada selecionada");
    linhaDesfazer->addWidget(m_btnDesfazer);
    gRegistradas->addLayout(linhaDesfazer);
    m_abas->addTab(paginaRegistradas, "Correspondências registradas");
    divisor->addWidget(m_abas);

    // Below the records: the choice for the selected record, every service of the rate
    // table, and the amounts the record was read from.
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
    m_chkTodos = new QCheckBox("Para todos os fornecedores", qEscolha);
    m_chkTodos->setObjectName("chk_todos");
    m_chkTodos->setFont(aparencia::fonte(aparencia::FONTE));
    m_chkTodos->setToolTip(
        "Sem esta marca, a escolha vale para este serviço deste fornecedor, agora e nas "
        "próximas execuções");
    gEscolha->addWidget(m_chkTodos);
    m_chkRevisado = new QCheckBox("Revisado: conferi a observação da tabela", qEscolha);
    m_chkRevisado->setObjectName("chk_revisado");
    m_chkRevisado->setFont(aparencia::fonte(aparencia::FONTE));
    m_chkRevisado->setToolTip(
        "O serviço escolhido está marcado para revisão na tabela de percentuais: sem esta "
        "marca, o registro continua com REVISAO \"S\"");
    gEscolha->addWidget(m_chkRevisado);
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
        // The visible text includes rate and code, so the bare name is kept in Qt::UserRole;
        // choosing, searching and reselecting all work from that.
        auto* item = new QListWidgetItem(descrever(s), m_lstServicos);
        item->setData(Qt::UserRole, q(s));
        item->setToolTip(item->text());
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
    m_tblOrigem->setSelectionMode(QAbstractItemView::NoSelection);
    m_tblOrigem->setFocusPolicy(Qt::NoFocus);
    gOrigem->addWidget(m_tblOrigem, 1);
    colunas->addWidget(qOrigem, 4);

    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 2);

    m_lblErro = rotulo({}, this);
    m_lblErro->setObjectName("lbl_erro");
    m_lblErro->setProperty("papel", "erro");
    m_lblErro->setWordWrap(true);
    m_lblErro->setVisible(false);
    raiz->addWidget(m_lblErro);

    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(ESPACO);
    auto* dica = rotulo(
        "Cada escolha vale para o serviço do fornecedor (ou de todos, se marcado) e fica "
        "registrada para as próximas execuções; a de um registro sem descrição vale só para ele.",
        this);
    dica->setWordWrap(true);
    botoes->addWidget(dica, 1);
    botoes->addWidget(rotulo("Decidido por:", this));
    m_entDecididoPor = new QLineEdit(this);
    m_entDecididoPor->setObjectName("ent_decidido_por");
    m_entDecididoPor->setFont(aparencia::fonte(aparencia::FONTE));
    m_entDecididoPor->setMinimumWidth(180);
    m_entDecididoPor->setToolTip("Nome gravado na coluna \"DECIDIDO POR\" das correspondências");
    botoes->addWidget(m_entDecididoPor);
    m_btnCancelar = botao("Cancelar", "btn_cancelar", LARGURA_BOTAO, this);
    m_btnCancelar->setProperty("papel", "secundario");
    m_btnAplicar = botao("Aplicar", "btn_aplicar", LARGURA_BOTAO, this);
    botoes->addWidget(m_btnCancelar);
    botoes->addWidget(m_btnAplicar);
    raiz->addLayout(botoes);

    // Tab goes from part to part in reading order.
    setTabOrder(m_entFiltro, m_btnProximo);
    // Each call places its second widget right after its first, so the pairs have to be chained in
    // this order.
    setTabOrder(m_btnProximo, m_abas);
    setTabOrder(m_abas, m_tblRegistros);
    setTabOrder(m_tblRegistros, m_lstCandidatos);
    setTabOrder(m_lstCandidatos, m_chkTodos);
    setTabOrder(m_chkTodos, m_chkRevisado);
    setTabOrder(m_chkRevisado, m_entBusca);
    setTabOrder(m_entBusca, m_lstServicos);
    setTabOrder(m_lstServicos, m_entDecididoPor);
    setTabOrder(m_entDecididoPor, m_btnCancelar);
    setTabOrder(m_btnCancelar, m_btnAplicar);

    // linha is negative when no cell is current. While m_atualizando is set, the table is still
    // being filled and m_linhas may not match its rows yet.
    connect(m_tblRegistros, &QTableWidget::currentCellChanged, this,
            [this](int linha, int, int, int) {
                if (linha < 0 || m_atualizando) return;
                mostrarGrupo();
                mostrarOrigem();
            });
    // Shared by both service lists. The entry that keeps a record as it is holds an empty name,
    // which escolher takes as removing the choice. The null test covers a list being cleared, when
    // its current item becomes null.
    const auto ao_escolher = [this](QListWidgetItem* item) {
        if (m_atualizando || !item) return;
        escolher(item->data(Qt::UserRole).toString());
    };
    connect(m_lstCandidatos, &QListWidget::currentItemChanged, this,
            [ao_escolher](QListWidgetItem* item, QListWidgetItem*) { ao_escolher(item); });
    // NOTE: the list of every service makes its first row current when Tab brings the focus
    // to it; a choice there is a click or Enter, never the focus passing through.
    connect(m_lstServicos, &QListWidget::itemClicked, this, ao_escolher);
    connect(m_lstServicos, &QListWidget::itemActivated, this, ao_escolher);
    // toggled also fires for setChecked from code, hence the guard here and in the next handler.
    connect(m_chkTodos, &QCheckBox::toggled, this, [this](bool v) {
        if (!m_atualizando) paraTodosOsFornecedores(v);
    });
    connect(m_chkRevisado, &QCheckBox::toggled, this, [this](bool v) {
        if (!m_atualizando) marcarRevisado(v);
    });
    connect(m_entBusca, &QLineEdit::textChanged, this, &RevisaoDialog::filtrarServicos);
    connect(m_entFiltro, &QLineEdit::textChanged, this, &RevisaoDialog::filtrarRegistros);
    connect(m_btnProximo, &QPushButton::clicked, this, [this] { proximoPendente(); });
    // One button both undoes and redoes: it passes the opposite of what m_desfeitas holds for the
    // selected decision. The key is found through the index kept in the cell, because sorting may
    // have moved the row.
    connect(m_btnDesfazer, &QPushButton::clicked, this, [this] {
        const int l = m_tblRegistradas->currentRow();
        if (l < 0) return;
        const int k = m_tblRegistradas->item(l, 0)->data(PAPEL_REGISTRO).toInt();
        desfazer(l, !m_desfeitas.count(m_chavesRegistradas[static_cast<std::size_t>(k)]));
    });
    connect(m_btnAplicar, &QPushButton::clicked, this, &RevisaoDialog::aplicar);
    connect(m_btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    const auto atalho = [this](const QKeySequence& teclas, auto acao) {
        auto* s = new QShortcut(teclas, this);
        connect(s, &QShortcut::activated, this, acao);
    };
    atalho(QKeySequence::Find, [this] {
        m_entBusca->setFocus();
        m_entBusca->selectAll();
    });
    atalho(QKeySequence(Qt::CTRL | Qt::Key_L), [this] {
        m_entFiltro->setFocus();
        m_entFiltro->selectAll();
    });
    atalho(QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
        if (proximoPendente()) m_tblRegistros->setFocus();
    });
}

// Writes one row per pending record, group by group. Each row's first cell keeps the record's
// index in that order, and m_linhas maps it to group and position: with groups of 2 and 3 records,
// index 3 is group 1, position 1. That link survives sorting; row numbers do not.
void RevisaoDialog::preencherRegistros() {
    std::size_t n = 0;
    for (const auto& g : m_grupos) n += g.registros.size();
    m_atualizando = true;
    // With sorting on, setItem could move the row being filled, and the next cells would land on
    // another record.
    m_tblRegistros->setSortingEnabled(false);
    m_tblRegistros->setRowCount(static_cast<int>(n));
    m_linhas.clear();
    int linha = 0;
    for (std::size_t gi = 0; gi < m_grupos.size(); ++gi) {
        for (std::size_t ri = 0; ri < m_grupos[gi].registros.size(); ++ri, ++linha) {
            const revisao::pendencia& p = m_grupos[gi].registros[ri];
            const tabela& t = m_planilhas[p.planilha].irrf;
            m_linhas.emplace_back(gi, ri);
            const auto c_valor = t.coluna(velmora::COL_VALOR);
            // NaN stands for no amount, whether the column is missing or the cell does not give a
            // number; such a row shows an empty cell and gets no sorting number.
            const double valor_ou_nan =
                c_valor ? velmora::numero(t.linhas[p.linha][*c_valor]).value_or(std::nan(""))
                        : std::nan("");
            auto* arquivo = celula_fixa(QFileInfo(m_entradas[p.planilha]).fileName());
            arquivo->setToolTip(m_entradas[p.planilha] + "\n" + q(m_planilhas[p.planilha].caminho));
            arquivo->setData(PAPEL_REGISTRO, linha);
            m_tblRegistros->setItem(linha, ARQUIVO, arquivo);
            m_tblRegistros->setItem(linha, EMPRESA,
                                    celula_fixa(q(texto_em(t, p.linha, velmora::COL_EMPRESA))));
            m_tblRegistros->setItem(linha, SERVICO,
                                    celula_fixa(q(texto_em(t, p.linha, velmora::COL_SERVICO))));
            const bool tem_valor = !std::isnan(valor_ou_nan);
            auto* v =
                celula_fixa(tem_valor ? q(velmora::numeros::formatar_br(valor_ou_nan)) : QString(),
                            Qt::AlignRight);
            if (tem_valor) v->setData(PAPEL_ORDEM, valor_ou_nan);
            m_tblRegistros->setItem(linha, VALOR, v);
            const std::string canonico = texto_em(t, p.linha, velmora::fuzzy::COL_SERVICO_CANONICO);
            m_tblRegistros->setItem(
                linha, CANONICO, celula_fixa(canonico.empty() ? QString() : descrever(canonico)));
            m_tblRegistros->setItem(
                linha, OBSERVACAO,
                celula_fixa(q(texto_em(t, p.linha, velmora::fuzzy::COL_OBSERVACAO))));
            // Only a starting text: atualizarEscolhas, called at the end, sets text, colour and
            // weight from m_escolhas.
            m_tblRegistros->setItem(linha, ESCOLHA, celula_fixa(MANTER));
        }
    }
    // Sized to the content first, then cut to the limit: a SERVIÇO column that wants 500 pixels
    // starts at 210. The last column is then stretched over whatever width remains.
    m_tblRegistros->resizeColumnsToContents();
    for (int c = 0; c < N_COLUNAS; ++c)
        if (m_tblRegistros->columnWidth(c) > LARGURAS_MAXIMAS[c])
            m_tblRegistros->setColumnWidth(c, LARGURAS_MAXIMAS[c]);
    m_tblRegistros->horizontalHeader()->setStretchLastSection(true);
    // A header click sorts by that column; a second click the other way.
    m_tblRegistros->setSortingEnabled(true);
    m_tblRegistros->horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 means no column: the header shows no sort arrow until one is clicked.
    m_tblRegistros->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_atualizando = false;
    m_lblResumo->setText(QString("%1 registro(s) a revisar em %2 planilha(s), %3 grupo(s) de "
                                 "serviço e fornecedor")
                             .arg(n)
                             .arg(m_planilhas.size())
                             .arg(m_grupos.size()));
    m_abas->setTabText(0, QString("A revisar (%1)").arg(n));
    atualizarEscolhas();
}

// Fills the second tab from the decisions on file. m_chavesRegistradas receives the keys in the
// same order as the indexes stored in the first cells, so an index read from a row, sorted or not,
// gives its key.
void RevisaoDialog::preencherRegistradas() {
    m_chavesRegistradas.clear();
    m_tblRegistradas->setSortingEnabled(false);
    m_tblRegistradas->setRowCount(static_cast<int>(m_registradas.decisoes.size()));
    int linha = 0;
    for (const auto& [k, d] : m_registradas.decisoes) {
        m_chavesRegistradas.push_back(k);
        auto* servico = celula_fixa(q(d.servico));
        servico->setData(PAPEL_REGISTRO, linha);
        m_tblRegistradas->setItem(linha, R_SERVICO, servico);
        m_tblRegistradas->setItem(linha, R_CANONICO, celula_fixa(descrever(d.canonico)));
        QString fornecedor = "Todos os fornecedores";
        // An empty fornecedor means that the decision holds for every supplier. Otherwise the
        // company name is shown with fornecedor in brackets, or fornecedor alone when no name was
        // recorded.
        if (!d.fornecedor.empty())
            fornecedor =
                d.empresa.empty() ? q(d.fornecedor) : q(d.empresa) + " (" + q(d.fornecedor) + ")";
        m_tblRegistradas->setItem(linha, R_FORNECEDOR, celula_fixa(fornecedor));
        m_tblRegistradas->setItem(linha, R_DATA,
                                  celula_fixa(d.data ? q(datas::br(*d.data)) : QString()));
        m_tblRegistradas->setItem(linha, R_POR, celula_fixa(q(d.decidido_por)));
        // Counts the records of the loaded workbooks that this decision settled, which are the
        // ones that undoing it would affect.
        const auto n = revisao::decididos_por(m_planilhas, m_registradas, k).size();
        auto* registros = celula_fixa(QString::number(n), Qt::AlignRight);
        // Without the number the column would sort as text, putting 10 before 9.
        registros->setData(PAPEL_ORDEM, static_cast<double>(n));
        m_tblRegistradas->setItem(linha, R_REGISTROS, registros);
        ++linha;
    }
    m_tblRegistradas->resizeColumnsToContents();
    for (int c = 0; c < N_REG; ++c)
        if (m_tblRegistradas->columnWidth(c) > 320) m_tblRegistradas->setColumnWidth(c, 320);
    m_tblRegistradas->horizontalHeader()->setStretchLastSection(true);
    m_tblRegistradas->setSortingEnabled(true);
    // After the loop linha equals the number of decisions; with none there is nothing to undo and
    // the button is disabled.
    m_abas->setTabText(1, QString("Correspondências registradas (%1)").arg(linha));
    m_btnDesfazer->setEnabled(linha > 0);
}

// Turns a row as it now stands into the record's index in filling order, the one that m_linhas is
// indexed by; -1 for a row out of range or without an item. Callers that index m_linhas either
// test for a negative value first or loop over existing rows.
int RevisaoDialog::registroDaLinha(int linha) const {
    if (linha < 0 || linha >= m_tblRegistros->rowCount()) return -1;
    const QTableWidgetItem* item = m_tblRegistros->item(linha, ARQUIVO);
    return item ? item->data(PAPEL_REGISTRO).toInt() : -1;
}

int RevisaoDialog::registroAtual() const {
    return registroDaLinha(m_tblRegistros->currentRow());
}

// setCurrentCell emits nothing when that cell is already current, so the panes are refreshed
// explicitly as well.
void RevisaoDialog::selecionarRegistro(int linha) {
    m_tblRegistros->setCurrentCell(linha, SERVICO);
    mostrarGrupo();
    mostrarOrigem();
}

std::vector<revisao::pendencia> RevisaoDialog::alvos(int r, bool todos) const {
    std::vector<revisao::pendencia> a;
    if (r < 0) return a;
    const auto [gi, ri] = m_linhas[static_cast<std::size_t>(r)];
    const revisao::grupo& g = m_grupos[gi];
    // NOTE: a placeholder groups unrelated services: its choice is the record's alone.
    if (g.marcador) return {g.registros[ri]};
    if (!todos) return g.registros;
    for (const auto& outro : m_grupos)
        if (!outro.marcador && outro.forma == g.forma)
            a.insert(a.end(), outro.registros.begin(), outro.registros.end());
    return a;
}

// Brings the two check boxes in line with the stored choice of the current record, without
// triggering their handlers.
void RevisaoDialog::atualizarOpcoes() {
    const int r = registroAtual();
    m_atualizando = true;
    if (r < 0) {
        m_chkTodos->setEnabled(false);
        m_chkRevisado->setEnabled(false);
        m_atualizando = false;
        return;
    }
    const auto [gi, ri] = m_linhas[static_cast<std::size_t>(r)];
    const revisao::grupo& g = m_grupos[gi];
    const auto e = m_escolhas.find(g.registros[ri]);
    m_chkTodos->setEnabled(!g.marcador);
    // With no choice yet the tick is left as it is, because escolher reads it to decide the reach
    // of the choice to come.
    if (e != m_escolhas.end()) m_chkTodos->setChecked(e->second.a == revisao::alcance::todos);
    if (g.marcador) m_chkTodos->setChecked(false);
    // The tick counts only for a service the rate table flags.
    const bool pode = e != m_escolhas.end() && sinalizado(e->second.canonico);
    m_chkRevisado->setEnabled(pode);
    // A stored revisado only shows while the service is flagged; otherwise the box is disabled and
    // empty.
    m_chkRevisado->setChecked(pode && e->second.revisado);
    m_atualizando = false;
}

// Rebuilds the candidates list for the current record and marks its choice in both lists.
// atualizarOpcoes lowers m_atualizando when it ends, so it is called after this method's own
// guarded part and not from within it.
void RevisaoDialog::mostrarGrupo() {
    const int r = registroAtual();
    m_atualizando = true;
    m_lstCandidatos->clear();
    m_lstServicos->setCurrentRow(-1);
    if (r < 0) {
        m_lblGrupo->clear();
        m_atualizando = false;
        atualizarOpcoes();
        return;
    }
    const auto [gi, ri] = m_linhas[static_cast<std::size_t>(r)];
    const revisao::grupo& g = m_grupos[gi];
    if (g.marcador)
        m_lblGrupo->setText(QString("\"%1\" de %2: registro sem descrição; a escolha vale só "
                                    "para ele e não fica registrada")
                                .arg(q(g.servico), q(g.empresa)));
    else
        m_lblGrupo->setText(QString("Serviço: \"%1\" de %2 (%3 registro(s))")
                                .arg(q(g.servico), q(g.empresa))
                                .arg(g.registros.size()));
    // Candidates are computed once per group, on first display, and kept by group index; that
    // holds because m_grupos and the rate table stay as the constructor left them while records
    // are reviewed.
    auto it = m_candidatos.find(gi);
    if (it == m_candidatos.end())
        it = m_candidatos.emplace(gi, revisao::candidatos(g.servico, m_percentuais)).first;
    const auto escolhido = m_escolhas.find(g.registros[ri]);
    auto* manter = new QListWidgetItem(MANTER, m_lstCandidatos);
    manter->setData(Qt::UserRole, QString());
    // Starts on the keep entry when there is no choice. With one, it stays null until a candidate
    // matches: a service taken from the full list may not be a candidate, and then only the full
    // list shows it selected.
    QListWidgetItem* atual = escolhido == m_escolhas.end() ? manter : nullptr;
    for (const revisao::candidato& c : it->second) {
        auto* item = new QListWidgetItem(
            descrever(c.servico) + "  (" + similaridade(c.similaridade) + ")", m_lstCandidatos);
        item->setData(Qt::UserRole, q(c.servico));
        item->setToolTip(item->text());
        if (escolhido != m_escolhas.end() && escolhido->second.canonico == c.servico) atual = item;
    }
    if (atual) m_lstCandidatos->setCurrentItem(atual);
    if (escolhido == m_escolhas.end()) m_lstServicos->scrollToTop();
    if (escolhido != m_escolhas.end())
        for (int i = 0; i < m_lstServicos->count(); ++i)
            if (m_lstServicos->item(i)->data(Qt::UserRole).toString() ==
                q(escolhido->second.canonico)) {
                m_lstServicos->setCurrentRow(i);
                m_lstServicos->scrollToItem(m_lstServicos->item(i));
            }
    m_atualizando = false;
    atualizarOpcoes();
}

// Lists the amounts behind the current record by matching company, CNPJ and service text exactly
// against the workbook's contributions. Entries marked total_impresso are left out, and a missing
// page leaves its cell blank.
void RevisaoDialog::mostrarOrigem() {
    m_tblOrigem->setRowCount(0);
    const int r = registroAtual();
    if (r < 0) return;
    const auto [gi, ri] = m_linhas[static_cast<std::size_t>(r)];
    const revisao::pendencia& p = m_grupos[gi].registros[ri];
    const revisao::planilha& pl = m_planilhas[p.planilha];
    const std::string empresa = texto_em(pl.irrf, p.linha, velmora::COL_EMPRESA);
    const std::string cnpj = texto_em(pl.irrf, p.linha, velmora::COL_CNPJ);
    const std::string servico = texto_em(pl.irrf, p.linha, velmora::COL_SERVICO);
    int n = 0;
    for (const velmora::contribuicao& c : pl.contribuicoes) {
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

void RevisaoDialog::filtrarServicos(const QString& busca) {
    // The search ignores case and accents, as matching compares texts.
    const QString f = forma(busca);
    for (int i = 0; i < m_lstServicos->count(); ++i) {
        QListWidgetItem* item = m_lstServicos->item(i);
        // Matches the bare service name, so the rate and code in the visible text are not
        // searched. An empty search shows every service again; items are hidden, not removed, so
        // the list keeps its order and data.
        item->setHidden(!f.isEmpty() && !forma(item->data(Qt::UserRole).toString()).contains(f));
    }
}

// Keeps a row when the search text occurs in its file name, company or service, each compared in
// normalised form; an empty search keeps them all.
void RevisaoDialog::filtrarRegistros(const QString& busca) {
    const QString f = forma(busca);
    for (int l = 0; l < m_tblRegistros->rowCount(); ++l) {
        bool mostra = f.isEmpty();
        for (int c : {ARQUIVO, EMPRESA, SERVICO})
            if (!mostra) mostra = forma(m_tblRegistros->item(l, c)->text()).contains(f);
        m_tblRegistros->setRowHidden(l, !mostra);
    }
    // The selection follows the filter: a hidden record is not the one being decided.
    if (m_tblRegistros->currentRow() >= 0 &&
        m_tblRegistros->isRowHidden(m_tblRegistros->currentRow()))
        for (int l = 0; l < m_tblRegistros->rowCount(); ++l)
            if (!m_tblRegistros->isRowHidden(l)) {
                selecionarRegistro(l);
                break;
            }
}

// Looks for the next visible record without a choice, starting after the current row and wrapping
// round, so the current row comes last. With 5 rows and row 3 current the order is 4, 0, 1, 2, 3;
// with no current row (-1) it starts at 0. An empty table never enters the loop, so the remainder
// by n is not taken with n = 0.
bool RevisaoDialog::proximoPendente() {
    const int n = m_tblRegistros->rowCount();
    const int atual = m_tblRegistros->currentRow();
    for (int passo = 1; passo <= n; ++passo) {
        const int l = (atual + passo + n) % n;
        if (m_tblRegistros->isRowHidden(l)) continue;
        const int r = registroDaLinha(l);
        const auto [gi, ri] = m_linhas[static_cast<std::size_t>(r)];
        if (m_escolhas.count(m_grupos[gi].registros[ri])) continue;
        selecionarRegistro(l);
        return true;
    }
    return false;
}

// Stores the chosen service, or removes the choice when the name is empty, for each record that
// alvos gives. An earlier choice on those records is replaced, including other suppliers' when the
// all-suppliers box is ticked.
void RevisaoDialog::escolher(const QString& servico) {
    const int r = registroAtual();
    if (r < 0) return;
    const bool todos = m_chkTodos->isEnabled() && m_chkTodos->isChecked();
    const auto [gi, ri] = m_linhas[static_cast<std::size_t>(r)];
    const revisao::grupo& g = m_grupos[gi];
    // A placeholder record is stored with the single-record reach, whatever the box says.
    const revisao::alcance a = g.marcador ? revisao::alcance::registro
                               : todos    ? revisao::alcance::todos
                                          : revisao::alcance::fornecedor;
    const auto anterior = m_escolhas.find(g.registros[ri]);
    // The reviewed tick refers to one service's note, so it survives only when the same service is
    // chosen again. It is read before the loop, because erasing could invalidate anterior.
    const bool revisado = anterior != m_escolhas.end() &&
                          anterior->second.canonico == servico.toStdString() &&
                          anterior->second.revisado;
    for (const revisao::pendencia& p : alvos(r, todos)) {
        if (servico.isEmpty())
            m_escolhas.erase(p);
        else
            m_escolhas[p] = {servico.toStdString(), a, revisado};
    }
    // A message from a failed aplicar no longer applies once the choices change.
    m_lblErro->setVisible(false);
    atualizarEscolhas();
    mostrarGrupo();
}

// Changes the reach of a choice already made. Without a choice only the box changes, and the next
// escolher picks that up; a placeholder record has no reach to change.
void RevisaoDialog::paraTodosOsFornecedores(bool todos) {
    m_atualizando = true;
    // Set here too, for a call that does not come from the box itself; the guard stops toggled
    // from calling back.
    m_chkTodos->setChecked(todos);
    m_atualizando = false;
    const int r = registroAtual();
    if (r < 0) return;
    const auto [gi, ri] = m_linhas[static_cast<std::size_t>(r)];
    const revisao::grupo& g = m_grupos[gi];
    const auto e = m_escolhas.find(g.registros[ri]);
    if (g.marcador || e == m_escolhas.end()) return;
    // A copy, since the loops below write and erase in the map that e points into.
    const revisao::escolha atual = e->second;
    if (todos) {
        for (const revisao::pendencia& p : alvos(r, true))
            m_escolhas[p] = {atual.canonico, revisao::alcance::todos, atual.revisado};
    } else {
        // The other suppliers' records lose what they took from this choice only.
        for (const revisao::pendencia& p : alvos(r, true)) {
            // With suppliers A, B and C all holding S for everyone, unticking on A erases the
            // choice for the three, and the next loop gives S back to A alone, with the supplier
            // reach.
            const auto o = m_escolhas.find(p);
            if (o != m_escolhas.end() && o->second.a == revisao::alcance::todos &&
                o->second.canonico == atual.canonico)
                m_escolhas.erase(o);
        }
        for (const revisao::pendencia& p : g.registros)
            m_escolhas[p] = {atual.canonico, revisao::alcance::fornecedor, atual.revisado};
    }
    atualizarEscolhas();
    atualizarOpcoes();
}

// Follows the reach stored in the choice, not the box, and touches only records that still hold
// the same service. Without a choice there is nothing to mark.
void RevisaoDialog::marcarRevisado(bool revisado) {
    const int r = registroAtual();
    if (r < 0) return;
    const auto [gi, ri] = m_linhas[static_cast<std::size_t>(r)];
    const auto e = m_escolhas.find(m_grupos[gi].registros[ri]);
    if (e == m_escolhas.end()) return;
    const revisao::escolha atual = e->second;
    for (const revisao::pendencia& p : alvos(r, atual.a == revisao::alcance::todos)) {
        const auto o = m_escolhas.find(p);
        if (o != m_escolhas.end() && o->second.canonico == atual.canonico)
            o->second.revisado = revisado;
    }
    atualizarEscolhas();
    atualizarOpcoes();
}

// Marks a recorded decision to be undone, or takes the mark back; the file is not touched until
// aplicar. The row is struck through in a different colour so that the pending change can be seen.
void RevisaoDialog::desfazer(int linha, bool desfazer) {
    if (linha < 0 || linha >= m_tblRegistradas->rowCount()) return;
    const int k = m_tblRegistradas->item(linha, 0)->data(PAPEL_REGISTRO).toInt();
    const correspondencias::chave& chave = m_chavesRegistradas[static_cast<std::size_t>(k)];
    if (desfazer)
        m_desfeitas.insert(chave);
    else
        m_desfeitas.erase(chave);
    for (int c = 0; c < N_REG; ++c) {
        QTableWidgetItem* item = m_tblRegistradas->item(linha, c);
        QFont f = item->font();
        f.setStrikeOut(desfazer);
        item->setFont(f);
        item->setForeground(desfazer ? aparencia::COR_TEXTO_APAGADO : aparencia::COR_TEXTO);
    }
    m_tblRegistradas->item(linha, R_SERVICO)
        ->setToolTip(desfazer ? "Será desfeita ao aplicar" : QString());
    m_btnDesfazer->setText(desfazer ? "Refazer" : "Desfazer");
    // Needed for the apply button, which is also enabled when only undone decisions are pending.
    atualizarEscolhas();
}

QString RevisaoDialog::decididoPor() const {
    return m_entDecididoPor->text().trimmed();
}

void RevisaoDialog::definirDecididoPor(const QString& nome) {
    m_entDecididoPor->setText(nome);
}

// Redraws the ESCOLHA column from m_escolhas and enables the apply button when there is something
// to write. It has to run after each change to m_escolhas or m_desfeitas, or the table and the
// button would show an old state.
void RevisaoDialog::atualizarEscolhas() {
    const bool sorting = m_tblRegistros->isSortingEnabled();
    // NOTE: a cell changed while sorting is on would move its row at once.
    m_tblRegistros->setSortingEnabled(false);
    for (int linha = 0; linha < m_tblRegistros->rowCount(); ++linha) {
        const int r = registroDaLinha(linha);
        const auto [gi, ri] = m_linhas[static_cast<std::size_t>(r)];
        const auto it = m_escolhas.find(m_grupos[gi].registros[ri]);
        QTableWidgetItem* item = m_tblRegistros->item(linha, ESCOLHA);
        QString texto = MANTER;
        if (it != m_escolhas.end()) {
            texto = descrever(it->second.canonico);
            if (it->second.a == revisao::alcance::todos) texto += " (todos os fornecedores)";
            if (sinalizado(it->second.canonico))
                texto += it->second.revisado ? " ✓ revisado" : " — continua a revisar";
        }
        item->setText(texto);
        item->setToolTip(texto);
        item->setForeground(it == m_escolhas.end() ? aparencia::COR_TEXTO_APAGADO
                                                   : aparencia::COR_TEXTO);
        QFont f = item->font();
        f.setBold(it != m_escolhas.end());
        item->setFont(f);
    }
    // Turning sorting back on sorts at once by the header's current column, so rows may move here,
    // and a row number taken before the call may then point to another record.
    m_tblRegistros->setSortingEnabled(sorting);
    m_btnAplicar->setEnabled(!m_escolhas.empty() || !m_desfeitas.empty());
}

// Hands the choices and undone decisions over in one request dated today. On failure the dialog
// stays open with both sets still held, so the user can try again. m_aplicado is set before
// accept(), whose signals may run handlers that look at the result.
void RevisaoDialog::aplicar() {
    if (m_escolhas.empty() && m_desfeitas.empty()) return;
    revisao::pedido p;
    p.e = m_escolhas;
    p.desfeitas.assign(m_desfeitas.begin(), m_desfeitas.end());
    p.dia = datas::hoje();
    p.decidido_por = decididoPor().toStdString();
    try {
        m_aplicacao = revisao::aplicar_e_gravar(m_planilhas, m_percentuais, p, m_correspondencias);
    } catch (const std::exception& e) {
        m_lblErro->setText(QString("Não foi possível aplicar a revisão: ") +
                           QString::fromUtf8(e.what()));
        m_lblErro->setVisible(true);
        return;
    }
    m_aplicado = true;
    accept();
}
