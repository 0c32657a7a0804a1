#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Runs apt-get only when something is
# missing, so a warm machine pays nothing. Usage: install-packages.sh build|test-build|test
#   build       the program's build            test  everything the test command runs
#   test-build  what compiling the suites needs, so that the test build can start while the rest of
#               `test` (servers, browsers, linters: most of the download) installs beside it
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build ccache pkg-config
  libboost1.81-dev nlohmann-json3-dev libfmt-dev libicu-dev libsecret-1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libssl-dev libpq-dev libmariadb-dev
  libssh-dev libargon2-dev libxlsxwriter-dev libzip-dev libexpat1-dev freetds-dev
  # what the static db-lib archive of freetds-dev links against
  libgnutls28-dev nettle-dev libgmp-dev libkrb5-dev
)
# What configuring and compiling the suites needs besides the build's (tests/shell finds xvfb-run).
test_build_packages=(
  googletest libgtest-dev libgmock-dev xvfb xauth
)
test_packages=(
  clang-14 libclang-rt-14-dev
  # the layout and lint checks (scripts/lint/clang-format, scripts/lint/clang-tidy)
  clang-format clang-tidy
  dbus gnome-keyring libsecret-tools
  webkit2gtk-driver
  sqlite3
  postgresql postgresql-contrib openssl
  mariadb-server mariadb-client
  openssh-server openssh-client
  python3-openpyxl
  python3-psycopg2
  chromium
  openjdk-17-jdk-headless maven python3-cassandra
)

mode=${1:-build}
packages=("${build_packages[@]}")
case $mode in
  build) ;;
  test-build) packages+=("${test_build_packages[@]}") ;;
  test) packages+=("${test_build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 build|test-build|test" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The SQLite engine is built from its amalgamation, fetched once and checked against a pinned hash.
"$(dirname "${BASH_SOURCE[0]}")/fetch-sqlite.sh"

npm_ci_when_stale() {  # installs a folder's npm packages from its lock file when missing or older than it
  local folder=$1
  if [[ ! -f "$folder/node_modules/.package-lock.json" ||
        "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]]; then
    (cd "$folder" && npm ci --no-audit --no-fund)
  fi
}

here="$(dirname "${BASH_SOURCE[0]}")"
npm_ci_when_stale "$here/../web"
# The SQL Server suite reads its scripted TDS peer's replies with tedious, an independent TDS client.
if [[ $mode == test ]]; then
  npm_ci_when_stale "$here/../tests/mssql/tedious_check"
fi
