#!/usr/bin/env bash
# A key of data/files.def names its fields: one that names a field its file lacks, or no
# field at all, must not compile. Each case breaks one key of a copy of the list and
# compiles data/records.cc against it; the list as it is compiles.
# Usage: bash files_list_keys.sh PATH-TO-ECH31 SOURCE-DIR   (CXX chooses the compiler)
set -uo pipefail
SRC=$(readlink -f "$2")
CXX=${CXX:-c++}
T=$(mktemp -d /tmp/ech31-files.XXXXXX)
trap 'rm -rf "$T"' EXIT
failures=0
fail() {
  echo "FALLA: $*"
  failures=$((failures + 1))
}

# compile KEY-LINE REPLACEMENT: compiles records.cc with that key line of the list replaced
# (an empty KEY-LINE keeps the list); the compiler's messages are left in $T/err.
compile() {
  rm -rf "$T/src"
  mkdir -p "$T/src"
  cp -r "$SRC/data" "$T/src/"
  if [ -n "$1" ]; then
    grep -qxF "  $1" "$T/src/data/files.def" || {
      fail "la lista no tiene la clave: $1"
      return 2
    }
    python3 - "$T/src/data/files.def" "  $1" "  $2" <<'EOF'
import sys
path, old, new = sys.argv[1:]
text = open(path).read()
open(path, "w").write(text.replace(old + "\n", new + "\n", 1))
EOF
  fi
  "$CXX" -std=c++20 -fsyntax-only -I"$T/src" "$T/src/data/records.cc" 2>"$T/err"
}

compile "" "" || fail "la lista tal como está no compila: $(head -5 "$T/err")"

# key line | the same key broken | a name the compiler must point at
cases=(
  "ECH31_KEY(MCHLLAVE0, MCPCNS, NROASIENTO)|ECH31_KEY(MCHLLAVE0, MCPCNS, NROASIENT)|NROASIENT"
  "ECH31_KEY(MCPLLAVE1, MCPCNS)|ECH31_KEY(MCPLLAVE1, CNSCIG)|CNSCIG"
  "ECH31_KEY(CIGHLLAVE0, CNSCIG, ITEM)|ECH31_KEY(CIGHLLAVE0, CNSCIG, kAllFiles)|kAllFiles"
  "ECH31_KEY(BCULLAVE, BANCO, SUCURSAL)|ECH31_KEY(BCULLAVE)|BCULLAVE"
)
for c in "${cases[@]}"; do
  IFS='|' read -r line broken named <<<"$c"
  compile "$line" "$broken"
  case $? in
    0) fail "compiló la clave $broken" ;;
    2) ;;
    *) grep -q "$named" "$T/err" || fail "el error de $broken no nombra $named: $(head -3 "$T/err")" ;;
  esac
done

if [ "$failures" -ne 0 ]; then
  echo "$failures fallas"
  exit 1
fi
echo "todo bien"
