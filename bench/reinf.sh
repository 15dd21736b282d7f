#!/usr/bin/env bash
# The EFD-Reinf events of a 1,000-page report's result workbook against the MuPDF floor of
# that report: whole-process timings, alternated as in bench/executar.sh. See bench/README.md.
#
#   bench/reinf.sh [RODADAS]        (default 5 rounds per layout)
#
# In build-bench/dados/ (the tree bench/executar.sh uses): the rate table, the body's
# workbook, the two 1,000-page reports and their result workbooks (one processar run each),
# a test certificate made with the openssl command; then, per report, RODADAS times: the
# floor, the events alone (`reinf --sem-comprovantes`: the workbook read back, the events,
# their checks, the batches, the summaries and the list of what is not declared), the same
# signed (`--certificado`, its password on standard input), and the whole `reinf` with every
# supplier's statement. Prints the medians and each as a share of the floor; the statements
# are the whole run less the events.
set -euo pipefail

RODADAS=${1:-5}
PAGINAS=1000
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELMORA_BENCH_BUILD:-$RAIZ/build-bench}
DADOS=$BUILD/dados
SENHA=bench

if ! [[ $RODADAS =~ ^[1-9][0-9]*$ ]]; then
  echo "uso: bench/reinf.sh [RODADAS]" >&2
  exit 2
fi
for cmd in /usr/bin/time openssl; do
  command -v "$cmd" >/dev/null || { echo "falta $cmd" >&2; exit 2; }
done

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=ON >/dev/null
ninja -C "$BUILD" -j2 processar gerar_percentuais gerar_relatorio piso_mupdf reinf \
  gerar_contribuinte >/dev/null
BIN=$BUILD/bin

mkdir -p "$DADOS"
cd "$DADOS"
"$BIN/gerar_percentuais" >/dev/null
"$BIN/gerar_contribuinte"
openssl req -x509 -newkey rsa:2048 -nodes -keyout chave.pem -out cert.pem -days 30 \
  -subj "/C=BR/CN=PREFEITURA MUNICIPAL DE TESTE" 2>/dev/null
openssl pkcs12 -export -inkey chave.pem -in cert.pem -out orgao.pfx -passout "pass:$SENHA"
rm -rf resultados
for tipo in 1 2; do
  "$BIN/gerar_relatorio" --tipo "$tipo" --paginas "$PAGINAS" "tipo$tipo.pdf"
  "$BIN/processar" --percentuais entrada/percentuais.xlsx "tipo$tipo.pdf" >/dev/null
done

# Runs the command given, standard input from $ENTRADA; prints "wall-ms cpu-ms".
ENTRADA=/dev/null
medir() {
  local inicio fim
  inicio=$(date +%s%N)
  /usr/bin/time -f '%U %S' -o "$DADOS/tempo.txt" "$@" <"$ENTRADA" >/dev/null
  fim=$(date +%s%N)
  LC_ALL=C awk -v ms="$(( (fim - inicio) / 1000000 ))" \
    '{printf "%d %d\n", ms, ($1 + $2) * 1000 + 0.5}' <(tail -n 1 "$DADOS/tempo.txt")
}
mediana() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
coluna() { cut -d' ' -f"$2" "$1" | mediana; }

echo "Máquina: $(nproc) núcleos, carga $(cut -d' ' -f1-3 /proc/loadavg); $RODADAS rodadas, $PAGINAS páginas"
echo "Tempos em ms (parede, CPU); parte = eventos / piso."
for tipo in 1 2; do
  planilha=resultados/tipo${tipo}_irrf.xlsx
  # Each report's statements take only its own months (the two reports' months overlap, and
  # a year's statements take every month found beside the events).
  rm -rf resultados/reinf
  : >piso.txt
  : >sem.txt
  : >com.txt
  : >todo.txt
  for ((r = 1; r <= RODADAS; r++)); do
    ENTRADA=/dev/null
    piso=$(medir "$BIN/piso_mupdf" "tipo$tipo.pdf")
    sem=$(medir "$BIN/reinf" --sem-comprovantes "$planilha")
    todo=$(medir "$BIN/reinf" "$planilha")
    printf '%s\n' "$SENHA" >senha.txt
    ENTRADA=senha.txt
    com=$(medir "$BIN/reinf" --sem-comprovantes --certificado orgao.pfx "$planilha")
    echo "$piso" >>piso.txt
    echo "$sem" >>sem.txt
    echo "$com" >>com.txt
    echo "$todo" >>todo.txt
  done
  eventos=$(find resultados/reinf -name 'R-4020-*.xml' | wc -l)
  echo
  echo "== Tipo $tipo ($planilha, $eventos eventos)"
  LC_ALL=C awk -v pm="$(coluna piso.txt 1)" -v pc="$(coluna piso.txt 2)" \
    -v sm="$(coluna sem.txt 1)" -v sc="$(coluna sem.txt 2)" \
    -v cm="$(coluna com.txt 1)" -v cc="$(coluna com.txt 2)" \
    -v tm="$(coluna todo.txt 1)" -v tc="$(coluna todo.txt 2)" 'BEGIN {
    printf "mediana piso                  parede %6.0f  CPU %6.0f\n", pm, pc
    printf "mediana eventos               parede %6.0f  CPU %6.0f  parte %5.1f %% / %5.1f %%\n", sm, sc, 100 * sm / pm, 100 * sc / pc
    printf "mediana eventos assinados     parede %6.0f  CPU %6.0f  parte %5.1f %% / %5.1f %%\n", cm, cc, 100 * cm / pm, 100 * cc / pc
    printf "mediana reinf com comprovantes parede %5.0f  CPU %6.0f  parte %5.1f %% / %5.1f %%\n", tm, tc, 100 * tm / pm, 100 * tc / pc
    printf "comprovantes (diferença)      parede %6.0f  CPU %6.0f  parte %5.1f %% / %5.1f %%\n", tm - sm, tc - sc, 100 * (tm - sm) / pm, 100 * (tc - sc) / pc
  }'
done
rm -f tempo.txt piso.txt sem.txt com.txt todo.txt senha.txt chave.pem
