#pragma once

// The main window: choosing the rate table, the input files and the results folder, starting
// a processing run, following it (and cancelling it), and reviewing results. A run lives on a
// worker thread of the core and reaches this window only through the shared message queue,
// which the window drains on its own thread every 80 ms. What the user chose (the rate table,
// the folders of the file dialogs, the results folder, the last run's results) is remembered
// between starts in the platform's settings store.

#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "execucao/processamento.h"
#include "revisao_dialogo.h"

class ReinfDialog;

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class IRRFApp : public QMainWindow {
    Q_OBJECT

public:
    /// What the last run did with an input of the list.
    enum class EstadoArquivo { naoProcessado, ok, falhou, divergente };
    /// The answer to the question asked before a run would replace reviewed workbooks.
    enum class Substituicao { guardar, substituir, cancelar };

    /// Sets the application's dark Fusion look, builds the widgets and starts the polling.
    explicit IRRFApp(QWidget* parent = nullptr);
    ~IRRFApp() override;

    /// The input files, in the order they were added; no two equal path texts.
    const QStringList& arquivos() const { return m_pdfFiles; }
    /// The chosen rate table path; empty until one is chosen.
    const QString& percentuais() const { return m_pctVar; }
    /// The queue and flag shared with the worker thread.
    velmora::processamento::estado_compartilhado& estado() const { return *m_estado; }
    /// True from the start of a run until its done message has been handled, and while
    /// the worker still holds the run-in-progress flag.
    bool execucaoPendente() const;
    /// The result workbooks of the last run, in input order.
    const std::vector<ResultadoDaExecucao>& resultados() const { return m_resultados; }
    /// Records to review over the last run's result workbooks, as the review button counts.
    int aRevisar() const { return m_aRevisar; }
    /// The folder results are written into: "resultados" under the working folder unless the
    /// user chose another.
    const QString& pastaResultados() const { return m_pastaResultados; }
    /// What the last run did with the input at `caminho` in the list.
    EstadoArquivo estadoDoArquivo(const QString& caminho) const {
        return m_estados.value(caminho, EstadoArquivo::naoProcessado);
    }

    /// The window's first size and its minimum size on a screen whose available area is
    /// `disponivel`: the usual sizes, shrunk so that the window with its frame fits.
    static std::pair<QSize, QSize> tamanhosPara(QSize disponivel);

signals:
    /// Emitted at the end of every pass of pollQueue; lets a benchmark measure how regularly
    /// the window thread gets to the queue during a run.
    void filaConsultada();

public slots:
    /// Asks for the rate table workbook; a cancelled dialog changes nothing, and a workbook
    /// that is no rate table is refused at once with the reason.
    void selecionarPercentuais();
    /// Takes `caminho` as the rate table when it is one (remembered for the next start);
    /// otherwise shows why and keeps the earlier choice. Returns whether it was taken.
    bool usarPercentuais(const QString& caminho);
    /// Writes the built-in rate table to "entrada/percentuais.xlsx", logs it and selects it.
    void criarTabelaPadrao();
    /// Asks for the folder results go into (remembered for the next start).
    void escolherPastaResultados();
    /// Asks the run under way to stop after the page being read.
    void cancelarProcessamento();
    /// Opens the review over result workbooks chosen from disk, from any earlier run.
    void revisarArquivos();
    /// Asks for input files and appends those not listed yet, in the dialog's order.
    void adicionarPdfs();
    /// Appends the files not listed yet, in the order given; files that are neither a PDF
    /// nor a workbook (.xlsx, .xls) are left out with a log line. Nothing during a run.
    void adicionarCaminhos(const QStringList& caminhos);
    /// Removes the files selected in the list.
    void removerSelecionados();
    /// Empties the file list.
    void limparPdfs();
    /// Starts a run after the two start checks; does nothing while one is under way.
    void iniciarProcessamento();
    /// Handles every message waiting on the queue, oldest first.
    void pollQueue();
    /// Creates the results folder when missing and opens it in the system's file browser;
    /// says in the log when it could not.
    void abrirResultados();
    /// Opens the review of the last run's results; when choices were applied, logs the
    /// workbooks written again and counts again what is left to review.
    void abrirRevisao();
    /// Opens the EFD-Reinf over the last run's result workbooks; when events were written,
    /// logs what the declaration logged and remembers the certificate chosen.
    void abrirReinf();
    /// Opens the file a log line "Salvo: …", "Resumo: …" or "Regravado: …" names, in the
    /// results folder, with the system's default program; other lines do nothing. Returns
    /// whether the line named such a file.
    bool abrirArquivoDaLinha(const QString& linha);

public:
    /// Enables or disables the rate table, add, remove (with a selection), clear, run,
    /// review (with records to review) and EFD-Reinf (after a run) buttons; never the folder
    /// one.
    void setControls(bool enabled);
    /// Redraws the count label and the file box, then applies the run-button rule.
    void atualizarListaPdfs();
    /// The run button is enabled when a rate table is chosen and a file is listed.
    void atualizarBtnRun();
    /// Empties the log box.
    void clearLog();
    /// Appends a line to the log box as the run writes its lines: the time, then `texto`.
    void registrar(const QString& texto);
    /// Counts the records to review in the last run's results and updates the review button.
    void atualizarRevisao();
    /// Marks the last run's input `indice` (from 0) as one whose totals do not agree (`n`
    /// suppliers or grand total "DIVERGENTE"), in the list until the next run.
    void marcarDivergente(int indice, int n);

protected:
    // What reaches outside the window, replaceable so that tests never open a dialog,
    // a message box, a worker thread or a file browser.

    /// One file from an open dialog that starts in `pasta`; empty when cancelled.
    virtual QString escolherArquivo(const QString& titulo, const QString& filtros,
                                    const QString& pasta);
    /// Files from an open dialog that allows several and starts in `pasta`; empty when
    /// cancelled.
    virtual QStringList escolherArquivos(const QString& titulo, const QString& filtros,
                                         const QString& pasta);
    /// A folder from a folder dialog that starts in `pasta`; empty when cancelled.
    virtual QString escolherPasta(const QString& titulo, const QString& pasta);
    /// Whether reviewed workbooks that a run would replace are kept aside, replaced, or the
    /// run not started.
    virtual Substituicao perguntarSubstituicao(const QString& titulo, const QString& texto);
    /// A warning message box.
    virtual void mostrarAviso(const QString& titulo, const QString& texto);
    /// An error message box.
    virtual void mostrarErro(const QString& titulo, const QString& texto);
    /// Starts the worker thread on its own copies of the inputs.
    virtual void iniciarExecucao(std::vector<std::string> pdfs, std::string pct_path,
                                 velmora::processamento::configuracao config);
    /// Opens a folder, given by its absolute path, in the system's file browser; false when
    /// no program could be started for it.
    virtual bool abrirPasta(const QString& caminho_absoluto);
    /// Opens a file, given by its absolute path, with the system's default program; false
    /// when no program could be started for it.
    virtual bool abrirArquivo(const QString& caminho_absoluto);
    /// A yes/no question; true for yes. The default answer is no.
    virtual bool confirmar(const QString& titulo, const QString& texto);
    /// Shows the review dialog until the user closes it.
    virtual void mostrarRevisao(RevisaoDialog& dialogo);
    /// Shows the EFD-Reinf dialog until the user closes it.
    virtual void mostrarReinf(ReinfDialog& dialogo);

    void closeEvent(QCloseEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void dragEnterEvent(QDragEnterEvent* evento) override;
    void dropEvent(QDropEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void construirInterface();
    void atalhos();
    void restaurarConfiguracoes();
    void mostrarPercentuais();
    void mostrarPastaResultados();
    void atualizarCriarTabela();
    void abrirRevisaoDe(const std::vector<ResultadoDaExecucao>& resultados, const QString& pct);
    void lembrarExecucao();
    /// Asks before a run replaces reviewed workbooks; false when the run must not start.
    bool protegerRevisadas();
    /// The folder a file dialog of kind `chave` starts in: the last one used.
    QString pastaDoDialogo(const char* chave) const;
    void lembrarPastaDoDialogo(const char* chave, const QString& arquivo_ou_pasta);

    QStringList m_pdfFiles;
    QString m_pctVar;
    std::shared_ptr<velmora::processamento::estado_compartilhado> m_estado;
    bool m_aguardandoFim = false;
    bool m_ajustadoATela = false;
    // What the last run was given, and the workbooks it wrote.
    QStringList m_entradasDaExecucao;
    QString m_pctDaExecucao;
    std::vector<ResultadoDaExecucao> m_resultados;
    // The run's own count of records to review in each workbook it wrote (by the input's
    // place k, from 1, and that input's workbook), so that the end of a run reads no workbook
    // back on the window's thread; a workbook without one, or reviewed since, is read.
    QHash<int, QString> m_planilhaDaEntrada;
    QHash<QString, std::size_t> m_aRevisarDaPlanilha;
    int m_aRevisar = 0;
    QString m_pastaResultados;
    QMap<QString, EstadoArquivo> m_estados;
    QMap<QString, QString> m_detalhes;  ///< the error or divergence the list's tooltip tells

    QPushButton* m_btnPct = nullptr;
    QPushButton* m_btnCriarPct = nullptr;
    QPushButton* m_btnCancelar = nullptr;
    QPushButton* m_btnPastaResultados = nullptr;
    QPushButton* m_btnRevisarArquivos = nullptr;
    QLabel* m_lblResultados = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnReview = nullptr;
    QPushButton* m_btnReinf = nullptr;  ///< none in a build without the EFD-Reinf
    QPushButton* m_btnRun = nullptr;
    QPushButton* m_btnFolder = nullptr;
    QLineEdit* m_entPct = nullptr;
    QLabel* m_lblPdfCount = nullptr;
    QLabel* m_lblStatus = nullptr;
    QProgressBar* m_progress = nullptr;
    QListWidget* m_lstPdfs = nullptr;
    QPlainTextEdit* m_txtLog = nullptr;
    QTimer* m_timer = nullptr;
};
