#pragma once

// The main window: choosing the rate table and the input files, starting a processing run
// and following it. A run lives on a worker thread of the core and reaches this window only
// through the shared message queue, which the window drains on its own thread every 80 ms.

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

    /// The window's first size and its minimum size on a screen whose available area is
    /// `disponivel`: the usual sizes, shrunk so that the window with its frame fits.
    static std::pair<QSize, QSize> tamanhosPara(QSize disponivel);

signals:
    /// Emitted at the end of every pass of pollQueue; lets a benchmark measure how regularly
    /// the window thread gets to the queue during a run.
    void filaConsultada();

public slots:
    /// Asks for the rate table workbook; a cancelled dialog changes nothing.
    void selecionarPercentuais();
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
    /// Creates "resultados" when missing and opens it in the system's file browser; says in
    /// the log when it could not.
    void abrirResultados();
    /// Opens the review of the last run's results; when choices were applied, logs the
    /// workbooks written again and counts again what is left to review.
    void abrirRevisao();
    /// Opens the file a log line "Salvo: …", "Resumo: …" or "Regravado: …" names, in
    /// "resultados", with the system's default program; other lines do nothing. Returns
    /// whether the line named such a file.
    bool abrirArquivoDaLinha(const QString& linha);

public:
    /// Enables or disables the rate table, add, remove (with a selection), clear, run and
    /// review (with records to review) buttons; never the folder one.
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
    /// suppliers or grand total "DIVERGENTE"), in the list until it leaves it.
    void marcarDivergente(int indice, int n);

protected:
    // What reaches outside the window, replaceable so that tests never open a dialog,
    // a message box, a worker thread or a file browser.

    /// One file from an open dialog; empty when cancelled.
    virtual QString escolherArquivo(const QString& titulo, const QString& filtros);
    /// Files from an open dialog that allows several; empty when cancelled.
    virtual QStringList escolherArquivos(const QString& titulo, const QString& filtros);
    /// A warning message box.
    virtual void mostrarAviso(const QString& titulo, const QString& texto);
    /// An error message box.
    virtual void mostrarErro(const QString& titulo, const QString& texto);
    /// Starts the worker thread on its own copies of the inputs.
    virtual void iniciarExecucao(std::vector<std::string> pdfs, std::string pct_path);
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

    void closeEvent(QCloseEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void dragEnterEvent(QDragEnterEvent* evento) override;
    void dropEvent(QDropEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void construirInterface();
    void atalhos();

    QStringList m_pdfFiles;
    QString m_pctVar;
    std::shared_ptr<velmora::processamento::estado_compartilhado> m_estado;
    bool m_aguardandoFim = false;
    bool m_ajustadoATela = false;
    // What the last run was given, and the workbooks it wrote.
    QStringList m_entradasDaExecucao;
    QMap<QString, int> m_divergencias;  ///< input path -> its divergences, of the last run
    QString m_pctDaExecucao;
    std::vector<ResultadoDaExecucao> m_resultados;
    int m_aRevisar = 0;

    QPushButton* m_btnPct = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnReview = nullptr;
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
