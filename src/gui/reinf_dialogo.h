#pragma once

// The EFD-Reinf from the window: the paying body's data (asked once, kept in
// "entrada/contribuinte.xlsx"), the result workbooks to declare (the run's, or others
// chosen), and the certificate with its password; "Gerar" writes the R-4020 events as the
// `reinf` command does. The password lives in its field only until it is used.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class ReinfDialog : public QDialog {
    Q_OBJECT

public:
    /// `planilhas`: the run's result workbooks, listed checked; `percentuais`: the rate table
    /// with the naturezas; `certificado`: the certificate chosen last time (may be empty);
    /// `pasta_resultados`: the results folder, where "reinf" goes. The body's data is read
    /// from "entrada/contribuinte.xlsx" when it holds a valid body.
    ReinfDialog(const QStringList& planilhas, const QString& percentuais,
                const QString& certificado, const QString& pasta_resultados,
                QWidget* parent = nullptr);
    ~ReinfDialog() override;

    /// The workbooks checked.
    QStringList planilhasMarcadas() const;
    /// The certificate's path as typed or chosen.
    QString certificado() const;
    /// The log lines of the generation, once "Gerar" succeeded.
    const std::vector<std::string>& linhas() const { return m_linhas; }
    /// True once "Gerar" succeeded.
    bool gerado() const { return m_gerado; }

public slots:
    /// Checks and saves the body's data, declares the checked workbooks, signs with the
    /// certificate when one is given, and closes the dialog; on any error shows it inside the
    /// dialog and writes nothing. The password field is emptied either way.
    void gerar();
    /// Adds result workbooks from a file dialog, checked.
    void adicionarPlanilhas();
    /// Chooses the certificate file.
    void escolherCertificado();

protected:
    /// Files from an open dialog; replaceable so that tests never open one.
    virtual QStringList escolherArquivos(const QString& titulo, const QString& filtros);
    virtual QString escolherArquivo(const QString& titulo, const QString& filtros);

private:
    void construirInterface(const QStringList& planilhas, const QString& certificado);
    void mostrarErro(const QString& texto);
    void esquecerSenha();

    QString m_percentuais;
    QString m_pastaResultados;
    std::vector<std::string> m_linhas;
    bool m_gerado = false;

    QLineEdit* m_entNome = nullptr;
    QLineEdit* m_entCnpj = nullptr;
    QLineEdit* m_entNatureza = nullptr;
    QLineEdit* m_entEstabelecimento = nullptr;
    QComboBox* m_cmbAmbiente = nullptr;
    QListWidget* m_lstPlanilhas = nullptr;
    QLineEdit* m_entCertificado = nullptr;
    QLineEdit* m_entSenha = nullptr;
    QLabel* m_lblErro = nullptr;
    QPushButton* m_btnGerar = nullptr;
};
