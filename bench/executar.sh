#!/usr/bin/env bash
# The whole `processar` run on a 1,000-page report of each layout against the MuPDF floor
# (structured text of every page, built and dropped). See bench/README.md.
#
#   bench/executar.sh [RODADAS]        (default 5 rounds per layout)
#
# Builds a Release tree in build-bench/ (once; later calls only rebuild what changed),
# writes the rate table and the two reports into build-bench/dados/, then alternates
# floor, processar, floor, processar ... on each report, so that both sides of a pair
# meet the same machine load. Prints every pair, the medians, the ratios and the peak RSS.
set -euo pipefail

RODADAS=${1:-5}
PAGINAS=1000
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELMORA_BENCH_BUILD:-$RAIZ/build-bench}
DADOS=$BUILD/dados

if ! [[ $RODADAS =~ ^[1-9][0-9]*$ ]]; then
  echo "uso: bench/executar.sh [RODADAS]" >&2
  exit 2
fi
if ! [ -x /usr/bin/time ]; then
  echo "falta /usr/bin/time (pacote 'time'), que mede o pico de memória" >&2
  exit 2
fi

if ! [ -f "$BUILD/build.ninja" ]; then
  cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_BUILD_GUI=OFF -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=ON >/dev/null
fi
ninja -C "$BUILD" -j2 processar gerar_percentuais gerar_relatorio piso_mupdf >/dev/null
BIN=$BUILD/bin

mkdir -p "$DADOS"
cd "$DADOS"
"$BIN/gerar_percentuais" >/dev/null
for tipo in 1 2; do
  "$BIN/gerar_relatorio" --tipo "$tipo" --paginas "$PAGINAS" "tipo$tipo.pdf"
done

# Runs the command given; prints "milliseconds peak-RSS-in-KB". Fails when the command does.
medir() {
  local inicio fim
  inicio=$(date +%s%N)
  /usr/bin/time -f %M -o "$DADOS/rss.txt" "$@" >/dev/null
  fim=$(date +%s%N)
  echo "$(( (fim - inicio) / 1000000 )) $(tail -n 1 "$DADOS/rss.txt")"
}

mediana() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "Máquina: $(nproc) núcleos, carga $(cut -d' ' -f1-3 /proc/loadavg); $RODADAS rodadas, $PAGINAS páginas"
for tipo in 1 2; do
  pdf=tipo$tipo.pdf
  : >piso.txt
  : >processar.txt
  : >razoes.txt
  echo
  echo "== Tipo $tipo ($pdf)"
  printf '%-7s %10s %12s %8s\n' rodada "piso (ms)" "processar" razão
  for ((r = 1; r <= RODADAS; r++)); do
    read -r ms_piso kb_piso < <(medir "$BIN/piso_mupdf" "$pdf")
    rm -rf resultados
    read -r ms_proc kb_proc < <(medir "$BIN/processar" --percentuais entrada/percentuais.xlsx "$pdf")
    echo "$ms_piso $kb_piso" >>piso.txt
    echo "$ms_proc $kb_proc" >>processar.txt
    LC_ALL=C awk -v a="$ms_piso" -v b="$ms_proc" 'BEGIN {print b / a}' >>razoes.txt
    LC_ALL=C awk -v r="$r" -v a="$ms_piso" -v b="$ms_proc" \
      'BEGIN {printf "%-7s %10d %12d %8.2f\n", r, a, b, b / a}'
  done
  med_piso=$(cut -d' ' -f1 piso.txt | mediana)
  med_proc=$(cut -d' ' -f1 processar.txt | mediana)
  med_razao=$(mediana <razoes.txt)
  rss_piso=$(cut -d' ' -f2 piso.txt | sort -n | tail -n 1)
  rss_proc=$(cut -d' ' -f2 processar.txt | sort -n | tail -n 1)
  LC_ALL=C awk -v a="$med_piso" -v b="$med_proc" -v ra="$rss_piso" -v rb="$rss_proc" -v p="$PAGINAS" -v rz="$med_razao" 'BEGIN {
    printf "mediana piso      %7.0f ms  (%.3f ms/página)  pico %5.1f MB\n", a, a / p, ra / 1024
    printf "mediana processar %7.0f ms  (%.3f ms/página)  pico %5.1f MB\n", b, b / p, rb / 1024
    printf "razão processar/piso: %.2f entre as medianas, %.2f mediana das rodadas\n", b / a, rz
  }'
done
rm -f rss.txt piso.txt processar.txt razoes.txt
