/*
 * Builds a form for the paying body, the result workbooks and an optional certificate, and on
 * "Gerar" turns what it holds into R-4020 events. The constructor builds the widgets first and
 * fills them from the saved body afterwards, since construirInterface creates the fields it writes
 * to. gerar does the work in a fixed order: check the body, prepare the declaration, load the
 * certificate, write the events, save the body. An error leaves the dialog open with a message;
 * success sets m_gerado and accepts, and the log lines stay in m_linhas for the caller to read.
 */
#include "reinf_dialogo.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "aparencia.h"
#include "base/erro.h"
#include "caminhos_qt.h"
#include "extracao/cnpj.h"
#include "reinf/assinatura.h"
#include "reinf/contribuinte.h"
#include "reinf/declaracao.h"
#include "reinf/senha.h"

namespace contribuinte = velmora::contribuinte;
namespace declaracao = velmora::declaracao;

namespace {

const char* const TITULO = "Gerar EFD-Reinf (R-4020)";
const char* const FILTROS_PLANILHAS = "Planilhas de resultado (*_irrf*.xlsx *.xlsx);;Todos (*.*)";
const char* const FILTROS_CERTIFICADO = "Certificado A1 (*.pfx *.p12);;Todos (*.*)";
constexpr int MARGEM = 16;
constexpr int ESPACO = 8;
constexpr int LARGURA_BOTAO = 120;
constexpr int LARGURA_MINIMA = 640;
constexpr int ALTURA_LISTA = 110;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* rotulo(const QString& texto, QWidget* pai, bool negrito = false) {
    auto* l = new QLabel(texto, pai);
    l->setFont(aparencia::fonte(aparencia::FONTE, negrito));
    l->setWordWrap(true);
    return l;
}

// A form's label: one line, as wide as the longest, so that the two forms line up.
QLabel* rotulo_de_campo(const QString& texto, QWidget* campo_, QWidget* pai) {
    auto* l = new QLabel(texto, pai);
    l->setFont(aparencia::fonte(aparencia::FONTE));
    // Measured in the label's own font, which is why setFont comes first. ITEM_ESTABELECIMENTO is
    // taken as the longest text; a longer label added to either form would push its fields out of
    // line with the other form's.
    l->setMinimumWidth(QFontMetrics(l->font()).horizontalAdvance(
        QString::fromStdString(velmora::contribuinte::ITEM_ESTABELECIMENTO)));
    l->setBuddy(campo_);
    return l;
}

QLineEdit* campo(const char* nome, const QString& exemplo, QWidget* pai) {
    auto* c = new QLineEdit(pai);
    c->setObjectName(nome);
    c->setFont(aparencia::fonte(aparencia::FONTE));
    c->setPlaceholderText(exemplo);
    return c;
}

QPushButton* botao(const QString& texto, const char* nome, QWidget* pai, bool secundario) {
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(nome);
    b->setFont(aparencia::fonte(aparencia::FONTE));
    b->setFixedWidth(LARGURA_BOTAO);
    b->setCursor(Qt::PointingHandCursor);
    // Buttons in a QDialog are auto-default unless told otherwise, and a focused one would then
    // take over as the default; with this off, the default stays with the button that has
    // setDefault.
    b->setAutoDefault(false);
    if (secundario) b->setProperty("papel", "secundario");
    return b;
}

// A framed group with its heading.
QVBoxLayout* grupo(const QString& titulo, QVBoxLayout* raiz, QWidget* pai) {
    // The frame goes into raiz, and the returned layout belongs to the frame, so the caller only
    // adds content to it. Qt reparents widgets added there from the dialog to the frame.
    auto* q = new QFrame(pai);
    q->setProperty("papel", "quadro");
    auto* g = new QVBoxLayout(q);
    g->setContentsMargins(ESPACO + 4, ESPACO, ESPACO + 4, ESPACO + 4);
    g->setSpacing(ESPACO);
    g->addWidget(rotulo(titulo, q, true));
    raiz->addWidget(q);
    return g;
}

// Adds a workbook checked, unless its path is already listed; a listed one keeps its tick as the
// user left it. The exact path text is compared, so res.xlsx from two folders gives two entries
// with the same name, told apart by the tooltip.
void acrescentar(QListWidget* lista, const QString& caminho) {
    for (int i = 0; i < lista->count(); ++i)
        if (lista->item(i)->data(Qt::UserRole).toString() == caminho) return;
    // Constructing the item with the list as parent also appends it and gives the list ownership.
    // The path goes in Qt::UserRole, because the visible text is the bare file name.
    auto* item = new QListWidgetItem(QFileInfo(caminho).fileName(), lista);
    item->setData(Qt::UserRole, caminho);
    item->setToolTip(caminho);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
}

}  // namespace

ReinfDialog::ReinfDialog(const QStringList& planilhas, const QString& percentuais,
                         const QString& certificado, const QString& pasta_resultados,
                         QWidget* parent)
    : QDialog(parent), m_percentuais(percentuais), m_pastaResultados(pasta_resultados) {
    construirInterface(planilhas, certificado);
    // The body's data is asked once: what the workbook holds comes back filled in.
    try {
        const contribuinte::orgao o = contribuinte::ler();
        m_entNome->setText(q(o.nome));
        m_entCnpj->setText(q(velmora::cnpj::formatado(o.cnpj)));
        m_entNatureza->setText(q(contribuinte::natureza_formatada(o.natureza_juridica)));
        m_entEstabelecimento->setText(q(velmora::cnpj::formatado(o.estabelecimento)));
        // On a combo box that is not editable this selects the entry with the same text; if none
        // matches, the current entry stays.
        m_cmbAmbiente->setCurrentText(q(contribuinte::nome_do_ambiente(o.amb)));
    } catch (const std::exception&) {
        // None yet, or one that no longer reads: the fields stay to be filled.
    }
}

// Covers closing and cancelling, which do not pass through gerar. The field still exists at this
// point: Qt deletes child widgets in the base class destructor, after this body has run.
ReinfDialog::~ReinfDialog() {
    esquecerSenha();
}

void ReinfDialog::construirInterface(const QStringList& planilhas, const QString& certificado) {
    setObjectName("reinf");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(aparencia::estilo("reinf"));
    setWindowTitle(TITULO);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(MARGEM, MARGEM, MARGEM, MARGEM);
    raiz->setSpacing(ESPACO);

    auto* gOrgao = grupo("Órgão pagador", raiz, this);
    auto* form = new QFormLayout;
    form->setSpacing(ESPACO);
    m_entNome = campo("ent_nome", "para os comprovantes dos fornecedores (opcional)", this);
    m_entCnpj = campo("ent_cnpj", "00.000.000/0000-00", this);
    m_entNatureza = campo("ent_natureza", "103-1", this);
    m_entEstabelecimento = campo("ent_estabelecimento", "00.000.000/0000-00", this);
    m_cmbAmbiente = new QComboBox(this);
    m_cmbAmbiente->setObjectName("cmb_ambiente");
    m_cmbAmbiente->setFont(aparencia::fonte(aparencia::FONTE));
    // The first entry is current until something selects another, so without a saved body the
    // dialog starts in the test environment.
    m_cmbAmbiente->addItems({q(contribuinte::PRODUCAO_RESTRITA), q(contribuinte::PRODUCAO)});
    const auto linha = [&](const std::string& item, QWidget* w) {
        form->addRow(rotulo_de_campo(q(item), w, this), w);
    };
    linha(contribuinte::ITEM_NOME, m_entNome);
    linha(contribuinte::ITEM_CNPJ, m_entCnpj);
    linha(contribuinte::ITEM_NATUREZA_JURIDICA, m_entNatureza);
    linha(contribuinte::ITEM_ESTABELECIMENTO, m_entEstabelecimento);
    linha(contribuinte::ITEM_AMBIENTE, m_cmbAmbiente);
    gOrgao->addLayout(form);
    auto* notaOrgao = rotulo(
        "Guardados em " + q(contribuinte::ARQUIVO) +
            " para as próximas vezes. \"Produção restrita\" é o ambiente de testes da Receita.",
        this);
    notaOrgao->setForegroundRole(QPalette::PlaceholderText);
    gOrgao->addWidget(notaOrgao);

    auto* gPlanilhas = grupo("Planilhas de resultado a declarar", raiz, this);
    m_lstPlanilhas = new QListWidget(this);
    m_lstPlanilhas->setObjectName("lst_planilhas");
    m_lstPlanilhas->setFont(aparencia::fonte(aparencia::FONTE));
    m_lstPlanilhas->setFixedHeight(ALTURA_LISTA);
    // NOTE: the width is set here, not on the dialog: a minimum size of the dialog's own would
    // stop its layout from setting the height the fields need.
    m_lstPlanilhas->setMinimumWidth(LARGURA_MINIMA);
    for (const QString& p : planilhas) acrescentar(m_lstPlanilhas, p);
    gPlanilhas->addWidget(m_lstPlanilhas);
    auto* btnAdicionar = botao("Adicionar…", "btn_adicionar_planilhas", this, true);
    auto* linhaAdicionar = new QHBoxLayout;
    linhaAdicionar->addWidget(
        rotulo("Um evento por mês e fornecedor reúne todas as planilhas marcadas: marque todas "
               "as do período.",
               this),
        1);
    linhaAdicionar->addWidget(btnAdicionar);
    gPlanilhas->addLayout(linhaAdicionar);

    auto* gAssinatura = grupo("Assinatura", raiz, this);
    auto* formAss = new QFormLayout;
    formAss->setSpacing(ESPACO);
    m_entCertificado = campo("ent_certificado", "arquivo .pfx ou .p12 (opcional)", this);
    m_entCertificado->setText(certificado);
    auto* btnCertificado = botao("Escolher…", "btn_certificado", this, true);
    auto* linhaCert = new QHBoxLayout;
    linhaCert->addWidget(m_entCertificado, 1);
    linhaCert->addWidget(btnCertificado);
    formAss->addRow(rotulo_de_campo("Certificado A1", m_entCertificado, this), linhaCert);
    m_entSenha = campo("ent_senha", "senha do certificado", this);
    m_entSenha->setEchoMode(QLineEdit::Password);
    // NOTE: nothing typed here may leave through the clipboard or a drag.
    m_entSenha->setContextMenuPolicy(Qt::NoContextMenu);
    m_entSenha->setDragEnabled(false);
    formAss->addRow(rotulo_de_campo("Senha", m_entSenha, this), m_entSenha);
    gAssinatura->addLayout(formAss);
    auto* notaAss = rotulo(
        "Sem certificado, os eventos são gravados sem assinatura, para o programa de "
        "transmissão assinar. A senha não é guardada.",
        this);
    notaAss->setForegroundRole(QPalette::PlaceholderText);
    gAssinatura->addWidget(notaAss);

    m_lblErro = rotulo({}, this);
    m_lblErro->setObjectName("lbl_erro");
    m_lblErro->setProperty("papel", "erro");
    // Hidden, it takes no room in the layout until mostrarErro shows it.
    m_lblErro->setVisible(false);
    raiz->addWidget(m_lblErro);

    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    auto* btnCancelar = botao("Cancelar", "btn_cancelar", this, true);
    m_btnGerar = botao("Gerar", "btn_gerar", this, false);
    m_btnGerar->setDefault(true);
    botoes->addWidget(btnCancelar);
    botoes->addWidget(m_btnGerar);
    raiz->addLayout(botoes);

    connect(btnAdicionar, &QPushButton::clicked, this, &ReinfDialog::adicionarPlanilhas);
    connect(btnCertificado, &QPushButton::clicked, this, &ReinfDialog::escolherCertificado);
    connect(m_btnGerar, &QPushButton::clicked, this, &ReinfDialog::gerar);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_entSenha, &QLineEdit::returnPressed, this, &ReinfDialog::gerar);
    // NOTE: the layout's minimum height, with wrapped notes in it, is less than its fields
    // need; the dialog opens at the height it asks for.
    resize(sizeHint());
}

// Returns the full paths from Qt::UserRole, in list order; unchecked entries stay listed and are
// just left out. An empty result is allowed here and refused by gerar.
QStringList ReinfDialog::planilhasMarcadas() const {
    QStringList r;
    for (int i = 0; i < m_lstPlanilhas->count(); ++i)
        if (m_lstPlanilhas->item(i)->checkState() == Qt::Checked)
            r.append(m_lstPlanilhas->item(i)->data(Qt::UserRole).toString());
    return r;
}

// Trimmed, so that a field holding only spaces counts as no certificate and gerar takes the
// unsigned path.
QString ReinfDialog::certificado() const {
    return m_entCertificado->text().trimmed();
}

void ReinfDialog::mostrarErro(const QString& texto) {
    m_lblErro->setText(texto);
    m_lblErro->setVisible(true);
}

// Runs after the password is used, on each error and from the destructor; on a field that is
// already empty it has nothing to wipe.
void ReinfDialog::esquecerSenha() {
    if (!m_entSenha) return;
    // NOTE: the text the field hands out shares its buffer with the field, so the password is
    // overwritten where the field holds it, then the field is emptied (which drops its undo
    // history too). Copies Qt made while it was typed are beyond reach.
    const QString texto = m_entSenha->text();
    // constData() is used because data() would detach the shared string, and the wipe would hit a
    // new copy. The size is in bytes: 8 characters take 8 × 2 = 16. An empty string is skipped, as
    // it may point to storage that is not its own.
    if (!texto.isEmpty())
        velmora::senha::apagar(const_cast<QChar*>(texto.constData()),
                               static_cast<std::size_t>(texto.size()) * sizeof(QChar));
    m_entSenha->setText(QString());
}

// Runs the whole generation in one blocking call. Each way out must restore the override cursor
// once, as Qt keeps those cursors in a stack, and must empty the password field. Both error
// branches return before accept, which keeps the dialog open for another try.
void ReinfDialog::gerar() {
    m_lblErro->setVisible(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_linhas.clear();
    try {
        const contribuinte::orgao o = contribuinte::de_textos(
            m_entCnpj->text().toStdString(), m_entNatureza->text().toStdString(),
            m_entEstabelecimento->text().toStdString(), m_cmbAmbiente->currentText().toStdString(),
            {}, m_entNome->text().toStdString());
        const QStringList marcadas = planilhasMarcadas();
        if (marcadas.isEmpty()) throw velmora::erro("Marque ao menos uma planilha de resultado.");
        declaracao::pedido p;
        for (const QString& m : marcadas) p.planilhas.push_back(caminho_nativo(m));
        p.percentuais = caminho_nativo(m_percentuais);
        p.pasta_resultados = caminho_nativo(m_pastaResultados);
        p.orgao = o;
        const auto log = [this](const std::string& l) { m_linhas.push_back(l); };
        const declaracao::preparo preparo = declaracao::preparar(p, log);
        // Stays empty when no certificate path is given; gravar then gets a null pointer and, as
        // the note in the dialog says, the events go unsigned.
        std::optional<velmora::assinatura::certificado> cert;
        if (!certificado().isEmpty()) {
            // The password passes through one UTF-8 buffer, which is wiped as soon as senha has
            // been built from it; the field is wiped next, before the certificate is loaded. The
            // wipe must stay after the construction, which reads the buffer.
            QByteArray utf8 = m_entSenha->text().toUtf8();
            const velmora::senha::segredo senha(
                std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            velmora::senha::apagar(utf8.data(), static_cast<std::size_t>(utf8.size()));
            esquecerSenha();
            // Loaded before gravar is called, so a certificate or password that is refused stops
            // the run before the events are written.
            cert = velmora::assinatura::carregar(caminho_nativo(certificado()), senha);
        }
        declaracao::gravar(preparo, cert ? &*cert : nullptr, log);
        // Kept for the next time once it served, where the command reads it too. The events
        // are written by now: a failure here is told, not taken for theirs.
        try {
            // An unreadable or absent saved body leaves mesmo false and is then written; an
            // identical one is not rewritten.
            bool mesmo = false;
            try {
                mesmo = contribuinte::ler() == o;
            } catch (const std::exception&) {
            }
            if (!mesmo) contribuinte::gravar(o);
        } catch (const std::exception& e) {
            // Goes into the log while the run still ends in accept, so the caller finds the
            // warning among linhas().
            m_linhas.push_back("       AVISO: os dados do órgão não foram guardados: " +
                               std::string(e.what()));
        }
    } catch (const velmora::erro& e) {
        // An error of the program's own, such as no workbook checked, is shown with its message as
        // it stands; other exceptions get the "Erro interno" prefix in the next branch.
        esquecerSenha();
        QApplication::restoreOverrideCursor();
        m_linhas.clear();
        mostrarErro(QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception& e) {
        esquecerSenha();
        QApplication::restoreOverrideCursor();
        m_linhas.clear();
        mostrarErro(QString("Erro interno: ") + QString::fromUtf8(e.what()));
        return;
    }
    esquecerSenha();
    QApplication::restoreOverrideCursor();
    // Set before accept(), which emits signals whose handlers may ask gerado().
    m_gerado = true;
    accept();
}

// A cancelled file dialog returns an empty list, and nothing is added.
void ReinfDialog::adicionarPlanilhas() {
    for (const QString& c : escolherArquivos("Planilhas de resultado", FILTROS_PLANILHAS))
        if (!c.isEmpty()) acrescentar(m_lstPlanilhas, c);
}

// Cancelling gives an empty string, and the path already in the field is kept.
void ReinfDialog::escolherCertificado() {
    const QString c = escolherArquivo("Certificado A1 do órgão", FILTROS_CERTIFICADO);
    if (!c.isEmpty()) m_entCertificado->setText(c);
}

QStringList ReinfDialog::escolherArquivos(const QString& titulo, const QString& filtros) {
    return QFileDialog::getOpenFileNames(this, titulo, QString(), filtros);
}

QString ReinfDialog::escolherArquivo(const QString& titulo, const QString& filtros) {
    return QFileDialog::getOpenFileName(this, titulo, QString(), filtros);
}
