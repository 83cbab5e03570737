#!/usr/bin/env bash
# The whole run against the database floor, for this build and another ech31 binary in the
# same rounds (before/after a change), on SQLite.
#
#   scripts/bench_versus.sh BUILD_DIR OTHER_ECH31
#
# Environment:
#   BENCH_SIZES="..."  the receipt counts (default "1000 10000")
#   BENCH_REPEAT=N     rounds per count (default 5)
#
# Each round runs the floor (BUILD_DIR/db_floor), then for every destination both binaries,
# each on a fresh copy of one demo database; the order of the two alternates from round to
# round, so that neither always meets the disk after the other. Printed per destination: the
# median over the rounds of whole/floor for each binary (as scripts/bench.sh), and the median
# of this build's time over the other's in the same round, the figure that the load of a
# shared machine moves least. Output on standard output and in out/bench_versus.txt.
set -uo pipefail

BUILD=${1:?uso: scripts/bench_versus.sh CARPETA_DE_COMPILACION OTRO_ECH31}
OTHER=${2:?uso: scripts/bench_versus.sh CARPETA_DE_COMPILACION OTRO_ECH31}
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD" && pwd)
OTHER=$(realpath "$OTHER")
THIS="$BUILD/ech31"
SIZES=${BENCH_SIZES:-"1000 10000"}
REPEAT=${BENCH_REPEAT:-5}
for t in ech31 db_floor; do
  if [ ! -x "$BUILD/$t" ]; then
    cmake --build "$BUILD" --target "$t" -j 4 >/dev/null ||
      { echo "bench_versus: no se pudo compilar $t" >&2; exit 1; }
  fi
done
[ -x "$OTHER" ] || { echo "bench_versus: $OTHER no es un programa" >&2; exit 1; }
mkdir -p "$SRC/out"
# Short paths: the output stem of a run may hold at most 60 characters.
WORK=$(mktemp -d /tmp/ech31-versus.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

usec() { echo $(($(date +%s%N) / 1000)); }
# The microseconds "$@" took on a fresh copy of the database, or "x" when it failed.
timed() {
  rm -rf "$WORK/run" && mkdir -p "$WORK/run" && cp "$WORK/demo.db" "$WORK/run/r.db"
  local start end
  start=$(usec)
  "$@" >/dev/null 2>"$WORK/err" || { echo x; return; }
  end=$(usec)
  echo $((end - start))
}
# shellcheck source=scripts/bench_dests.sh
source "$SRC/scripts/bench_dests.sh"
median() { printf '%s\n' "$@" | sort -g | awk 'NF {v[++n] = $1} END {if (n) printf "%.3f", (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "x" || b == "x" || b == 0) print "x"; else printf "%.4f", a / b}'; }
run() {  # BINARY DESTINATION
  # shellcheck disable=SC2046
  timed "$1" run --db "$WORK/run/r.db" --keys "$WORK/keys" --ui none $(dest_args "$2")
}

{
  echo "Corrida entera contra el piso (SQLite): $THIS frente a $OTHER"
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPU, carga $(cut -d' ' -f1-3 /proc/loadavg), $REPEAT rondas"
  printf '%-8s %-9s %12s %12s %14s\n' recibos destino "otro/piso" "este/piso" "este/otro"
} | tee "$SRC/out/bench_versus.txt"
for N in $SIZES; do
  "$THIS" demo --db "$WORK/demo.db" --receipts "$N" >"$WORK/keys" 2>"$WORK/err" ||
    { echo "bench_versus: ech31 demo falló: $(tail -n 1 "$WORK/err")" >&2; exit 1; }
  declare -A MINE=() THEIRS=() VERSUS=()
  for ((i = 1; i <= REPEAT; i++)); do
    floor=$(timed "$BUILD/db_floor" "$WORK/run/r.db" "$WORK/keys")
    for d in preview pdf metafile; do
      if ((i % 2)); then
        theirs=$(run "$OTHER" "$d")
        mine=$(run "$THIS" "$d")
      else
        mine=$(run "$THIS" "$d")
        theirs=$(run "$OTHER" "$d")
      fi
      MINE[$d]+="$(ratio "$mine" "$floor") "
      THEIRS[$d]+="$(ratio "$theirs" "$floor") "
      VERSUS[$d]+="$(ratio "$mine" "$theirs") "
    done
  done
  for d in preview pdf metafile; do
    case " ${MINE[$d]}${THEIRS[$d]}" in
      *" x "*) printf '%-8s %-9s %12s\n' "$N" "$d" "falló" ;;
      *) printf '%-8s %-9s %12s %12s %14s\n' "$N" "$d" "$(median ${THEIRS[$d]})" \
        "$(median ${MINE[$d]})" "$(median ${VERSUS[$d]})" ;;
    esac
  done | tee -a "$SRC/out/bench_versus.txt"
  rm -f "$WORK/demo.db"
done
