#!/usr/bin/env bash
# Installs what the build, the demo and the tests need on Debian 12, when it is missing.
# Runs as root, or through sudo otherwise. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql postgresql-contrib
  libcairo2-dev libpango1.0-dev libfontconfig-dev libfreetype-dev libjpeg-dev libpng-dev
  libharfbuzz-dev zlib1g-dev
  libcups2-dev cups cups-client cups-bsd cups-filters
  fonts-liberation2 fonts-linuxlibertine fonts-dejavu-core
  poppler-utils qpdf libwmf-bin libreoffice-draw-nogui python3 python3-fonttools python3-reportlab
  tmux time gnuplot-nox strace
  qt6-base-dev qt6-translations-l10n libxcb1-dev xvfb xauth locales
)

# Node.js and npm (only for font data) may come from elsewhere than Debian: take Debian's only
# when there is no npm at all.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Instalando: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Fonts the program ships with (see platform/fonts/README.md).
if [ -x scripts/fonts.sh ]; then
  scripts/fonts.sh
fi
