#!/usr/bin/env bash
# The layers, from the bottom: data, platform (and the desktop library), host, output,
# voucher, cli. The build compiles each layer's files with an include root that holds only
# its own folder and the public headers of the layers below it (CMakeLists.txt,
# ECH31_PUBLIC_*), so a file that includes a higher layer, or a lower layer's own header,
# does not build. This checks it with the compile commands of the build itself:
#   - for each layer, a probe that includes one header of every folder, compiled with the
#     flags of one of the layer's files: the folders at or below the layer build, the others
#     fail with the header not found; a header of its own that a lower layer does not show
#     fails too, and builds in that layer;
#   - every header of a layer builds alone with its layer's flags (an upward include in a
#     header that no file of its own layer includes is caught here);
#   - no #include climbs out of the include root with "../";
#   - the WMF reader is in its own library, in none of the layers' ones.
# Usage: bash layers.sh PATH-TO-ECH31 SOURCE-DIR
set -uo pipefail
BIN=$(readlink -f "$1")
SRC=$(readlink -f "$2")
BUILD=$(dirname "$BIN")
DB="$BUILD/compile_commands.json"
T=$(mktemp -d /tmp/ech31-layers.XXXXXX)
trap 'rm -rf "$T"' EXIT
failures=0
fail() { echo "FALLA: $*"; failures=$((failures + 1)); }
[ -s "$DB" ] || { echo "FALLA: falta $DB (CMAKE_EXPORT_COMPILE_COMMANDS)"; exit 1; }

# layer | a file the build compiles for it | the folders it may include
LAYERS="data|data/money.cc|data
platform|platform/journal/journal.cc|data platform
desktop|platform/desktop/desktop_qt.cc|data platform
host|host/dictionary/dictionary.cc|data platform host
output|output/layouts.cc|data platform host output
voucher|voucher/ech31.cc|data platform host output voucher
cli|cli/main.cc|data platform host output voucher cli"
FOLDERS="data platform host output voucher cli"
declare -A HEADER=([data]=data/text.h [platform]=platform/journal/journal.h
  [host]=host/dictionary/dictionary.h [output]=output/layouts.h [voucher]=voucher/ech31.h
  [cli]=cli/options.h)
declare -A OWN=([platform]=platform/render/pdf_writer.h [host]=host/accounting/service_support.h
  [output]=output/resources.h [voucher]=voucher/run_context.h)

# flags FILE: writes to $T/FILE.flags the compiler and options the build uses for FILE, one
# a line, without its source, object and dependency-file arguments.
flags() {
  local out="$T/${1//\//_}.flags"
  python3 - "$DB" "$SRC/$1" >"$out" <<'PY' || return 1
import json, shlex, sys
entries = [e for e in json.load(open(sys.argv[1])) if e["file"] == sys.argv[2]]
if not entries:
    sys.exit(1)
e = entries[0]
args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
out, skip = [], False
for a in args:
    if skip:
        skip = False
    elif a in ("-o", "-MF", "-MT", "-MQ"):
        skip = True
    elif a in ("-c", "-MD", "-MMD", sys.argv[2]):
        pass
    else:
        out.append(a)
print("\n".join(out))
PY
  echo "$out"
}

# compiles FLAGS-FILE SOURCE: 0 when SOURCE builds with those flags; messages in $T/err.
compiles() {
  local -a f
  mapfile -t f <"$1"
  "${f[@]}" -fsyntax-only -x c++ "$2" >"$T/err" 2>&1
}

# probe LAYER FLAGS-FILE HEADER builds|fails WHY: a file including HEADER, compiled with the
# layer's flags, builds, or fails with HEADER not found.
probe() {
  printf '#include "%s"\n' "$3" >"$T/probe.cc"
  if compiles "$2" "$T/probe.cc"; then
    [ "$4" = builds ] || fail "$1 incluye $3, $5, y compila"
  elif [ "$4" = builds ]; then
    fail "$1 no puede incluir $3, $5: $(grep -m1 error "$T/err")"
  elif ! grep -q "$3: No such file" "$T/err"; then
    fail "$1 con $3 falló por otra razón: $(grep -m1 error "$T/err")"
  fi
}

while IFS='|' read -r layer file allowed; do
  ff=$(flags "$file") || { fail "$layer: la compilación no tiene $file"; continue; }
  grep -q -- "-I$BUILD/layers/" "$ff" || fail "$layer: $file no se compila con la raíz de su capa"
  for folder in $FOLDERS; do
    if [[ " $allowed " == *" $folder "* ]]; then
      probe "$layer" "$ff" "${HEADER[$folder]}" builds "de una capa inferior"
    else
      probe "$layer" "$ff" "${HEADER[$folder]}" fails "de una capa superior"
    fi
    own=${OWN[$folder]:-}
    [ -n "$own" ] && [[ " $allowed " == *" $folder "* ]] || continue
    if [ "$folder" = "$layer" ] || { [ "$layer" = desktop ] && [ "$folder" = platform ]; }; then
      probe "$layer" "$ff" "$own" builds "suyo"
    else
      probe "$layer" "$ff" "$own" fails "que $folder no muestra"
    fi
  done
  # Each header of the layer's own folder, alone (the desktop's are the platform's; a
  # header of the desktop's own, *_qt.h, is compiled with Qt by the desktop that includes it).
  [ "$layer" = desktop ] && continue
  while IFS= read -r h; do
    rel=${h#"$SRC/"}
    printf '#include "%s"\n' "$rel" >"$T/h_${rel//\//_}.cc"
    echo "$ff $T/h_${rel//\//_}.cc $rel"
  done < <(find "$SRC/$layer" -name '*.h' ! -name '*_qt.h' | sort) >>"$T/headers"
done <<<"$LAYERS"

# The headers, four at a time.
while IFS= read -r line; do
  fail "$line"
done < <(xargs -P 4 -L 1 bash -c 'T=$(mktemp -d); trap "rm -rf $T" EXIT
  mapfile -t f <"$0"
  "${f[@]}" -fsyntax-only -x c++ "$1" >"$T/err" 2>&1 ||
    echo "$2 no compila sola con las opciones de su capa: $(grep -m1 error "$T/err")"' \
  <"$T/headers")
[ -s "$T/headers" ] || fail "no se encontró ningún encabezado"

# The WMF reader stays out of the procedure's libraries (the desktop's preview links it).
defines_reader() { nm -C "$BUILD/$1" 2>/dev/null | grep ' T .*readWmf' >/dev/null; }
for lib in libech31_data.a libech31_platform.a libech31_host.a libech31_output.a libech31.a; do
  defines_reader "$lib" && fail "$lib lleva el lector de WMF"
done
defines_reader libech31_wmf_reader.a || fail "libech31_wmf_reader.a no tiene el lector de WMF"

climbs=$(cd "$SRC" && grep -rnE '^\s*#\s*include\s*"\.\./' data platform host output voucher cli)
[ -z "$climbs" ] || fail "#include que sale de su raíz con ../: $climbs"

if [ "$failures" -gt 0 ]; then
  echo "$failures fallas"
  exit 1
fi
echo "capas: cada una ve solo la suya y las de abajo ($(wc -l <"$T/headers") encabezados solos)"
