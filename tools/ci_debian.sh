#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages as a user gets them: built with dpkg-buildpackage from
# a copy of the tracked sources, checked by lintian (no error), installed
# with apt-get (which resolves their dependencies), used from outside the
# source tree (the tools on a sample, a C program built with pkg-config, a
# C++ program built with find_package(tavu), the Python package, CREATE
# EXTENSION in a throwaway PostgreSQL cluster, the SQLite tokenizer), then
# purged, and nothing of theirs may be left behind. Needs root (apt-get).
#   tools/ci_debian.sh [OUT]     OUT: where the .deb files are kept
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
chmod 755 "$work"   # the PostgreSQL server runs as nobody
out=${1:-$work/out}
pgdir=
cleanup() {
  if [ -n "$pgdir" ] && [ -f "$pgdir/data/postmaster.pid" ]; then
    runuser -u nobody -- /usr/lib/postgresql/15/bin/pg_ctl -D "$pgdir/data" \
      -m immediate stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "ci_debian: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "run as root: the packages are installed with apt-get"

version=$(sed -n 's/^project(tavu VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
src="$work/tavu-$version"
mkdir -p "$src" "$out"
(cd "$top" && git ls-files -z | xargs -0 cp --parents -t "$src")

echo "== dpkg-buildpackage"
jobs=$(nproc 2>/dev/null || echo 2)
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
  dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) \
  || { tail -n 40 "$work/build.log"; fail "dpkg-buildpackage failed"; }
mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$out"/
ls -l "$out"/*.deb | awk '{print $5, $9}'

echo "== lintian"
lintian --fail-on error \
  "$out"/tavu_"$version"_*.changes

packages=(libtavu1 libtavu-dev tavu-data tavu-tools python3-tavu
          postgresql-15-tavu libsqlite3-mod-tavu)
debs=()
for p in "${packages[@]}"; do debs+=("$out/${p}_${version}_"*.deb); done

snapshot() {
  find /usr /etc /opt -xdev -not -path '*/__pycache__*' 2>/dev/null | sort
}
snapshot >"$work/before"

echo "== apt-get install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
  -o DPkg::Lock::Timeout=600 "${debs[@]}" >"$work/install.log" 2>&1 \
  || { tail -n 30 "$work/install.log"; fail "apt-get install failed"; }
snapshot >"$work/after-install"

use="$work/use"
mkdir -p "$use"
cd "$use"
unset TAVU_DATA TAVU_LIBRARY LD_LIBRARY_PATH

echo "== the tools"
got=$(echo '研究生命的起源' | tavu)
[ "$got" = "研究 生命 的 起源" ] || fail "tavu printed '$got'"
[ "$(tavu --version)" = "tavu $version" ] || fail "tavu --version: $(tavu --version)"
tavu-dict info /usr/share/tavu/dict-utf8.xdb >/dev/null || fail "tavu-dict info"
man -w tavu >/dev/null 2>&1 || [ -f /usr/share/man/man1/tavu.1.gz ] || fail "no manual page"

echo "== C with pkg-config"
[ "$(pkg-config --modversion tavu)" = "$version" ] || fail "pkg-config version"
cat >demo.c <<'C'
#include <stdio.h>
#include <tavu_ext.h>
int main(int argc, char** argv) {
  tavu_handle* h = tavu_new();
  tavu_set_charset(h, "utf8");
  if (tavu_add_dict(h, argv[1], DICT_IN_MEMORY) != 0) return 2;
  tavu_send_text(h, argv[2], (int)strlen(argv[2]));
  for (tavu_token* r; (r = tavu_get_result(h)) != NULL; tavu_free_result(r))
    for (tavu_token* t = r; t != NULL; t = t->next)
      printf("%.*s/", t->byte_len, argv[2] + t->byte_pos);
  printf(" %s\n", tavu_version());
  tavu_free(h);
  return 0;
}
C
sed -i '1i #include <string.h>' demo.c
cc -std=c99 -Wall -Werror demo.c -o demo-c $(pkg-config --cflags --libs tavu)
got=$(./demo-c "$(pkg-config --variable=datadir tavu)/dict-utf8.xdb" 中文分词)
[ "$got" = "中文/分词/ $version" ] || fail "C program printed '$got'"

echo "== C++ with find_package(tavu)"
mkdir -p cxx
cat >cxx/CMakeLists.txt <<'CM'
cmake_minimum_required(VERSION 3.16)
project(demo CXX)
find_package(tavu 1.0 REQUIRED)
add_executable(demo demo.cc)
target_link_libraries(demo PRIVATE tavu::tavu)
target_compile_features(demo PRIVATE cxx_std_17)
CM
cat >cxx/demo.cc <<'CC'
#include <iostream>
#include <tavu.hpp>
int main(int, char** argv) {
  tavu::segmenter seg("utf8");
  seg.add_dict(argv[1], tavu::dict_in_memory);
  for (const tavu::token& t : seg.tokens("研究生命的起源")) std::cout << t.word << ' ';
  std::cout << '\n';
}
CC
cmake -S cxx -B cxx/build >/dev/null && cmake --build cxx/build >/dev/null \
  || fail "the find_package(tavu) program did not build"
got=$(cxx/build/demo /usr/share/tavu/dict-utf8.xdb)
[ "$got" = "研究 生命 的 起源 " ] || fail "C++ program printed '$got'"

echo "== Python"
got=$(/usr/bin/python3 -c 'import tavu; print(tavu.__version__, "/".join(tavu.lcut("研究生命的起源")))')
[ "$got" = "$version 研究/生命/的/起源" ] || fail "python3 printed '$got'"

echo "== SQLite"
mod=$(dpkg -L libsqlite3-mod-tavu | grep '/tavu_sqlite\.so$')
got=$(sqlite3 :memory: ".load ${mod%.so}" \
  "CREATE VIRTUAL TABLE d USING fts5(body, tokenize='tavu');" \
  "INSERT INTO d VALUES('研究生命的起源');" \
  "SELECT count(*) FROM d WHERE d MATCH '生命';")
[ "$got" = 1 ] || fail "SQLite tokenizer found '$got' rows"

echo "== PostgreSQL"
pgdir="$work/pg"
mkdir -p "$pgdir"
chown nobody "$pgdir"
pgbin=/usr/lib/postgresql/15/bin
cd "$pgdir"
runuser -u nobody -- "$pgbin/initdb" -D "$pgdir/data" -A trust -U postgres >/dev/null
runuser -u nobody -- "$pgbin/pg_ctl" -D "$pgdir/data" -w -l "$pgdir/log" \
  -o "-c listen_addresses='' -c unix_socket_directories=$pgdir" start >/dev/null
runuser -u nobody -- "$pgbin/psql" -h "$pgdir" -U postgres -qAt -c "CREATE EXTENSION tavu"
got=$(runuser -u nobody -- "$pgbin/psql" -h "$pgdir" -U postgres -At -c \
  "SELECT to_tsvector('tavu', '研究生命的起源') @@ to_tsquery('tavu', '生命');")
runuser -u nobody -- "$pgbin/pg_ctl" -D "$pgdir/data" -w stop >/dev/null
[ "$got" = "t" ] || { cat "$pgdir/log"; fail "PostgreSQL printed '$got'"; }

echo "== apt-get purge"
cd /
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >"$work/purge.log" 2>&1 \
  || { tail -n 30 "$work/purge.log"; fail "apt-get purge failed"; }
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^.i'; then
    fail "$p is still installed"
  fi
done
snapshot >"$work/after-purge"
comm -13 "$work/before" "$work/after-purge" >"$work/left"
if [ -s "$work/left" ]; then
  cat "$work/left"
  fail "the purged packages left the files above behind"
fi
echo "ci_debian: ok ($(comm -13 "$work/before" "$work/after-install" | wc -l) paths installed and removed)"
