#!/usr/bin/env bash
# The whole `processar` run on scanned reports of both layouts, on 1, 2 and 4 cores, against
# the OCR floor (every page rendered at 300 dpi and read by one Tesseract with its defaults,
# on one core). See bench/README.md.
#
#   bench/ocr_executar.sh [RODADAS] [PAGINAS]      (default 5 rounds, 8-page scans)
#
# Builds the Release tree of bench/executar.sh (build-bench/, VELMORA_BENCH_BUILD picks another
# folder), writes the rate table and two scans made by gerar_relatorio --digitalizado into
# build-bench/dados_ocr/, then on each scan alternates, round after round, the floor on one core
# and processar on 1, 2 and 4 cores (taskset on the first cores this script may use;
# VELMORA_OCR_CPUS="0 1 2 3" names others), so that every run of a round meets the same machine
# load. Prints every round, the medians, pages per second, how processar scales with the cores
# and its ratios to the floor.
set -euo pipefail

RODADAS=${1:-5}
PAGINAS=${2:-8}
RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELMORA_BENCH_BUILD:-$RAIZ/build-bench}
DADOS=$BUILD/dados_ocr

if ! [[ $RODADAS =~ ^[1-9][0-9]*$ && $PAGINAS =~ ^[1-9][0-9]*$ ]]; then
  echo "uso: bench/ocr_executar.sh [RODADAS] [PAGINAS]" >&2
  exit 2
fi
for programa in /usr/bin/time taskset; do
  if ! command -v "$programa" >/dev/null; then
    echo "falta $programa (pacotes 'time' e 'util-linux')" >&2
    exit 2
  fi
done

# The CPUs this script may run on, one a word ("0-2,5" becomes "0 1 2 5").
cpus_permitidas() {
  local lista faixa
  lista=$(taskset -pc $$ | sed 's/.*: //')
  for faixa in ${lista//,/ }; do
    if [[ $faixa == *-* ]]; then seq "${faixa%-*}" "${faixa#*-}"; else echo "$faixa"; fi
  done | tr '\n' ' '
}
read -r -a CPUS <<<"${VELMORA_OCR_CPUS:-$(cpus_permitidas)}"
NUCLEOS=(1 2 4)
for n in "${NUCLEOS[@]}"; do
  if ((n > ${#CPUS[@]})); then
    echo "são precisos $n núcleos; este processo pode usar ${#CPUS[@]} (${CPUS[*]})" >&2
    exit 2
  fi
done
# The first n CPUs, comma-separated, for taskset.
primeiras() { local IFS=,; echo "${CPUS[*]:0:$1}"; }

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=ON >/dev/null
ninja -C "$BUILD" -j2 processar gerar_percentuais gerar_relatorio piso_ocr >/dev/null
BIN=$BUILD/bin

mkdir -p "$DADOS"
cd "$DADOS"
"$BIN/gerar_percentuais" >/dev/null
for tipo in 1 2; do
  "$BIN/gerar_relatorio" --tipo "$tipo" --paginas "$PAGINAS" --digitalizado "tipo$tipo.pdf"
done

# Runs the command given; prints "wall-ms cpu-ms peak-RSS-KB", CPU being user plus system
# time of the process and its threads. Fails when the command does, showing what it wrote on
# standard error (otherwise kept out of the table: processar reports divergent totals there).
medir() {
  local inicio fim
  inicio=$(date +%s%N)
  if ! /usr/bin/time -f '%U %S %M' -o "$DADOS/tempo.txt" "$@" >/dev/null 2>"$DADOS/erro.txt"; then
    cat "$DADOS/erro.txt" >&2
    return 1
  fi
  fim=$(date +%s%N)
  LC_ALL=C awk -v ms="$(((fim - inicio) / 1000000))" \
    '{printf "%d %d %d\n", ms, ($1 + $2) * 1000 + 0.5, $3}' <(tail -n 1 "$DADOS/tempo.txt")
}

mediana() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Column `c` of file `f`: median, or maximum with `max`.
coluna() { cut -d' ' -f"$2" "$1" | if [ "${3:-}" = max ]; then sort -n | tail -n 1; else mediana; fi; }

echo "Máquina: $(nproc) núcleos, carga $(cut -d' ' -f1-3 /proc/loadavg); CPUs usadas: ${CPUS[*]:0:4}"
echo "$RODADAS rodadas, $PAGINAS páginas por relatório; tempos em ms: parede (relógio) e CPU"
echo "(usuário + sistema, todas as threads)."
for tipo in 1 2; do
  pdf=tipo$tipo.pdf
  : >piso.txt
  for n in "${NUCLEOS[@]}"; do : >"proc$n.txt"; done
  echo
  echo "== Tipo $tipo ($pdf, digitalizado a 300 dpi)"
  printf '%-6s %17s' rodada "piso 1 núcleo"
  for n in "${NUCLEOS[@]}"; do printf ' %17s' "processar $n"; done
  echo
  for ((r = 1; r <= RODADAS; r++)); do
    # Assigned first, so that a failing run stops the script (set -e).
    piso=$(medir taskset -c "$(primeiras 1)" "$BIN/piso_ocr" "$pdf")
    echo "$piso" >>piso.txt
    linha=$(printf '%-6s %17s' "$r" "$(cut -d' ' -f1-2 <<<"$piso" | tr ' ' /)")
    for n in "${NUCLEOS[@]}"; do
      rm -rf resultados
      proc=$(medir taskset -c "$(primeiras "$n")" "$BIN/processar" \
        --percentuais entrada/percentuais.xlsx "$pdf")
      echo "$proc" >>"proc$n.txt"
      linha+=$(printf ' %17s' "$(cut -d' ' -f1-2 <<<"$proc" | tr ' ' /)")
    done
    echo "$linha   (parede/CPU)"
  done
  LC_ALL=C awk -v p="$PAGINAS" -v pm="$(coluna piso.txt 1)" -v pc="$(coluna piso.txt 2)" \
    -v pk="$(coluna piso.txt 3 max)" 'BEGIN {
    printf "piso, 1 núcleo:       parede %6.0f ms  %.2f páginas/s  CPU %5.0f ms/página  pico %4.0f MB\n", pm, p * 1000 / pm, pc / p, pk / 1024
  }'
  um=$(coluna proc1.txt 1)
  for n in "${NUCLEOS[@]}"; do
    LC_ALL=C awk -v p="$PAGINAS" -v n="$n" -v um="$um" -v pm="$(coluna piso.txt 1)" \
      -v pc="$(coluna piso.txt 2)" -v qm="$(coluna "proc$n.txt" 1)" \
      -v qc="$(coluna "proc$n.txt" 2)" -v qk="$(coluna "proc$n.txt" 3 max)" 'BEGIN {
      printf "processar, %d núcleo%s: parede %6.0f ms  %.2f páginas/s  CPU %5.0f ms/página  pico %4.0f MB  %.2f× o de 1 núcleo  razão ao piso: parede %.2f, CPU %.2f\n", n, (n > 1 ? "s" : " "), qm, p * 1000 / qm, qc / p, qk / 1024, um / qm, qm / pm, qc / pc
    }'
  done
done
rm -f tempo.txt erro.txt piso.txt proc*.txt
