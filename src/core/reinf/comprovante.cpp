/*
 * Gathers the declared lines of one year by supplier and lays each supplier's statement out as a
 * PDF. do_ano builds the comprovante values, with their lines sorted and the supplier's name
 * chosen, and pdf then has the PDF writer run escrever, which draws one of them from heading to
 * signature. Totals are summed from the lines whenever they are asked for, so no stored figure can
 * drift from the table. The module's generation step calls pdf from several threads at once, so
 * the data shared here has to stay read-only.
 */
#include "reinf/comprovante.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/numeros.h"
#include "base/versao.h"
#include "extracao/cnpj.h"
#include "pdf/escrita_pdf.h"

namespace velmora::comprovante {

namespace {

const std::string TITULO = "Comprovante anual de rendimentos pagos e de";
const std::string TITULO_2 = "imposto sobre a renda retido na fonte";
const std::string O_QUE = "o comprovante de rendimentos";

// Tabela 01 of the EFD-Reinf, group 17, in short: what the statement names each natureza.
const std::map<std::string, std::string>& NATUREZAS() {
    // clang-format off
    static const std::map<std::string, std::string> n{
        {"17001", "Alimentação"},
        {"17002", "Energia elétrica"},
        {"17003", "Serviços com emprego de materiais"},
        {"17004", "Construção civil por empreitada com materiais"},
        {"17005", "Serviços hospitalares"},
        {"17006", "Transporte de cargas"},
        {"17007", "Serviços de auxílio diagnóstico e terapia, patologia clínica, imagenologia e afins"},
        {"17008", "Produtos farmacêuticos, de perfumaria, toucador ou higiene pessoal"},
        {"17009", "Mercadorias e bens em geral"},
        {"17010", "Combustíveis de refinarias, produtores e importadores"},
        {"17011", "Álcool etílico hidratado de produtor, importador ou distribuidor"},
        {"17012", "Biodiesel de produtor ou importador"},
        {"17013", "Gasolina, óleo diesel e GLP de distribuidores e varejistas"},
        {"17014", "Álcool etílico hidratado de comerciante varejista"},
        {"17015", "Biodiesel de distribuidores e varejistas"},
        {"17016", "Biodiesel com o selo Combustível Social"},
        {"17017", "Transporte internacional de cargas por empresas nacionais"},
        {"17018", "Estaleiros navais"},
        {"17019", "Produtos com isenção, não incidência ou alíquota zero de Cofins e PIS/Pasep"},
        {"17020", "Produtos com isenção, não incidência ou alíquota zero de Cofins e PIS/Pasep"},
        {"17021", "Produtos com isenção, não incidência ou alíquota zero de Cofins e PIS/Pasep"},
        {"17022", "Produtos com isenção, não incidência ou alíquota zero de Cofins e PIS/Pasep"},
        {"17023", "Passagens e transporte de passageiros"},
        {"17024", "Transporte internacional de passageiros por empresas nacionais"},
        {"17025", "Associações profissionais ou assemelhadas e cooperativas"},
        {"17026", "Bancos, seguradoras, financeiras, capitalização e previdência aberta"},
        {"17027", "Seguro saúde"},
        {"17028", "Abastecimento de água"},
        {"17029", "Telefone"},
        {"17030", "Correio e telégrafos"},
        {"17031", "Vigilância"},
        {"17032", "Limpeza"},
        {"17033", "Locação de mão de obra"},
        {"17034", "Intermediação de negócios"},
        {"17035", "Administração, locação ou cessão de bens imóveis, móveis e direitos"},
        {"17036", "Factoring"},
        {"17037", "Plano de saúde com valores fixos por servidor, empregado ou animal"},
        {"17099", "Demais serviços"},
    };
    // clang-format on
    return n;
}

// A code the table lacks is shown bare instead of failing: "17001" gives "17001 – Alimentação",
// while "99999" stays "99999".
std::string natureza(const std::string& codigo) {
    const auto it = NATUREZAS().find(codigo);
    return it == NATUREZAS().end() ? codigo : codigo + " – " + it->second;
}

// "2021-05" as the statement shows it: "05/2021".
std::string mes(const std::string& competencia) {
    // Only the length is checked, which keeps both substr calls in range; text of any other length
    // is shown as it came.
    return competencia.size() == 7 ? competencia.substr(5, 2) + "/" + competencia.substr(0, 4)
                                   : competencia;
}

// Draws in reading order, so moving a call moves its block on the page. It reads the statement and
// the body without changing either.
void escrever(escrita_pdf::diagramador& d, const comprovante& c, const contribuinte::orgao& o,
              const std::string& emitido_em) {
    d.texto(TITULO, 15.0f, true);
    d.pular(19.0f);
    d.texto(TITULO_2, 15.0f, true);
    d.pular(22.0f);
    d.texto(
        "Pessoa jurídica — retenções declaradas na EFD-Reinf (R-4020) — ano-calendário " + c.ano,
        9.0f, false, 0.25f);
    d.pular(16.0f);

    d.secao("Fonte pagadora");
    std::vector<std::pair<std::string, std::string>> fonte;
    // The body's name is optional in the contribuinte data, so its row is left out instead of
    // showing a label with nothing beside it.
    if (!o.nome.empty()) fonte.emplace_back("Nome", o.nome);
    fonte.emplace_back("CNPJ", cnpj::formatado(o.cnpj));
    fonte.emplace_back("Estabelecimento pagador", cnpj::formatado(o.estabelecimento));
    d.pares(fonte);

    d.secao("Beneficiário dos rendimentos");
    d.pares({{"Nome empresarial", c.fornecedor}, {"CNPJ", cnpj::formatado(c.cnpj)}});

    d.secao("Rendimentos e imposto retido, por mês");
    std::vector<std::vector<std::string>> linhas;
    // One flag per row of linhas, in the same order: a row added to one needs an entry in the
    // other, or the bold would fall on the wrong row.
    std::vector<bool> negrito;
    for (const auto& l : c.linhas) {
        linhas.push_back({mes(l.competencia), natureza(l.natureza), l.codigos_darf,
                          numeros::formatar_br(l.bruto), numeros::formatar_br(l.ir)});
        negrito.push_back(false);
    }
    // The two empty texts hold the places of natureza and DARF, so the totals fall under the
    // amount columns.
    linhas.push_back(
        {"Total", "", "", numeros::formatar_br(c.bruto()), numeros::formatar_br(c.ir())});
    negrito.push_back(true);
    // The four fixed widths take 280 in all and the natureza column gets what is left of the
    // usable width. A new column must also be subtracted there, or the table grows past the
    // margin.
    constexpr float MES = 46.0f, DARF = 42.0f, BRUTO = 112.0f, IR = 80.0f;
    d.tabela({{"MÊS", MES},
              {"NATUREZA DO RENDIMENTO",
               escrita_pdf::diagramador::largura_util() - MES - DARF - BRUTO - IR},
              {"DARF", DARF},
              {"RENDIMENTO BRUTO (R$)", BRUTO, escrita_pdf::alinhamento::direita},
              {"IR RETIDO (R$)", IR, escrita_pdf::alinhamento::direita}},
             linhas, negrito);
    d.pular(6.0f);
    d.paragrafo(
        "Valores dos eventos R-4020 da EFD-Reinf de cada mês, por data de pagamento; o "
        "imposto de cada pagamento arredondado ao centavo, como foi retido. Emitido em " +
            emitido_em + " pelo Velmora " + VERSAO + ".",
        8.0f);

    // Asked for ahead of the gap and the signature block, so the figure has to cover both; a
    // taller block needs a larger one.
    d.garantir(110.0f);
    d.pular(8.0f);
    d.assinaturas({"Responsável pela fonte pagadora"});
}

}  // namespace

// The CNPJ goes in unchanged. Names stay distinct within a year's folder because do_ano makes one
// statement per CNPJ; the files there are created exclusively, so a repeated name would make the
// writing fail.
std::string nome_arquivo(const std::string& cnpj) {
    return "comprovante-" + cnpj + ".pdf";
}

// Rounded once, after the sum: binary fractions leave residues, as 0.10 + 0.20 does, and rounding
// removes them from the total. With no lines it is zero.
double comprovante::bruto() const {
    double s = 0.0;
    for (const auto& l : linhas) s += l.bruto;
    return numeros::arredondar2(s);
}

// Adds the withheld amounts the lines carry; it is not worked out from bruto() and a rate, since
// one supplier's lines may have different naturezas.
double comprovante::ir() const {
    double s = 0.0;
    for (const auto& l : linhas) s += l.ir;
    return numeros::arredondar2(s);
}

std::vector<comprovante> do_ano(const std::string& ano,
                                const std::vector<resumo_reinf::linha>& linhas) {
    std::map<std::string, comprovante> por_cnpj;
    for (const auto& l : linhas) {
        // Compares the first four characters, so for "2021" the line "2021-05" stays and "2020-12"
        // is skipped. An ano that is not four characters long matches nothing.
        if (l.competencia.compare(0, 4, ano) != 0) continue;
        // The entry is created by the supplier's first line and found again by the later ones. As
        // this comes after the year test, every entry ends up with at least one line, which the
        // call to back() below relies on.
        comprovante& c = por_cnpj[l.cnpj];
        c.ano = ano;
        c.cnpj = l.cnpj;
        c.linhas.push_back(l);
    }
    std::vector<comprovante> r;
    for (auto& [cnpj, c] : por_cnpj) {
        // Months written "AAAA-MM" sort by date as plain text. The sort has to come before the
        // name is taken, since back() is the latest month only once the lines are in order; being
        // stable, it leaves lines of equal month and natureza in the order they were given.
        std::stable_sort(c.linhas.begin(), c.linhas.end(), [](const auto& a, const auto& b) {
            return std::pair(a.competencia, a.natureza) < std::pair(b.competencia, b.natureza);
        });
        // The name it was last paid under.
        c.fornecedor = c.linhas.back().fornecedor;
        r.push_back(std::move(c));
    }
    return r;
}

// Returns the bytes and leaves writing them to the caller. The lambda holds its arguments by
// reference, so it may only run while this call lasts.
std::string pdf(const comprovante& c, const contribuinte::orgao& o, const std::string& emitido_em) {
    return escrita_pdf::gerar(
        nome_arquivo(c.cnpj), [&](escrita_pdf::diagramador& d) { escrever(d, c, o, emitido_em); },
        O_QUE);
}

}  // namespace velmora::comprovante
