#!/usr/bin/env bash
# The Debian package, made by CPack from the built tree (no second build):
# lintian finds no error, it holds the programs and the desktop files under
# /usr, and it depends on what Fennel needs at run time and on nothing that
# only the build needs.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mktemp -d /tmp/fnl-deb-XXXXXX)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$out" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >cpack.log 2>&1) || {
  cat "$out/cpack.log"
  exit 1
}
deb=$(ls "$out"/fennel_*.deb)
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package names alone, one a line.
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | grep -v '^$')
# What the programs need at run time: found by dpkg-shlibdeps from the
# libraries they link (Qt, WebEngine, OpenSSL), plus what they only load.
for p in libqt6widgets6 libqt6webenginewidgets6 libqt6printsupport6 libqt6dbus6 libssl3 libstdc++6 \
  libqt6webenginecore6-bin fonts-ipafont-gothic qt6-translations-l10n ca-certificates; do
  grep -qxF "$p" <<<"$names" || fail "does not depend on $p"
done
# Nothing of the build: headers, compilers, build tools, the test framework.
build_only=$(grep -E -- '-dev$|^(cmake|ninja-build|build-essential|gcc|g\+\+|googletest|libgtest.*|pkg-config)$' <<<"$names" || true)
[ -z "$build_only" ] || fail "depends on build-only packages: $build_only"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"
[ "$(dpkg-deb -f "$deb" Section)" = mail ] || fail "section is not mail"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/fennel ./usr/bin/fennel-cli \
  ./usr/share/applications/example.fennel_mail.Fennel.desktop \
  ./usr/share/metainfo/example.fennel_mail.Fennel.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/example.fennel_mail.Fennel.svg \
  ./usr/share/icons/hicolor/48x48/apps/example.fennel_mail.Fennel.png \
  ./usr/share/man/man1/fennel-cli.1.gz ./usr/share/man/man1/fennel.1.gz \
  ./usr/share/bash-completion/completions/fennel-cli \
  ./usr/share/doc/fennel/copyright ./usr/share/doc/fennel/changelog.gz; do
  grep -qxF "$f" <<<"$contents" || fail "package lacks $f"
done
# Only the installed files: no build tree, no tests, no static libraries.
grep -E '\.a$|/include/|_test$|/build' <<<"$contents" && fail "package holds files of the build"

echo "== lintian"
# Errors fail; warnings are shown. (Running as root is only warned about.)
set +e
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1)
code=$?
set -e
grep -v 'running with root privileges' <<<"$report" || true
[ "$code" = 0 ] || fail "lintian reports errors"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all good"
