#pragma once

// The main window: choosing the rate table and the input files, starting a processing run
// and following it. A run lives on a worker thread of the core and reaches this window only
// through the shared message queue, which the window drains on its own thread every 80 ms.

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "execucao/processamento.h"

class QLabel;
class QLineEdit;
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

signals:
    /// Emitted at the end of every pass of pollQueue; lets a benchmark measure how regularly
    /// the window thread gets to the queue during a run.
    void filaConsultada();

public slots:
    /// Asks for the rate table workbook; a cancelled dialog changes nothing.
    void selecionarPercentuais();
    /// Asks for input files and appends those not listed yet, in the dialog's order.
    void adicionarPdfs();
    /// Empties the file list.
    void limparPdfs();
    /// Starts a run after the two start checks; does nothing while one is under way.
    void iniciarProcessamento();
    /// Handles every message waiting on the queue, oldest first.
    void pollQueue();
    /// Creates "resultados" when missing and opens it in the system's file browser.
    void abrirResultados();

public:
    /// Enables or disables the rate table, add, clear and run buttons; never the folder one.
    void setControls(bool enabled);
    /// Redraws the count label and the file box, then applies the run-button rule.
    void atualizarListaPdfs();
    /// The run button is enabled when a rate table is chosen and a file is listed.
    void atualizarBtnRun();
    /// Empties the log box.
    void clearLog();
    /// Adds one line of the window's own to the log box (not from a run).
    void registrar(const QString& linha);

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
    /// Opens a folder, given by its absolute path, in the system's file browser.
    virtual void abrirPasta(const QString& caminho_absoluto);

private:
    void construirInterface();

    QStringList m_pdfFiles;
    QString m_pctVar;
    std::shared_ptr<velmora::processamento::estado_compartilhado> m_estado;
    bool m_aguardandoFim = false;

    QPushButton* m_btnPct = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnRun = nullptr;
    QPushButton* m_btnFolder = nullptr;
    QLineEdit* m_entPct = nullptr;
    QLabel* m_lblPdfCount = nullptr;
    QLabel* m_lblStatus = nullptr;
    QProgressBar* m_progress = nullptr;
    QPlainTextEdit* m_txtPdfs = nullptr;
    QPlainTextEdit* m_txtLog = nullptr;
    QTimer* m_timer = nullptr;
};
