// The EFD-Reinf from the window: the button after a run, the dialog's body data, certificate
// and password, driven offscreen with a real run and a certificate made by the test.

#include "reinf_dialogo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "apoio.h"
#include "apoio_reinf.h"
#include "correspondencia/gerar_percentuais.h"
#include "irrf_app.h"
#include "planilhas/xlsx_escrita.h"
#include "principal_janela.h"
#include "reinf/contribuinte.h"
#include "reinf/declaracao.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora::teste::pasta_temporaria;

// The last letter has to stay a single non-ASCII character: the first test types all but the last
// character as keys and inserts that one by itself, and its search of the settings looks for the
// ASCII part before it.
const QString SENHA = QStringLiteral("senha-da-prefeitura-ç");

// The window with three display hooks overridden: the dialog goes to the test's callback, and the
// texts of warnings and errors are collected. None of the overrides calls the base version, so
// nothing here waits for a user.
class Janela : public IRRFApp {
public:
    // Runs inside the click on btn_reinf, before mouseClick returns, so lambdas may capture the
    // test's locals by reference. While it is empty the dialog is passed over untouched.
    std::function<void(ReinfDialog&)> ao_abrir;
    QPushButton* botao(const char* nome) const { return findChild<QPushButton*>(nome); }
    QString log() const { return findChild<QPlainTextEdit*>("txt_log")->toPlainText(); }

    QStringList mensagens;

protected:
    void mostrarReinf(ReinfDialog& d) override {
        if (ao_abrir) ao_abrir(d);
    }
    void mostrarAviso(const QString&, const QString& texto) override { mensagens.append(texto); }
    void mostrarErro(const QString&, const QString& texto) override { mensagens.append(texto); }
};

// The working folder with the rate table and an expense spreadsheet of two payments in May
// 2021 to one supplier; made before the window, which preselects the rate table it finds.
struct pasta_com_entradas : pasta_temporaria {
    // The base class is built first, so the relative paths below already fall in the temporary
    // folder.
    pasta_com_entradas() {
        fs::create_directory("entrada");
        velmora::xlsx::salvar(velmora::gerar_percentuais::PERCENTUAIS_FILE,
                              {velmora::xlsx::aba_de_tabela(
                                  "Sheet1", velmora::gerar_percentuais::tabela_percentuais())});
        velmora::tabela t{{"CREDOR", "CPF/CNPJ", "NATUREZA DA DESPESA", "VALOR (R$)", "DATA"}, {}};
        for (const auto& [valor, data] : {std::pair{1000.0, "10/05/2021"}, {250.0, "24/05/2021"}})
            t.linhas.push_back({std::string("ZELO LTDA"), std::string("11.000.018/0001-00"),
                                std::string("Limpeza e conservação"), valor, std::string(data)});
        velmora::xlsx::salvar("despesas.xlsx", {velmora::xlsx::aba_de_tabela("Sheet1", t)});
    }
};

// The window over that folder, the spreadsheet listed, to be processed by its own run.
struct cenario {
    // Has to be declared before the window: members are built in this order and destroyed in
    // reverse, so the folder and its files are there when the window starts and outlive it.
    pasta_com_entradas pasta;
    Janela j;
    cenario() {
        j.adicionarCaminhos({QString::fromStdString((pasta.caminho() / "despesas.xlsx").string())});
    }
    // Starts the run and waits in steps of 20 ms, up to 60 s; qWait handles Qt events meanwhile,
    // so what the run posts to the window is delivered. The run must then have ended with no
    // warning or error collected. The ASSERT_ macros leave only this method, not the test that
    // called it.
    void executar() {
        j.iniciarProcessamento();
        QElapsedTimer relogio;
        relogio.start();
        while (j.execucaoPendente() && relogio.elapsed() < 60000) QTest::qWait(20);
        ASSERT_FALSE(j.execucaoPendente());
        ASSERT_TRUE(j.mensagens.isEmpty()) << j.mensagens.join("\n").toStdString();
    }
};

// Finds a child of the dialog by object name. A missing one is recorded as a failure with its
// name; ASSERT_ can't be used here, because it needs a function that returns void.
template <class T>
T* filho(ReinfDialog& d, const char* nome) {
    T* w = d.findChild<T*>(nome);
    EXPECT_NE(w, nullptr) << nome;
    return w;
}

const std::string NOME = "PREFEITURA MUNICIPAL DE TESTE";

// Fills in the body's data only, over whatever the fields hold, and leaves certificate and
// password to each test. Apart from the name, the values have to agree with orgao_de_teste(),
// which the first test compares with what was kept.
void preencher_orgao(ReinfDialog& d) {
    filho<QLineEdit>(d, "ent_nome")->setText(QString::fromStdString(NOME));
    filho<QLineEdit>(d, "ent_cnpj")->setText("98.765.432/0001-98");
    filho<QLineEdit>(d, "ent_natureza")->setText("103-1");
    filho<QLineEdit>(d, "ent_estabelecimento")->setText("98765432000279");
    // On a combo box that is not editable, setCurrentText changes nothing unless an item has
    // exactly this text.
    filho<QComboBox>(d, "cmb_ambiente")->setCurrentText("produção restrita");
}

}  // namespace

TEST(janela_reinf, depois_da_execucao_gera_os_eventos_assinados_e_a_senha_some) {
    cenario c;
    EXPECT_FALSE(c.j.botao("btn_reinf")->isEnabled());
    c.executar();
    ASSERT_TRUE(c.j.botao("btn_reinf")->isEnabled());
    c.j.registrar("antes");
    const std::string pem = velmora::teste::gravar_certificado("orgao.pfx", SENHA.toStdString());

    // Tells a dialog that never opened from one that opened and failed: the checks in the lambda
    // run only if the window calls it.
    bool visto = false;
    c.j.ao_abrir = [&](ReinfDialog& d) {
        visto = true;
        auto* planilhas = filho<QListWidget>(d, "lst_planilhas");
        ASSERT_EQ(planilhas->count(), 1);
        EXPECT_EQ(planilhas->item(0)->text(), "despesas_irrf.xlsx");
        EXPECT_EQ(planilhas->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(filho<QLineEdit>(d, "ent_senha")->echoMode(), QLineEdit::Password);
        preencher_orgao(d);
        filho<QLineEdit>(d, "ent_certificado")->setText("orgao.pfx");
        // Typed key by key (QTest types ASCII only; the accent goes in as an input method would).
        QTest::keyClicks(filho<QLineEdit>(d, "ent_senha"), SENHA.chopped(1));
        filho<QLineEdit>(d, "ent_senha")->insert(SENHA.right(1));
        QTest::mouseClick(filho<QPushButton>(d, "btn_gerar"), Qt::LeftButton);
        EXPECT_TRUE(d.gerado()) << filho<QLabel>(d, "lbl_erro")->text().toStdString();
        EXPECT_TRUE(filho<QLineEdit>(d, "ent_senha")->text().isEmpty());
    };
    QTest::mouseClick(c.j.botao("btn_reinf"), Qt::LeftButton);
    ASSERT_TRUE(visto);

    const std::string evento = velmora::declaracao::PASTA + "/2021-05/R-4020-11000018000100.xml";
    ASSERT_TRUE(fs::exists(evento));
    EXPECT_THAT(velmora::teste::problemas_r4020(velmora::teste::ler_arquivo(evento)),
                ::testing::ElementsAre());
    std::string saida;
    EXPECT_EQ(velmora::teste::verificar_com_xmlsec1(evento, pem, saida), 0) << saida;
    // The body's data is kept for the next time.
    auto esperado = velmora::teste::orgao_de_teste();
    esperado.nome = NOME;
    EXPECT_EQ(velmora::contribuinte::ler(), esperado);
    EXPECT_TRUE(fs::exists(velmora::declaracao::PASTA + "/2021/comprovante-11000018000100.pdf"));
    // Both payments are to one supplier in one month, so a single event is expected: 1000,00 +
    // 250,00 = 1250,00, and 4,8 % of it is the R$ 60,00 in the log.
    const QString log = c.j.log();
    EXPECT_TRUE(
        log.contains("]         EFD-Reinf: 1 evento(s) em 1 competência(s), R$ 60,00 de "
                     "IR; 0 registro(s) não declarado(s)\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Eventos assinados com o certificado de"));
    // The password is nowhere: not in the log, in any file, nor in the settings kept.
    EXPECT_FALSE(log.contains(SENHA));
    for (const auto& pasta : {"resultados", "entrada"})
        for (const auto& [caminho, conteudo] : velmora::teste::arquivos_sob(pasta))
            EXPECT_THAT(conteudo, Not(HasSubstr(SENHA.toStdString()))) << caminho;
    // Writes out settings still held in memory; without it the files searched below could lack the
    // latest values.
    QSettings().sync();
    const std::string config = fs::path(QSettings().fileName().toStdString()).parent_path();
    // An empty folder would let the loop below pass without looking at any file.
    ASSERT_FALSE(velmora::teste::arquivos_sob(config).empty());
    // Looks for the password without its accented letter, since Qt's INI format writes such
    // letters as escapes and the whole text would not be found.
    for (const auto& [caminho, conteudo] : velmora::teste::arquivos_sob(config))
        EXPECT_THAT(conteudo, Not(HasSubstr("senha-da-prefeitura"))) << caminho;

    // Asked once: the next time the fields come filled, and the certificate is remembered.
    c.j.ao_abrir = [&](ReinfDialog& d) {
        EXPECT_EQ(filho<QLineEdit>(d, "ent_nome")->text().toStdString(), NOME);
        EXPECT_EQ(filho<QLineEdit>(d, "ent_cnpj")->text(), "98.765.432/0001-98");
        EXPECT_EQ(filho<QLineEdit>(d, "ent_natureza")->text(), "103-1");
        EXPECT_EQ(filho<QLineEdit>(d, "ent_estabelecimento")->text(), "98.765.432/0002-79");
        EXPECT_EQ(filho<QComboBox>(d, "cmb_ambiente")->currentText(), "produção restrita");
        EXPECT_EQ(d.certificado(), "orgao.pfx");
        EXPECT_TRUE(filho<QLineEdit>(d, "ent_senha")->text().isEmpty());
        d.reject();
    };
    QTest::mouseClick(c.j.botao("btn_reinf"), Qt::LeftButton);
}

TEST(janela_reinf, senha_errada_ou_dado_invalido_e_um_erro_no_dialogo_e_nada_e_gravado) {
    cenario c;
    c.executar();
    velmora::teste::gravar_certificado("orgao.pfx", SENHA.toStdString());
    c.j.ao_abrir = [&](ReinfDialog& d) {
        preencher_orgao(d);
        // Only the last check digit changes, 98 to 99, and no certificate has been given yet, so
        // the error has to come from the CNPJ.
        filho<QLineEdit>(d, "ent_cnpj")->setText("98.765.432/0001-99");
        QTest::mouseClick(filho<QPushButton>(d, "btn_gerar"), Qt::LeftButton);
        EXPECT_FALSE(d.gerado());
        EXPECT_THAT(filho<QLabel>(d, "lbl_erro")->text().toStdString(),
                    HasSubstr("O CNPJ do órgão tem dígitos verificadores inválidos"));

        // Puts the valid CNPJ back; otherwise the second attempt would stop at the same error and
        // never reach the password.
        preencher_orgao(d);
        filho<QLineEdit>(d, "ent_certificado")->setText("orgao.pfx");
        QTest::keyClicks(filho<QLineEdit>(d, "ent_senha"), "errada");
        QTest::mouseClick(filho<QPushButton>(d, "btn_gerar"), Qt::LeftButton);
        EXPECT_FALSE(d.gerado());
        EXPECT_EQ(filho<QLabel>(d, "lbl_erro")->text(),
                  "Senha incorreta para o certificado 'orgao.pfx'.");
        EXPECT_TRUE(filho<QLineEdit>(d, "ent_senha")->text().isEmpty());
        d.reject();
    };
    QTest::mouseClick(c.j.botao("btn_reinf"), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(velmora::declaracao::PASTA));
    // The second attempt had valid body data, so this also shows that the data is not kept when
    // generating fails.
    EXPECT_FALSE(fs::exists(velmora::contribuinte::ARQUIVO));
    EXPECT_FALSE(c.j.log().contains("EFD-Reinf:"));
}

TEST(janela_reinf, sem_certificado_os_eventos_saem_sem_assinatura) {
    cenario c;
    c.executar();
    c.j.ao_abrir = [&](ReinfDialog& d) {
        preencher_orgao(d);
        filho<QLineEdit>(d, "ent_certificado")->clear();
        QTest::mouseClick(filho<QPushButton>(d, "btn_gerar"), Qt::LeftButton);
        EXPECT_TRUE(d.gerado()) << filho<QLabel>(d, "lbl_erro")->text().toStdString();
    };
    QTest::mouseClick(c.j.botao("btn_reinf"), Qt::LeftButton);
    EXPECT_TRUE(c.j.log().contains(
        "]         EFD-Reinf: eventos sem assinatura; assine-os no programa de transmissão\n"));
    // Searches the whole event, so not even an empty signature element may be left in it.
    EXPECT_THAT(velmora::teste::ler_arquivo(velmora::declaracao::PASTA +
                                            "/2021-05/R-4020-11000018000100.xml"),
                Not(HasSubstr("Signature")));
}

#ifdef VELMORA_CAPTURAS
// The README's picture of the dialog, over a real run of the samples (not a test: built
// apart as captura_reinf).
TEST(janela_reinf, captura_do_dialogo) {
    const char* variavel = std::getenv("VELMORA_CAPTURA_DIR");
    ASSERT_NE(variavel, nullptr);
    // Taken before the test moves to its own folder.
    const std::string destino = fs::absolute(variavel).string();
    cenario c;
    c.j.show();
    c.executar();
    c.j.ao_abrir = [&](ReinfDialog& d) {
        preencher_orgao(d);
        // The path need not exist: btn_gerar is not pressed here, so the dialog is only pictured
        // with its fields filled.
        filho<QLineEdit>(d, "ent_certificado")
            ->setText("/home/contabilidade/certificado-orgao.pfx");
        QTest::keyClicks(filho<QLineEdit>(d, "ent_senha"), "qualquer");
        d.show();
        QTest::qWait(300);
        d.grab().save(QString::fromStdString(destino + "/reinf.png"));
        d.reject();
    };
    QTest::mouseClick(c.j.botao("btn_reinf"), Qt::LeftButton);
}
#endif

// Widgets can't be made before a QApplication exists, so the tests run through this main rather
// than gtest's own.
int main(int argc, char** argv) {
    return velmora::teste::executar_testes_da_janela(argc, argv, "reinf_janela_test");
}
