#!/usr/bin/env bash
# The whole `processar` run on a 1,000-page report of each layout against the MuPDF floor
# (structured text of every page, built and dropped). See bench/README.md.
#
#   bench/executar.sh [RODADAS]        (default 5 rounds per layout)
#
# Builds a Release tree in build-bench/ with the benchmarks turned on (VELMORA_BUILD_BENCH,
# off by default), once; later calls only rebuild what changed. Writes the rate table and
# the two reports into build-bench/dados/, then alternates floor, processar, floor,
# processar ... on each report, so that both sides of a pair meet the same machine load.
# Prints every pair, the medians, the ratios and the peak RSS. Then the wall time of
# processar held to 2 and to 4 cores against the single-threaded floor, and the 5,000-page
# reports against the 1,000-page ones (time and peak memory).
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
if ! command -v taskset >/dev/null; then
  echo "falta taskset (pacote 'util-linux'), que prende o processo a 2 e a 4 núcleos" >&2
  exit 2
fi
if ! [ -x /usr/bin/time ]; then
  echo "falta /usr/bin/time (pacote 'time'), que mede o pico de memória" >&2
  exit 2
fi

cmake -S "$RAIZ" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_GUI=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=ON >/dev/null
ninja -C "$BUILD" -j2 processar gerar_percentuais gerar_relatorio piso_mupdf janela_responsiva >/dev/null
BIN=$BUILD/bin

mkdir -p "$DADOS"
cd "$DADOS"
"$BIN/gerar_percentuais" >/dev/null
for tipo in 1 2; do
  "$BIN/gerar_relatorio" --tipo "$tipo" --paginas "$PAGINAS" "tipo$tipo.pdf"
  "$BIN/gerar_relatorio" --tipo "$tipo" --paginas $((PAGINAS * 5)) "tipo${tipo}_x5.pdf"
done

# Runs the command given; prints "wall-ms cpu-ms peak-RSS-KB", CPU being user plus system
# time of the process and its threads. Fails when the command does.
medir() {
  local inicio fim
  inicio=$(date +%s%N)
  /usr/bin/time -f '%U %S %M' -o "$DADOS/tempo.txt" "$@" >/dev/null
  fim=$(date +%s%N)
  LC_ALL=C awk -v ms="$(( (fim - inicio) / 1000000 ))" \
    '{printf "%d %d %d\n", ms, ($1 + $2) * 1000 + 0.5, $3}' <(tail -n 1 "$DADOS/tempo.txt")
}

mediana() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Column `c` of file `f`: median, or maximum with `max`.
coluna() { cut -d' ' -f"$2" "$1" | if [ "${3:-}" = max ]; then sort -n | tail -n 1; else mediana; fi; }

echo "Máquina: $(nproc) núcleos, carga $(cut -d' ' -f1-3 /proc/loadavg); $RODADAS rodadas, $PAGINAS páginas"
echo "Tempos em ms: parede (relógio) e CPU (usuário + sistema); razão = processar / piso."
for tipo in 1 2; do
  pdf=tipo$tipo.pdf
  : >piso.txt
  : >processar.txt
  echo
  echo "== Tipo $tipo ($pdf)"
  printf '%-6s %11s %11s %7s %11s %11s %7s\n' rodada "piso parede" "proc parede" razão \
    "piso CPU" "proc CPU" razão
  for ((r = 1; r <= RODADAS; r++)); do
    # Assigned first, so that a failing run stops the script (set -e).
    piso=$(medir "$BIN/piso_mupdf" "$pdf")
    rm -rf resultados
    proc=$(medir "$BIN/processar" --percentuais entrada/percentuais.xlsx "$pdf")
    read -r p_ms p_cpu p_kb <<<"$piso"
    read -r q_ms q_cpu q_kb <<<"$proc"
    echo "$p_ms $p_cpu $p_kb" >>piso.txt
    echo "$q_ms $q_cpu $q_kb $(LC_ALL=C awk -v a="$p_ms" -v b="$q_ms" -v c="$p_cpu" -v d="$q_cpu" \
      'BEGIN {print b / a, d / c}')" >>processar.txt
    LC_ALL=C awk -v r="$r" -v a="$p_ms" -v b="$q_ms" -v c="$p_cpu" -v d="$q_cpu" \
      'BEGIN {printf "%-6s %11d %11d %7.2f %11d %11d %7.2f\n", r, a, b, b / a, c, d, d / c}'
  done
  LC_ALL=C awk -v p="$PAGINAS" \
    -v pm="$(coluna piso.txt 1)" -v qm="$(coluna processar.txt 1)" \
    -v pc="$(coluna piso.txt 2)" -v qc="$(coluna processar.txt 2)" \
    -v rm="$(coluna processar.txt 4)" -v rc="$(coluna processar.txt 5)" \
    -v pk="$(coluna piso.txt 3 max)" -v qk="$(coluna processar.txt 3 max)" 'BEGIN {
    printf "mediana piso       parede %6.0f ms (%.3f ms/página)  CPU %6.0f ms (%.3f ms/página)  pico %5.1f MB\n", pm, pm / p, pc, pc / p, pk / 1024
    printf "mediana processar  parede %6.0f ms (%.3f ms/página)  CPU %6.0f ms (%.3f ms/página)  pico %5.1f MB\n", qm, qm / p, qc, qc / p, qk / 1024
    printf "razão processar/piso: parede %.2f (medianas), %.2f (mediana dos pares); CPU %.2f (medianas), %.2f (mediana dos pares)\n", qm / pm, rm, qc / pc, rc
  }'
done

# Wall time on a machine of 2 and of 4 cores (the process held to the first ones), each run
# beside a run of the floor, which reads on one thread.
echo
echo "== Parede em 2 e 4 núcleos (taskset) contra o piso, que lê numa thread só"
for tipo in 1 2; do
  for nucleos in 2 4; do
    : >piso.txt
    : >processar.txt
    for ((r = 1; r <= RODADAS; r++)); do
      piso=$(medir "$BIN/piso_mupdf" "tipo$tipo.pdf")
      rm -rf resultados
      proc=$(medir taskset -c "0-$((nucleos - 1))" "$BIN/processar" \
        --percentuais entrada/percentuais.xlsx "tipo$tipo.pdf")
      echo "$piso" >>piso.txt
      echo "$proc" >>processar.txt
    done
    LC_ALL=C awk -v t="$tipo" -v n="$nucleos" -v pm="$(coluna piso.txt 1)" \
      -v qm="$(coluna processar.txt 1)" -v qc="$(coluna processar.txt 2)" 'BEGIN {
      printf "tipo %s, %s núcleos: piso %5.0f ms, processar parede %5.0f ms (%.2f do piso), CPU %5.0f ms\n", t, n, pm, qm, qm / pm, qc
    }'
  done
done

# Time and memory grow with the pages: the 5,000-page reports against the 1,000-page ones.
echo
echo "== $((PAGINAS * 5)) páginas contra $PAGINAS"
for tipo in 1 2; do
  : >um.txt
  : >cinco.txt
  for ((r = 1; r <= RODADAS; r++)); do
    rm -rf resultados
    um=$(medir "$BIN/processar" --percentuais entrada/percentuais.xlsx "tipo$tipo.pdf")
    rm -rf resultados
    cinco=$(medir "$BIN/processar" --percentuais entrada/percentuais.xlsx "tipo${tipo}_x5.pdf")
    echo "$um" >>um.txt
    echo "$cinco" >>cinco.txt
  done
  LC_ALL=C awk -v t="$tipo" -v um="$(coluna um.txt 1)" -v cinco="$(coluna cinco.txt 1)" \
    -v umc="$(coluna um.txt 2)" -v cincoc="$(coluna cinco.txt 2)" \
    -v pico="$(coluna cinco.txt 3 max)" 'BEGIN {
    printf "tipo %s: parede %5.0f → %5.0f ms (%.2f×), CPU %5.0f → %5.0f ms (%.2f×), pico %.1f MB\n", t, um, cinco, cinco / um, umc, cincoc, cincoc / umc, pico / 1024
  }'
done
rm -f tempo.txt piso.txt processar.txt um.txt cinco.txt

# The window stays responsive during a long run: the largest gap between two polls of the
# message queue on the window thread (the poll runs every 80 ms).
echo
echo "== Janela (offscreen): intervalo entre consultas à fila durante o processamento"
for tipo in 1 2; do
  rm -rf resultados
  "$BIN/janela_responsiva" entrada/percentuais.xlsx "tipo$tipo.pdf" 2>/dev/null | sed "s/^/tipo $tipo: /"
done
