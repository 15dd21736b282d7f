#pragma once

// The review of a run's results: every record left to review, the canonical services to
// choose from for each service text (decided once for every record of that text), the
// amounts it was read from, and "Aplicar", which writes the workbooks again and remembers
// the choices for later runs.

#include <QDialog>
#include <QString>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/modelo.h"
#include "execucao/revisao.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

/// A result workbook of a run and the input it was made from.
struct ResultadoDaExecucao {
    QString entrada;   ///< the input's path
    QString planilha;  ///< the result workbook's path
};

class RevisaoDialog : public QDialog {
    Q_OBJECT

public:
    /// Text of the choice that leaves a record as it is.
    static inline const QString MANTER = QStringLiteral("Manter como está");

    /// Reads the workbooks and the rate table `percentuais`; throws velmora::erro, naming the
    /// file, when one cannot be read. Decisions are saved to `correspondencias`.
    RevisaoDialog(const std::vector<ResultadoDaExecucao>& resultados, const QString& percentuais,
                  const QString& correspondencias, QWidget* parent = nullptr);

    /// Records listed, one table row each, grouped by service text.
    int registros() const;
    /// Selects the record on table row `linha` and shows its choices and origin.
    void selecionarRegistro(int linha);
    /// The canonical service chosen for the selected record's service text; "" keeps it.
    void escolher(const QString& servico);
    /// The current choices: comparison form → canonical service.
    const velmora::revisao::escolhas& escolhas() const { return m_escolhas; }
    /// What "Aplicar" did, once it succeeded.
    const velmora::revisao::aplicacao& aplicacao() const { return m_aplicacao; }
    /// True once "Aplicar" succeeded.
    bool aplicado() const { return m_aplicado; }

public slots:
    /// Applies the choices and saves them; closes the dialog when done, else shows the error
    /// inside it and leaves everything as it was.
    void aplicar();

private:
    void construirInterface();
    void preencherRegistros();
    void mostrarGrupo();
    void mostrarOrigem(int linha);
    void filtrarServicos(const QString& busca);
    void atualizarEscolhas();
    int grupoDaLinha(int linha) const;

    std::vector<velmora::revisao::planilha> m_planilhas;
    std::vector<QString> m_entradas;
    velmora::tabela m_percentuais;
    std::vector<std::string> m_servicos;
    std::vector<velmora::revisao::grupo> m_grupos;
    /// table row → (group, record within the group)
    std::vector<std::pair<std::size_t, std::size_t>> m_linhas;
    std::map<std::size_t, std::vector<velmora::revisao::candidato>> m_candidatos;
    velmora::revisao::escolhas m_escolhas;
    velmora::revisao::aplicacao m_aplicacao;
    std::string m_correspondencias;
    bool m_aplicado = false;
    bool m_atualizando = false;

    QLabel* m_lblResumo = nullptr;
    QLabel* m_lblGrupo = nullptr;
    QLabel* m_lblErro = nullptr;
    QTableWidget* m_tblRegistros = nullptr;
    QListWidget* m_lstCandidatos = nullptr;
    QLineEdit* m_entBusca = nullptr;
    QListWidget* m_lstServicos = nullptr;
    QLabel* m_lblOrigem = nullptr;
    QTableWidget* m_tblOrigem = nullptr;
    QPushButton* m_btnAplicar = nullptr;
    QPushButton* m_btnCancelar = nullptr;
};
