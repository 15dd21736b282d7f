#pragma once

// The review of result workbooks: every record left to review, the canonical services to
// choose from for each service text (with their rate and DARF code), the amounts it was read
// from, what a choice covers (the supplier, every supplier, or the record alone for a
// placeholder), the decisions remembered from earlier reviews (which can be undone), and
// "Aplicar", which writes the workbooks again and remembers the choices for later runs.
// Every part is reached by the keyboard: Tab between the parts, the arrows inside them.

#include <QDialog>
#include <QString>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "correspondencia/correspondencias.h"
#include "execucao/revisao.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QTableWidget;

/// A result workbook and the input it was made from (empty when unknown).
struct ResultadoDaExecucao {
    QString entrada;   ///< the input's path
    QString planilha;  ///< the result workbook's path
};

class RevisaoDialog : public QDialog {
    Q_OBJECT

public:
    /// Text of the choice that leaves a record as it is.
    static inline const QString MANTER = QStringLiteral("Manter como está");

    /// Reads the workbooks, the rate table `percentuais` and the decisions remembered in
    /// `correspondencias`; throws velmora::erro, naming the file, when one cannot be read.
    /// Decisions are saved to `correspondencias`.
    RevisaoDialog(const std::vector<ResultadoDaExecucao>& resultados, const QString& percentuais,
                  const QString& correspondencias, QWidget* parent = nullptr);

    /// Records listed, one table row each.
    int registros() const;
    /// Selects the record shown on table row `linha` (in the table's current order) and
    /// shows its choices and origin.
    void selecionarRegistro(int linha);
    /// The canonical service chosen for what the selected record's choice covers; "" keeps
    /// it as it is.
    void escolher(const QString& servico);
    /// Whether the choices made from now on (and the selected record's) hold for every
    /// supplier rather than the record's own.
    void paraTodosOsFornecedores(bool todos);
    /// Marks the selected record's choice as checked against the rate table's flag.
    void marcarRevisado(bool revisado);
    /// Moves to the next record, in the table's order, without a choice; false when none.
    bool proximoPendente();
    /// Marks (or unmarks) remembered decision `linha` of the remembered decisions' table to
    /// be undone on "Aplicar".
    void desfazer(int linha, bool desfazer = true);
    /// The name recorded as "DECIDIDO POR".
    QString decididoPor() const;
    void definirDecididoPor(const QString& nome);
    /// The current choices, record by record.
    const velmora::revisao::escolhas& escolhas() const { return m_escolhas; }
    /// What "Aplicar" did, once it succeeded.
    const velmora::revisao::aplicacao& aplicacao() const { return m_aplicacao; }
    /// True once "Aplicar" succeeded.
    bool aplicado() const { return m_aplicado; }
    /// "LIMPEZA E CONSERVAÇÃO — 4,80 % · 6190": a canonical service with its rate and DARF code
    /// from the rate table.
    QString descrever(const std::string& servico) const;

public slots:
    /// Applies the choices and the undoing and saves them; closes the dialog when done, else
    /// shows the error inside it and leaves everything as it was.
    void aplicar();

private:
    void construirInterface();
    void preencherRegistros();
    void preencherRegistradas();
    void mostrarGrupo();
    void mostrarOrigem();
    void filtrarServicos(const QString& busca);
    void filtrarRegistros(const QString& busca);
    void atualizarEscolhas();
    void atualizarOpcoes();
    /// The index into m_linhas of the record on table row `linha`; -1 when none.
    int registroDaLinha(int linha) const;
    int registroAtual() const;
    /// The records a choice made on record `r` covers, with the scope `todos`.
    std::vector<velmora::revisao::pendencia> alvos(int r, bool todos) const;
    bool sinalizado(const std::string& canonico) const;

    std::vector<velmora::revisao::planilha> m_planilhas;
    std::vector<QString> m_entradas;
    velmora::tabela m_percentuais;
    std::vector<std::string> m_servicos;
    std::vector<velmora::revisao::grupo> m_grupos;
    /// One per listed record: (group, record within the group).
    std::vector<std::pair<std::size_t, std::size_t>> m_linhas;
    std::map<std::size_t, std::vector<velmora::revisao::candidato>> m_candidatos;
    velmora::revisao::escolhas m_escolhas;
    velmora::correspondencias::registro m_registradas;
    std::vector<velmora::correspondencias::chave> m_chavesRegistradas;
    std::set<velmora::correspondencias::chave> m_desfeitas;
    velmora::revisao::aplicacao m_aplicacao;
    std::string m_correspondencias;
    bool m_aplicado = false;
    bool m_atualizando = false;

    QLabel* m_lblResumo = nullptr;
    QLabel* m_lblGrupo = nullptr;
    QLabel* m_lblErro = nullptr;
    QLineEdit* m_entFiltro = nullptr;
    QTabWidget* m_abas = nullptr;
    QTableWidget* m_tblRegistros = nullptr;
    QTableWidget* m_tblRegistradas = nullptr;
    QPushButton* m_btnDesfazer = nullptr;
    QListWidget* m_lstCandidatos = nullptr;
    QCheckBox* m_chkTodos = nullptr;
    QCheckBox* m_chkRevisado = nullptr;
    QLineEdit* m_entBusca = nullptr;
    QListWidget* m_lstServicos = nullptr;
    QLabel* m_lblOrigem = nullptr;
    QTableWidget* m_tblOrigem = nullptr;
    QLineEdit* m_entDecididoPor = nullptr;
    QPushButton* m_btnProximo = nullptr;
    QPushButton* m_btnAplicar = nullptr;
    QPushButton* m_btnCancelar = nullptr;
};
