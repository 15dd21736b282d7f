#include "planilhas/zip_escrita.h"

#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::zip {

namespace {

constexpr std::uint32_t ASSINATURA_LOCAL = 0x04034b50;
constexpr std::uint32_t ASSINATURA_CENTRAL = 0x02014b50;
constexpr std::uint32_t ASSINATURA_FIM = 0x06054b50;
constexpr std::uint16_t VERSAO = 20;  // 2.0: deflate, no 64-bit extension
constexpr std::uint16_t DEFLATE = 8;
// Every entry is dated 1980-01-01 00:00, the first day a zip can say: the same workbook
// gives the same bytes.
constexpr std::uint16_t HORA_DOS = 0;
constexpr std::uint16_t DATA_DOS = (1 << 5) | 1;
constexpr std::size_t TAMANHO_SAIDA = 1 << 16;
// A local header is 30 bytes before the name; its CRC and sizes start at byte 14.
constexpr long DESLOCAMENTO_CRC = 14;

struct entrada {
    std::string nome;
    std::uint32_t crc = 0;
    std::uint64_t comprimido = 0, original = 0, posicao = 0;
};

void le16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

void le32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t em_32(std::uint64_t v) {
    if (v > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("o arquivo zip passa de 4 GiB");
    return static_cast<std::uint32_t>(v);
}

[[noreturn]] void falhar_na_escrita() {
    throw falha_de_escrita(errno != 0 ? errno : EIO, std::generic_category());
}

}  // namespace

struct escritor::estado {
    // What the writing thread does, in the order asked.
    struct pedido {
        enum class tipo { abrir, escrever, concluir } o_que;
        std::string bytes;  // the entry's name, or the bytes to add
    };

    ~estado() {
        if (z_pronto) ::deflateEnd(&z);
    }

    void iniciar(std::FILE* arquivo, int nivel);
    void abrir(std::string_view nome);
    void escrever(std::string_view bytes);
    void concluir();

    // The writing thread: takes the requests in order until the archive is complete or a
    // request fails; a failure is kept for the caller and the rest is dropped.
    void trabalhar() {
        for (;;) {
            pedido p;
            {
                std::unique_lock<std::mutex> trava(mutex);
                mudou.wait(trava, [&] { return !fila.empty() || parar; });
                if (fila.empty()) return;
                p = std::move(fila.front());
                fila.pop_front();
            }
            mudou.notify_all();
            try {
                switch (p.o_que) {
                    case pedido::tipo::abrir:
                        abrir(p.bytes);
                        break;
                    case pedido::tipo::escrever:
                        escrever(p.bytes);
                        break;
                    case pedido::tipo::concluir:
                        concluir();
                        break;
                }
            } catch (...) {
                std::lock_guard<std::mutex> trava(mutex);
                falha = std::current_exception();
                fila.clear();
                parar = true;
            }
            {
                std::lock_guard<std::mutex> trava(mutex);
                if (p.o_que == pedido::tipo::concluir) parar = true;
                livres.push_back(std::move(p.bytes));
            }
            mudou.notify_all();
            if (p.o_que == pedido::tipo::concluir) return;
        }
    }

    // Hands a request to the writing thread, waiting while it is behind by FILA_MAXIMA.
    void pedir(pedido::tipo o_que, std::string_view bytes) {
        std::unique_lock<std::mutex> trava(mutex);
        mudou.wait(trava, [&] { return fila.size() < FILA_MAXIMA || falha || parar; });
        if (falha) std::rethrow_exception(falha);
        if (parar) throw std::logic_error("zip: arquivo já concluído");
        std::string b;
        if (!livres.empty()) {
            b = std::move(livres.back());
            livres.pop_back();
        }
        b.assign(bytes);
        fila.push_back({o_que, std::move(b)});
        trava.unlock();
        mudou.notify_all();
    }

    // Waits for the writing thread to end; rethrows what failed there.
    void esperar() {
        if (trabalhador.joinable()) trabalhador.join();
        if (falha) std::rethrow_exception(falha);
    }

    static constexpr std::size_t FILA_MAXIMA = 2;
    std::mutex mutex;
    std::condition_variable mudou;
    std::deque<pedido> fila;
    std::vector<std::string> livres;  // blocks to reuse
    bool parar = false;
    std::exception_ptr falha;
    std::thread trabalhador;

    std::FILE* f = nullptr;
    z_stream z{};
    bool z_pronto = false;
    bool aberta = false;
    std::uint64_t posicao = 0;  // bytes written to the file so far
    std::vector<entrada> entradas;
    std::vector<unsigned char> saida = std::vector<unsigned char>(TAMANHO_SAIDA);

    void gravar(const void* dados, std::size_t n) {
        errno = 0;
        if (n > 0 && std::fwrite(dados, 1, n, f) != n) falhar_na_escrita();
        posicao += n;
    }

    void ir_para(std::uint64_t onde) {
        errno = 0;
#ifdef _WIN32
        if (_fseeki64(f, static_cast<long long>(onde), SEEK_SET) != 0) falhar_na_escrita();
#else
        if (fseeko(f, static_cast<off_t>(onde), SEEK_SET) != 0) falhar_na_escrita();
#endif
    }

    // Runs deflate over what zlib holds as input, writing out each full output buffer.
    void deflacionar(int modo) {
        for (;;) {
            z.next_out = saida.data();
            z.avail_out = static_cast<uInt>(saida.size());
            const int r = ::deflate(&z, modo);
            if (r == Z_STREAM_ERROR) throw std::logic_error("deflate: estado inválido");
            gravar(saida.data(), saida.size() - z.avail_out);
            if (modo == Z_FINISH ? r == Z_STREAM_END : z.avail_out != 0) return;
        }
    }

    void fechar_entrada() {
        if (!aberta) return;
        z.next_in = nullptr;
        z.avail_in = 0;
        deflacionar(Z_FINISH);
        entrada& e = entradas.back();
        e.comprimido = z.total_out;
        e.original = z.total_in;
        // The sizes are known only now: they go into the local header written before the
        // data, and the file goes back to its end.
        std::string campos;
        le32(campos, e.crc);
        le32(campos, em_32(e.comprimido));
        le32(campos, em_32(e.original));
        const std::uint64_t fim = posicao;
        ir_para(e.posicao + DESLOCAMENTO_CRC);
        gravar(campos.data(), campos.size());
        ir_para(fim);
        posicao = fim;
        aberta = false;
        if (::deflateReset(&z) != Z_OK) throw std::logic_error("deflateReset");
    }
};

void escritor::estado::iniciar(std::FILE* arquivo, int nivel) {
    f = arquivo;
    // Raw deflate (negative window bits): the zip's own headers frame each entry.
    const int r = ::deflateInit2(&z, nivel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (r == Z_MEM_ERROR) throw std::bad_alloc();
    if (r != Z_OK) throw std::logic_error("deflateInit2");
    z_pronto = true;
}

void escritor::estado::abrir(std::string_view nome) {
    fechar_entrada();
    entrada e;
    e.nome = std::string(nome);
    e.posicao = posicao;
    em_32(e.posicao);
    e.crc = static_cast<std::uint32_t>(::crc32(0L, Z_NULL, 0));
    std::string h;
    le32(h, ASSINATURA_LOCAL);
    le16(h, VERSAO);
    le16(h, 0);  // flags: sizes in this header, patched when the entry ends
    le16(h, DEFLATE);
    le16(h, HORA_DOS);
    le16(h, DATA_DOS);
    le32(h, 0);  // CRC, compressed and original sizes: patched
    le32(h, 0);
    le32(h, 0);
    le16(h, static_cast<std::uint16_t>(e.nome.size()));
    le16(h, 0);  // no extra field
    h += e.nome;
    entradas.push_back(std::move(e));
    gravar(h.data(), h.size());
    aberta = true;
}

void escritor::estado::escrever(std::string_view bytes) {
    if (!aberta) throw std::logic_error("zip: nenhuma entrada aberta");
    entrada& e = entradas.back();
    // zlib counts in 32-bit units: a long buffer goes in slices.
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
        e.crc = static_cast<std::uint32_t>(::crc32(e.crc, p, static_cast<uInt>(n)));
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = static_cast<uInt>(n);
        deflacionar(Z_NO_FLUSH);
        bytes.remove_prefix(n);
    }
}

void escritor::estado::concluir() {
    fechar_entrada();
    const std::uint64_t inicio = posicao;
    std::string d;
    for (const entrada& e : entradas) {
        le32(d, ASSINATURA_CENTRAL);
        le16(d, VERSAO);  // made by: MS-DOS attributes, none set
        le16(d, VERSAO);
        le16(d, 0);
        le16(d, DEFLATE);
        le16(d, HORA_DOS);
        le16(d, DATA_DOS);
        le32(d, e.crc);
        le32(d, em_32(e.comprimido));
        le32(d, em_32(e.original));
        le16(d, static_cast<std::uint16_t>(e.nome.size()));
        le16(d, 0);  // extra
        le16(d, 0);  // comment
        le16(d, 0);  // disk
        le16(d, 0);  // internal attributes
        le32(d, 0);  // external attributes
        le32(d, em_32(e.posicao));
        d += e.nome;
    }
    if (entradas.size() > 0xFFFF) throw std::length_error("zip: entradas demais");
    const auto n = static_cast<std::uint16_t>(entradas.size());
    const std::uint32_t tamanho = em_32(d.size());
    le32(d, ASSINATURA_FIM);
    le16(d, 0);  // this disk
    le16(d, 0);  // the directory's disk
    le16(d, n);
    le16(d, n);
    le32(d, tamanho);
    le32(d, em_32(inicio));
    le16(d, 0);  // comment
    gravar(d.data(), d.size());
}

escritor::escritor(std::FILE* arquivo, int nivel) : m(std::make_unique<estado>()) {
    m->iniciar(arquivo, nivel);
    // NOTE: deflate takes two thirds of a workbook's writing: it runs on a thread of its own
    // while the next block's XML is made.
    m->trabalhador = std::thread([e = m.get()] { e->trabalhar(); });
}

escritor::~escritor() {
    {
        std::lock_guard<std::mutex> trava(m->mutex);
        m->parar = true;
        m->fila.clear();
    }
    m->mudou.notify_all();
    if (m->trabalhador.joinable()) m->trabalhador.join();
}

void escritor::abrir(std::string_view nome) {
    m->pedir(estado::pedido::tipo::abrir, nome);
}

void escritor::escrever(std::string_view bytes) {
    m->pedir(estado::pedido::tipo::escrever, bytes);
}

void escritor::concluir() {
    m->pedir(estado::pedido::tipo::concluir, {});
    m->esperar();
}

}  // namespace velmora::zip
