/*
 * Keeps the built-in income-tax rate table as two constant lists, turns it into a workbook and
 * reads such workbooks back. For writing, gravar has tabela_percentuais join each service to the
 * fraction of its DARF group, saves the result and has resumo count that same table; main prints
 * the counts. For reading, ler_verificada loads a workbook and passes it through verificar before
 * handing it on. A fault in the built-in data, or a table that resumo cannot count, raises
 * std::logic_error, while a workbook that is no rate table raises erro with a message for the
 * user.
 */
#include "correspondencia/gerar_percentuais.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/caminhos.h"
#include "base/erro.h"
#include "base/numeros.h"
#include "base/pastas.h"
#include "base/saida.h"
#include "base/texto.h"
#include "planilhas/leitor_planilha.h"
#include "planilhas/xlsx_escrita.h"

namespace velmora::gerar_percentuais {

namespace {

// The single sheet that gravar writes. verificar never sees a sheet name: a table is recognised by
// its columns alone, so renaming the sheet in a workbook does not make it unusable.
const std::string NOME_ABA = "Sheet1";

// Walks the ten groups until the code matches as text, so "0000" must be spelled with its four
// zeros. The reference points into the static list of IR() and stays valid after the call. For
// "6190" it gives the group with the fraction 0.048.
const grupo_ir& grupo_de(const std::string& codigo) {
    for (const auto& g : IR())
        if (g.codigo == codigo) return g;
    // The codes come from SERVICOS, not from a user, so an unknown one means the two lists
    // disagree. That is why this is a logic_error and not an erro.
    throw std::logic_error("serviço com grupo DARF desconhecido: " + codigo);
}

// "0000" is written as 0: the workbook holds the code as a whole number.
std::int64_t codigo_numerico(const std::string& codigo) {
    // from_chars leaves n untouched when it fails, but that value never gets out, because the
    // check below throws first.
    std::int64_t n = 0;
    // from_chars ignores the locale and skips no blanks, so " 6147" is refused. Leading zeros are
    // accepted, which is how "0000" becomes 0.
    const auto r = std::from_chars(codigo.data(), codigo.data() + codigo.size(), n);
    // Both tests are needed. The error code catches an empty text, one that starts with no digit
    // and a number too large for 64 bits; the pointer catches leftovers, since "61A7" would
    // otherwise pass as 61.
    if (r.ec != std::errc{} || r.ptr != codigo.data() + codigo.size())
        throw std::logic_error("código DARF não numérico: " + codigo);
    return n;
}

// Turns a column name into its position, so resumo does not depend on the order of the columns.
// The optional is tested before it is dereferenced; a missing column ends the call with an
// exception and never yields a position.
std::size_t coluna_obrigatoria(const tabela& t, const std::string& nome) {
    const auto c = t.coluna(nome);
    if (!c) throw std::logic_error("tabela de percentuais sem a coluna " + nome);
    return *c;
}

// The counterpart of coluna_obrigatoria for a single cell: a value that numero cannot read stops
// the whole summary instead of being counted as zero, which would pass for a row without
// withholding. The column name serves the message alone.
double numero_obrigatorio(const celula& c, const std::string& coluna) {
    const auto v = numero(c);
    if (!v) throw std::logic_error("tabela de percentuais: valor não numérico em " + coluna);
    return *v;
}

}  // namespace

// The list is built on the first call and kept for the rest of the run, so other static data may
// call this without depending on the order in which source files are initialised. Fractions are of
// one, not percentages: 0.012 is 1.2 %. Each group code used in SERVICOS must appear here, or
// tabela_percentuais throws. The reverse is not required: 8767, 8850 and 8863 have no service in
// the built-in list, so they get no line in its summary.
const std::vector<grupo_ir>& IR() {
    // The income-tax share alone; CSLL, COFINS and PIS withheld with it are not included.
    static const std::vector<grupo_ir> grupos{
        {"6147", 0.012},   // goods, works with materials, medical services, freight
        {"9060", 0.0024},  // fuels from refineries, producers or importers
        {"8739", 0.0024},  // fuels and gas from distributors or retailers
        {"8767", 0.012},   // goods at a zero PIS/COFINS rate, freight abroad
        {"6175", 0.024},   // passenger transport within the country
        {"8850", 0.024},   // passenger transport abroad
        {"8863", 0.0},     // cooperatives and professional associations
        {"6188", 0.024},   // banking services, health insurance
        {"6190", 0.048},   // every other service
        {"0000", 0.0},     // no withholding
    };
    return grupos;
}

// Each entry gives the text, the DARF group, the review flag, the note and the natureza, in the
// order of the fields of servico. The initialisation is positional and all five are strings, so
// swapping two of them still compiles. The rate is not repeated here: it comes from the group
// through grupo_de, so changing one fraction in IR() changes it for each service of that group.
// resumo recognises the flag only as exactly "S". Entries of group 0000 leave the natureza empty,
// which becomes a missing cell.
const std::vector<servico>& SERVICOS() {
    // The order is data: matching tries the services in this order and, among equally
    // similar ones, the earlier wins.
    // The last field is the natureza do rendimento of the EFD-Reinf (Tabela 01, group 17)
    // that the description and the DARF group call for: goods 17009, medicines 17008, works
    // and services that use materials 17003 and 17004, every service without a natureza of its
    // own 17099. Where a description spans two naturezas it takes the first that it names
    // (medical, dental and laboratory: hospital services, 17005; cleaning material and
    // hygiene products: goods, 17009). Each body's accountant may set another in the table.
    // clang-format off
    static const std::vector<servico> servicos{
        // 6147: goods; works, maintenance and making-up that use materials; medical, dental and
        // laboratory services; freight.
        {"FORNECIMENTO DE ALIMENTAÇÃO", "6147", "N", "", "17001"},
        {"GÊNEROS DE ALIMENTAÇÃO", "6147", "N", "", "17001"},
        {"SERVIÇOS DE ENERGIA ELÉTRICA", "6147", "N", "", "17002"},
        {"ILUMINAÇÃO PÚBLICA", "6147", "N", "Energia elétrica — iluminação", "17002"},
        {"OBRAS E INSTALAÇÕES", "6147", "N", "Construção civil com emprego de materiais", "17004"},
        {"OBRAS EM ANDAMENTO", "6147", "N", "Construção civil em execução", "17004"},
        {"MANUTENÇÃO E CONSERVAÇÃO DE BENS", "6147", "N", "Serviço com emprego de materiais (art. 2º, I)", "17003"},
        {"MANUTENÇÃO E CONSERVAÇÃO DE MÁQUINAS E EQUIPAMENTOS", "6147", "N", "Serviço com emprego de materiais", "17003"},
        {"SERVIÇO MÉDICO-HOSPITALAR, ODONTOLÓGICO E LABORATORIAL", "6147", "N", "Arts. 30 e 31 da IN 1.234/2012", "17005"},
        {"SERVIÇOS ODONTOLÓGICOS", "6147", "N", "Incluso em serviços médico-hospitalares", "17005"},
        {"FRETES E TRANSPORTES DE ENCOMENDAS", "6147", "N", "Transporte de cargas (exceto 8767)", "17006"},
        {"MATERIAL DE CONSUMO", "6147", "N", "", "17009"},
        {"OUTROS MATERIAIS DE CONSUMO", "6147", "N", "", "17009"},
        {"MATERIAL DE LIMPEZA E PRODUÇÃO DE HIGIENE PESSOAL", "6147", "N", "Material (bem), não serviço de limpeza", "17009"},
        {"MATERIAL DE EXPEDIENTE", "6147", "N", "", "17009"},
        {"MATERIAL FARMACOLÓGICO", "6147", "N", "", "17008"},
        {"MEDICAMENTOS", "6147", "N", "Produtos farmacêuticos", "17008"},
        {"MEDICAMENTOS PARA USO DOMICILIAR", "6147", "N", "Produtos farmacêuticos", "17008"},
        {"MATERIAL HOSPITALAR", "6147", "N", "", "17009"},
        {"MATERIAL HOSPITALAR - ÓRTESES, PRÓTESES E MATERIAIS ESPECIAIS", "6147", "N", "", "17009"},
        {"OUTROS MATERIAIS MÉDICOS HOSPITALARES", "6147", "N", "", "17009"},
        {"MATERIAL LABORATORIAL", "6147", "N", "", "17009"},
        {"MATERIAL ODONTOLÓGICO", "6147", "N", "", "17009"},
        {"MATERIAL ELÉTRICO E ELETRÔNICO", "6147", "N", "", "17009"},
        {"MATERIAL DE UNIFORMES, TECIDOS E AVIAMENTOS", "6147", "N", "", "17009"},
        {"MATERIAL DE PROTEÇÃO E SEGURANÇA", "6147", "N", "", "17009"},
        {"MATERIAL PARA MANUTENÇÃO DE BENS", "6147", "N", "Inclui bens móveis e imóveis", "17009"},
        {"MATERIAL PARA MANUTENÇÃO DE VEÍCULOS", "6147", "N", "", "17009"},
        {"MATERIAL EDUCACIONAL E CULTURAL", "6147", "N", "", "17009"},
        {"MATERIAL EDUCATIVO E ESPORTIVO", "6147", "N", "", "17009"},
        {"MATERIAL DIDÁTICO", "6147", "N", "", "17009"},
        {"MATERIAL DE CAMA, MESA E BANHO", "6147", "N", "", "17009"},
        {"MATERIAL PARA FESTIVIDADES E HOMENAGENS", "6147", "N", "", "17009"},
        {"MATERIAL PARA DISTRIBUIÇÃO GRATUITA", "6147", "N", "", "17009"},
        {"MATERIAL DE COPA E COZINHA", "6147", "N", "", "17009"},
        {"MATERIAL PARA COMUNICAÇÕES", "6147", "N", "", "17009"},
        {"MATERIAL PARA REABILITAÇÃO PROFISSIONAL", "6147", "N", "", "17009"},
        {"MATERIAL DESTINADO A ASSISTÊNCIA SOCIAL", "6147", "N", "", "17009"},
        {"MATERIAL DESTINADO A CONTRIBUINTE", "6147", "N", "Material entregue a contribuintes", "17009"},
        {"MATERIAL DE PROCESSAMENTO DE DADOS", "6147", "N", "", "17009"},
        {"MATERIAL QUÍMICO", "6147", "N", "", "17009"},
        {"MATERIAL DE COUDELARIA OU DE USO ZOOTÉCNICO", "6147", "N", "", "17009"},
        {"MATERIAL DE ACONDICIONAMENTO E EMBALAGEM", "6147", "N", "", "17009"},
        {"MATERIAL DE SINALIZAÇÃO VISUAL E AFINS", "6147", "N", "", "17009"},
        {"MATERIAL DE MANOBRA E PATRULHAMENTO", "6147", "N", "", "17009"},
        {"MATERIAL TÉCNICO PARA SELEÇÃO E TREINAMENTO", "6147", "N", "", "17009"},
        {"ALIMENTOS PARA ANIMAIS", "6147", "N", "Insumo agropecuário", "17009"},
        {"ANIMAIS PARA PESQUISA E ABATE", "6147", "N", "", "17009"},
        {"SEMENTES, MUDAS DE PLANTAS", "6147", "N", "Produtos hortícolas/agropecuários", "17009"},
        {"FERRAMENTAS", "6147", "N", "", "17009"},
        {"EXPLOSIVOS E MUNIÇÕES", "6147", "N", "", "17009"},
        {"SOBRESSALENTES, MÁQUINAS E MOTORES", "6147", "N", "", "17009"},
        {"UNIFORMES, TECIDOS E AVIAMENTOS", "6147", "N", "", "17009"},
        {"CONFECÇÃO DE UNIFORMES, BANDEIRAS E FLÂMULAS", "6147", "N", "Serviço com emprego de materiais", "17003"},
        {"CONFECÇÃO DE MATERIAL DE ACONDICIONAMENTO", "6147", "N", "Serviço com emprego de materiais", "17003"},
        {"SERVIÇOS FUNERÁRIOS", "6147", "N", "", "17003"},
        {"AQUISIÇÃO DE SOFTWARES DE APLICATIVOS", "6147", "N", "Tratado como bem/mercadoria", "17009"},
        {"BANDEIRAS, FLÂMULAS E INSÍGNIAS", "6147", "N", "", "17009"},
        {"MOBILIÁRIO EM GERAL", "6147", "N", "Bem permanente", "17009"},
        {"EQUIPAMENTOS DE PROCESSAMENTO DE DADOS", "6147", "N", "Bem permanente", "17009"},
        {"MÁQUINAS, UTENSÍLIOS E EQUIPAMENTOS DIVERSOS", "6147", "N", "Bem permanente", "17009"},
        {"OUTROS MATERIAIS PERMANENTES", "6147", "N", "Bem permanente", "17009"},
        {"VEÍCULOS DE TRAÇÃO MECÂNICA", "6147", "N", "Bem permanente", "17009"},
        {"VEÍCULOS DIVERSOS", "6147", "N", "Bem permanente", "17009"},
        {"APARELHOS E UTENSÍLIOS DOMÉSTICOS", "6147", "N", "Bem permanente", "17009"},
        {"APARELHOS E EQUIPAMENTOS DE COMUNICAÇÃO", "6147", "N", "Bem permanente", "17009"},
        {"EQUIPAMENTOS E UTENSÍLIOS HIDRÁULICOS E ELÉTRICOS", "6147", "N", "Bem permanente", "17009"},
        {"EQUIPAMENTOS PARA ÁUDIO, VÍDEO E FOTO", "6147", "N", "Bem permanente", "17009"},
        {"EQUIPAMENTOS E MATERIAL PERMANENTE", "6147", "N", "Bem permanente genérico", "17009"},
        {"APARELHOS, EQUIPAMENTOS, UTENSÍLIOS MÉDICO-ODONTOLÓGICO E LABORATORIAL", "6147", "N", "Bem permanente", "17009"},
        {"INSTRUMENTOS MUSICAIS E ARTÍSTICOS", "6147", "N", "Bem permanente", "17009"},

        // 9060: fuels and lubricants bought from refineries, producers or importers.
        {"COMBUSTÍVEIS E LUBRIFICANTES AUTOMOTIVOS", "9060", "N", "", "17010"},
        {"COMBUSTÍVEIS E LUBRIFICANTES PARA OUTRAS FINALIDADES", "9060", "N", "", "17010"},

        // 8739: fuels, bottled gas and gas services bought from distributors or retailers.
        {"GÁS ENGARRAFADO", "8739", "N", "", "17013"},
        {"SERVIÇOS DE GÁS", "8739", "N", "", "17013"},

        // 6175: tickets and passenger transport within the country.
        {"PASSAGENS E TRANSPORTES", "6175", "N", "", "17023"},
        {"PASSAGENS PARA O PAÍS", "6175", "N", "Transporte de passageiros nacional", "17023"},
        {"TRANSPORTE ESCOLAR", "6175", "N", "", "17023"},
        {"TRANSPORTE DE SERVIDORES", "6175", "N", "", "17023"},

        // 6188: banking services and health insurance. Other insurance belongs to 6190, so the
        // generic insurance entry asks for review.
        {"SERVIÇOS BANCÁRIOS", "6188", "N", "", "17026"},
        {"SEGUROS EM GERAL", "6188", "S", "Verificar: seguro saúde → 6188; demais seguros → 6190", "17026"},

        // 6190: every service that no other group takes. Where a kind of expense could fall in
        // two groups it sits here, the higher rate ("Conservador: demais serviços").
        {"SERVIÇOS DE TELECOMUNICAÇÕES", "6190", "N", "", "17029"},
        {"TELEFONIA FIXA E MÓVEL", "6190", "N", "", "17029"},
        {"SERVIÇOS DE ÁGUA E ESGOTO", "6190", "N", "", "17028"},
        {"LIMPEZA E CONSERVAÇÃO", "6190", "N", "Prestação de serviço; material de limpeza = 6147", "17032"},
        {"VIGILÂNCIA", "6190", "N", "", "17031"},
        {"LOCAÇÃO DE MÁQUINAS E EQUIPAMENTOS", "6190", "N", "", "17035"},
        {"LOCAÇÃO DE IMÓVEIS", "6190", "N", "", "17035"},
        {"LOCAÇÃO DE SOFTWARES", "6190", "N", "", "17035"},
        {"LOCAÇÃO DE BENS MÓVEIS E OUTRAS NATUREZAS", "6190", "N", "", "17035"},
        {"HOSPEDAGEM DE SISTEMAS E COMUNICAÇÃO", "6190", "N", "", "17099"},
        {"HOSPEDAGENS", "6190", "N", "", "17099"},
        {"SERVIÇOS TÉCNICOS PROFISSIONAIS", "6190", "N", "", "17099"},
        {"CONSULTORIA TÉCNICA", "6190", "N", "", "17099"},
        {"SERVIÇOS DE PUBLICIDADE", "6190", "N", "", "17099"},
        {"SERVIÇOS DE PUBLICIDADE DE UTILIDADE PÚBLICA", "6190", "N", "", "17099"},
        {"SERVIÇOS DE PUBLICIDADE LEGAL", "6190", "N", "", "17099"},
        {"PRODUÇÕES JORNALÍSTICAS", "6190", "N", "Publicidade / comunicação", "17099"},
        {"SERVIÇOS GRÁFICOS", "6190", "N", "Conservador: demais serviços", "17099"},
        {"SERVIÇOS DE ÁUDIO, VÍDEO E FOTO", "6190", "N", "", "17099"},
        {"ASSINATURAS DE PERIÓDICOS E ANUIDADES", "6190", "N", "Conservador: demais serviços", "17099"},
        // NOTE: administrative, technical and operational support is let labour (the expense
        // element 37 of public accounts), hence 17033 and not 17099.
        {"SERVIÇO DE APOIO ADMINISTRATIVO, TÉCNICO E OPERACIONAL", "6190", "N", "", "17033"},
        {"SERVIÇO DE SELEÇÃO E TREINAMENTO", "6190", "N", "", "17099"},
        {"TREINAMENTO E CAPACITAÇÃO EM TIC", "6190", "N", "Treinamento / capacitação", "17099"},
        {"EXPOSIÇÕES, CONGRESSOS E CONFERÊNCIAS", "6190", "N", "", "17099"},
        {"FESTIVIDADES E HOMENAGENS", "6190", "N", "", "17099"},
        {"SERVIÇOS DE CÓPIAS E REPRODUÇÃO DE DOCUMENTOS", "6190", "N", "", "17099"},
        {"SERVIÇOS DE PROCESSAMENTO DE DADOS", "6190", "N", "", "17099"},
        {"DESPESAS DE TELEPROCESSAMENTO", "6190", "N", "Processamento de dados remoto", "17099"},
        {"MANUTENÇÃO DE SOFTWARE", "6190", "N", "Serviço de TI", "17099"},
        {"DESENVOLVIMENTO DE SOFTWARE", "6190", "N", "Serviço de TI", "17099"},
        {"SUPORTE A USUÁRIOS DE TIC", "6190", "N", "Serviço de TI", "17099"},
        {"SERVIÇOS DE COMUNICAÇÃO EM GERAL", "6190", "N", "", "17099"},
        {"SERVIÇOS DE ANÁLISES E PESQUISAS CIENTÍFICAS", "6190", "N", "", "17099"},
        {"SERVIÇOS JUDICIÁRIOS", "6190", "N", "", "17099"},
        {"SERVIÇOS EXTRAORDINÁRIOS", "6190", "N", "Conservador: demais serviços", "17099"},
        {"SERVIÇOS DOMÉSTICOS", "6190", "N", "", "17099"},
        {"SERVIÇOS RELACIONADOS À INDUSTRIALIZAÇÃO", "6190", "N", "", "17099"},
        {"CAPATAZIA, ESTIVA E PESAGEM", "6190", "N", "Serviços portuários", "17099"},
        {"COMISSÕES E CORRETAGENS", "6190", "N", "Intermediação", "17034"},
        {"ESTUDOS E PROJETOS", "6190", "N", "Consultoria / serviços técnicos", "17099"},
        {"OUTROS SERVIÇOS DE TERCEIROS - PESSOA JURÍDICA", "6190", "N", "Categoria residual", "17099"},
        {"ORGANIZAÇÕES DE SOCIEDADE CIVIL", "6190", "N", "", "17099"},
        // Payees or payments whose treatment needs a person's judgement: flagged for review.
        {"INSTITUIÇÕES DE CARÁTER ASSISTENCIAL, CULTURAL E EDUCATIVO", "6190", "S", "Verificar: se for cooperativa/assoc. profissional → 8863 (IR isento)", "17099"},
        {"INSTITUIÇÕES DE PESQUISA E DESENVOLVIMENTO", "6190", "S", "Verificar: se for cooperativa/assoc. profissional → 8863 (IR isento)", "17099"},
        {"IMPOSTO SOBRE PROPRIEDADE PREDIAL E TERRITORIAL URBANA", "6190", "S", "Pagamento de tributo: verificar se há incidência de IRRF", "17099"},
        {"JUROS", "6190", "S", "Pode não incidir IRRF dependendo da natureza; verificar", "17099"},
        {"ENCARGOS FINANCEIROS", "6190", "S", "Verificar natureza: juros/multa podem não incidir IRRF", "17099"},
        {"INDENIZAÇÕES", "6190", "S", "Indenizações em geral geralmente não incidem IRRF", "17099"},
        {"RESTITUIÇÕES", "6190", "S", "Restituições não são serviços; verificar incidência", "17099"},
        {"TAXAS", "6190", "S", "Pagamento de taxas governamentais: verificar incidência", "17099"},
        {"DIÁRIAS", "6190", "S", "Diárias PJ: verificar regime e incidência", "17099"},
        {"OUTRAS CONTRIBUIÇÕES", "6190", "S", "Verificar natureza da contribuição", "17099"},
        {"OUTRAS DESPESAS DE PESSOAL", "6190", "S", "Verificar: pode não incidir IRRF PJ", "17099"},

        // 0000: no withholding: payroll, taxes and contributions, public debt, fines, court-ordered
        // payments, grants, land.
        {"SALÁRIO", "0000", "N", "Folha de pagamento — não incide IRRF PJ", ""},
        {"VENCIMENTOS E SALÁRIOS", "0000", "N", "Folha de pagamento", ""},
        {"SALÁRIO-FAMÍLIA", "0000", "N", "Benefício previdenciário", ""},
        {"CONTRATAÇÃO POR TEMPO DETERMINADO", "0000", "N", "Folha de pagamento", ""},
        {"OBRIGAÇÕES PATRONAIS", "0000", "N", "Encargos trabalhistas", ""},
        {"GRATIFICAÇÃO POR EXERCÍCIO DE FUNÇÕES", "0000", "N", "Folha de pagamento", ""},
        {"JETONS E GRATIFICAÇÕES A CONSELHEIROS", "0000", "N", "Remuneração de conselheiros", ""},
        {"PASEP", "0000", "N", "Contribuição social", ""},
        {"PIS", "0000", "N", "Contribuição social", ""},
        {"CONTRIBUIÇÕES PREVIDENCIÁRIAS - INSS", "0000", "N", "Contribuição previdenciária", ""},
        {"CONTRIBUIÇÕES PREVIDENCIÁRIAS - RPPS", "0000", "N", "Contribuição previdenciária", ""},
        {"CONTRIBUIÇÃO SINDICAL", "0000", "N", "Contribuição sindical", ""},
        {"OBRIGAÇÕES TRIBUTÁRIAS E CONTRIBUTIVAS", "0000", "N", "Tributos e contribuições", ""},
        {"AMORTIZAÇÃO DA DÍVIDA CONTRATUAL", "0000", "N", "Dívida pública", ""},
        {"VARIAÇÃO CAMBIAL DA DÍVIDA CONTRATUAL", "0000", "N", "Dívida pública", ""},
        {"ENCARGOS PELA HONRA DE AVAIS E GARANTIAS", "0000", "N", "Dívida pública / garantias", ""},
        {"MULTAS DEDUTÍVEIS", "0000", "N", "Multas — não incide IRRF PJ", ""},
        {"MULTAS INDEDUTÍVEIS", "0000", "N", "Multas — não incide IRRF PJ", ""},
        {"MULTAS", "0000", "N", "Multas — não incide IRRF PJ", ""},
        {"PRECATÓRIOS JUDICIAIS", "0000", "N", "Pagamento judicial", ""},
        {"PRECATÓRIOS - ATIVO CIVIL", "0000", "N", "Pagamento judicial", ""},
        {"PRECATÓRIOS - INATIVO CIVIL", "0000", "N", "Pagamento judicial", ""},
        {"SENTENÇAS JUDICIAIS", "0000", "N", "Pagamento judicial", ""},
        {"SENTENÇAS JUDICIAIS - OUTRAS DESPESAS", "0000", "N", "Pagamento judicial", ""},
        {"DEPÓSITOS JUDICIAIS", "0000", "N", "Depósito judicial", ""},
        {"DEMAIS AUXÍLIOS FINANCEIROS A PESSOAS", "0000", "N", "Auxílio financeiro — não incide IRRF PJ", ""},
        {"AUXÍLIO FINANCEIRO TEMPORÁRIO", "0000", "N", "Auxílio financeiro", ""},
        {"DESPESAS DECORRENTES DE CONTRATO", "0000", "N", "Verificar natureza específica", ""},
        {"DESPESAS DE EXERCÍCIOS ANTERIORES", "0000", "N", "Regularização contábil", ""},
        {"PREMIAÇÕES CULTURAIS, ARTÍSTICAS E CIENTÍFICAS", "0000", "N", "Premiação — regime próprio", ""},
        {"TERRENOS", "0000", "N", "Aquisição de imóvel", ""},
    };
    // clang-format on
    return servicos;
}

// Makes one row per service, in the order of SERVICOS, and that order goes into the workbook. The
// group code changes from text to a number on the way, while the natureza stays text. It reads
// nothing from disk, so it can throw logic_error only if the built-in lists contradict each other.
tabela tabela_percentuais() {
    tabela t;
    // The rows below are filled by position, so this order and the order of the cells in each row
    // must change together.
    t.colunas = {COL_SERVICO, COL_PERCENTUAL, COL_CODIGO_DARF,
                 COL_REVISAO, COL_OBSERVACAO, COL_NATUREZA};
    // The number of rows is known beforehand, so the vector is allocated once and does not move
    // its rows while it grows.
    t.linhas.reserve(SERVICOS().size());
    for (const auto& s : SERVICOS()) {
        // The reference is good for the whole iteration because it points into the static list of
        // groups, not into a temporary.
        const grupo_ir& g = grupo_de(s.grupo);
        // "GÊNEROS DE ALIMENTAÇÃO" in group 6147 becomes the text, 0.012, 6147, "N", a missing
        // note and "17001". "SALÁRIO" in group 0000 becomes the text, 0.0, 0, "N", its note and a
        // missing natureza. An empty string is replaced by a default celula so that the absent
        // value is not stored as a text of length zero.
        t.linhas.push_back({
            celula{s.texto},
            celula{g.fracao},
            celula{codigo_numerico(g.codigo)},
            celula{s.revisao},
            s.observacao.empty() ? celula{} : celula{s.observacao},
            s.natureza.empty() ? celula{} : celula{s.natureza},
        });
    }
    return t;
}

// Goes through the rows once to count them, then lays out the text. Columns are found by name, so
// a table with other columns or another order works too, as long as the code and the rate are
// there and numeric in each row; otherwise it throws. The path is only shown, never opened.
std::vector<std::string> resumo(const tabela& t, const std::string& caminho) {
    const std::size_t c_codigo = coluna_obrigatoria(t, COL_CODIGO_DARF);
    const std::size_t c_percentual = coluna_obrigatoria(t, COL_PERCENTUAL);
    // The review column may be missing, so it is looked up without the check used for the other
    // two; without it no row counts as marked.
    const auto c_revisao = t.coluna(COL_REVISAO);

    // Ordered by the code as a number, then by the fraction.
    std::map<std::pair<std::int64_t, double>, std::size_t> por_grupo;
    // com_incidencia and nao_incide never share a row, but a row with code 0 and the flag "S"
    // counts in both nao_incide and revisao. In the built-in table no row does that, so the counts
    // 122, 12 and 31 add up to its 165 services.
    std::size_t com_incidencia = 0, revisao = 0, nao_incide = 0;
    for (const auto& linha : t.linhas) {
        // The cast drops any decimals, so 6147.0 becomes 6147. A row too short to hold the column
        // makes at() throw std::out_of_range instead of reading past its end.
        const auto codigo =
            static_cast<std::int64_t>(numero_obrigatorio(linha.at(c_codigo), COL_CODIGO_DARF));
        const double fracao = numero_obrigatorio(linha.at(c_percentual), COL_PERCENTUAL);
        // get_if gives a null pointer when the cell holds something other than text, for instance
        // when it is missing. Together with the absent column this leaves one case to test: no
        // pointer, not marked.
        const auto* flag =
            c_revisao ? std::get_if<texto_compartilhado>(&linha.at(*c_revisao)) : nullptr;
        // The comparison is exact: "N", "s" and "S " all leave the row unmarked.
        const bool marcado = flag && *flag == "S";
        // A new key starts at zero and is then incremented. Because the fraction is part of the
        // key, a table that gives one code two different rates shows a line for each, which makes
        // the disagreement visible.
        ++por_grupo[{codigo, fracao}];
        // This count stands apart from the chain below, so a marked row is counted here whatever
        // its code is.
        if (marcado) ++revisao;
        // Code 0 is tested first, so such a row is never counted as withheld, marked or not. A
        // marked row with another code is left out of com_incidencia because its treatment is
        // still open.
        if (codigo == 0)
            ++nao_incide;
        else if (!marcado)
            ++com_incidencia;
    }

    // Each element is one line without a line break, and an empty element is a blank line; main
    // hands them to the printer one by one.
    std::vector<std::string> linhas;
    linhas.push_back("Gerado: " + caminho + "  (" + std::to_string(t.n_linhas()) + " serviços)");
    linhas.emplace_back();
    linhas.emplace_back("Serviços por grupo / alíquota IR:");
    // The map yields the keys in ascending order, so the group without withholding comes first.
    // The built-in table gives seven lines: 0, 6147, 6175, 6188, 6190, 8739 and 9060.
    for (const auto& [chave, n] : por_grupo) {
        // The fraction turns into a percentage only for display: 0.012 is shown as 1.20%, padded
        // to six characters so that the columns line up. The 71 services of group 6147 end in "71
        // serviço(s)".
        const auto& [codigo, fracao] = chave;
        // "  DARF    0  IR  0.00%  →  31 serviço(s)"
        linhas.push_back("  DARF " + texto::alinhar_direita(std::to_string(codigo), 4) + "  IR " +
                         texto::alinhar_direita(numeros::fixo(fracao * 100.0, 2) + "%", 6) +
                         "  →  " + std::to_string(n) + " serviço(s)");
    }
    linhas.emplace_back();
    linhas.emplace_back("Resumo:");
    // The labels are padded by hand so that the colons stand below each other; a changed label
    // needs the same width.
    linhas.push_back("  Com incidência de IRRF  : " + std::to_string(com_incidencia));
    linhas.push_back("  Marcados para revisão   : " + std::to_string(revisao));
    linhas.push_back("  NÃO INCIDE (grupo 0000) : " + std::to_string(nao_incide));
    return linhas;
}

// The folder has to exist before the workbook is saved in it, so it comes first. The summary is
// made from the table in memory and not from the saved file, and only after saving: if that
// throws, the caller gets no lines announcing a file that was not written.
std::vector<std::string> gravar(const std::string& caminho) {
    // The text becomes a path object just to split off the folder, then returns to UTF-8 so that
    // names with accents survive on Windows. "entrada/percentuais.xlsx" gives "entrada"; a bare
    // file name gives an empty text, and then there is no folder to make.
    const std::string pasta = caminhos::utf8(caminhos::de_utf8(caminho).parent_path());
    if (!pasta.empty()) pastas::garantir(pasta);
    const tabela t = tabela_percentuais();
    xlsx::salvar(caminho, {xlsx::aba_de_tabela(NOME_ABA, t)});
    return resumo(t, caminho);
}

// An ordinary function inside the namespace, not the entry point of the program. gravar runs to
// its end before the loop starts, so nothing is printed when writing fails.
void main() {
    for (const auto& linha : gravar(PERCENTUAIS_FILE)) saida::imprimir(linha);
}

// The checks go from the coarse to the fine: columns, then rows, then the text of each service.
// The later ones rely on the earlier ones. The values under the rate and code columns are not
// looked at here, so a table that passes can still make resumo throw.
void verificar(const tabela& t, const std::string& caminho) {
    const std::string arquivo = "'" + texto::seguro(texto::nome_arquivo(caminho)) + "'";
    std::vector<std::string> faltam;
    // All missing columns are gathered before throwing, so the user can correct them in one go.
    // The review flag, the note and the natureza are not demanded. The list holds pointers to
    // avoid copying the names.
    for (const std::string* c : {&COL_SERVICO, &COL_PERCENTUAL, &COL_CODIGO_DARF})
        if (!t.coluna(*c)) faltam.push_back("\"" + *c + "\"");
    if (!faltam.empty()) {
        std::string lista;
        // The comma goes before each name but the first, as the list is still empty then: two
        // missing columns read "SERVIÇO", "CÓDIGO DARF".
        for (const auto& f : faltam) lista += (lista.empty() ? "" : ", ") + f;
        throw erro("O arquivo " + arquivo + " não é uma tabela de percentuais: falta(m) a(s) " +
                   "coluna(s) " + lista + " na primeira aba.");
    }
    if (t.n_linhas() == 0)
        throw erro("A tabela de percentuais " + arquivo + " não tem nenhum serviço.");
    // The dereference needs no test of its own, because a table without this column has already
    // been refused above.
    const std::size_t c = *t.coluna(COL_SERVICO);
    for (std::size_t i = 0; i < t.n_linhas(); ++i) {
        // A row may be shorter than the header; its missing cell is then treated as an empty one.
        // The reference keeps the temporary alive until the end of the iteration, so the pointer
        // taken from it below stays valid.
        const celula& v = c < t.linhas[i].size() ? t.linhas[i][c] : celula{};
        const auto* s = std::get_if<texto_compartilhado>(&v);
        // A number in this column is refused as well as a missing or blank text, since matching
        // works on words. The first bad row ends the check. The message adds 2 because i starts at
        // 0 and the header takes row 1 of the sheet: i = 0 is row 2.
        if (!s || texto::aparar(*s).empty())
            throw erro("A tabela de percentuais " + arquivo + " não tem o serviço da linha " +
                       std::to_string(i + 2) + " (coluna \"" + COL_SERVICO + "\").");
    }
}

// Callers that load a workbook through here can count on what verificar demands. The table is
// returned as it was read, with nothing corrected or filled in, and an exception from the reader
// passes through unchanged.
tabela ler_verificada(const std::string& caminho) {
    tabela t = leitor_planilha::ler_tabela(caminho);
    verificar(t, caminho);
    return t;
}

}  // namespace velmora::gerar_percentuais
