# Sourced by the whole-run benchmarks (scripts/bench.sh, scripts/bench_versus.sh): the options
# of `ech31 run` for each measured destination, its files in $WORK/run.
dest_args() {
  case $1 in
    preview) echo "--dest Pantalla --preview close" ;;
    pdf) echo "--dest Disco --tmpfile $WORK/run/F.pdf --preview print" ;;
    metafile) echo "--dest MetaFile --tmpfile $WORK/run/S --preview close" ;;
  esac
}
