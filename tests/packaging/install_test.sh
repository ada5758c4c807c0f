#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR under an unusual prefix: every
# file a desktop expects is there and valid, the installed fennel-cli runs,
# the manual pages render without a warning and name every command and
# option the program knows, and the completion offers them.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
id=example.fennel_mail.Fennel
prefix=/opt/fennel-test
stage=$(mktemp -d /tmp/fnl-install-XXXXXX)
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
root=$stage$prefix

echo "== the files"
for f in bin/fennel bin/fennel-cli \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg \
  share/man/man1/fennel.1.gz share/man/man1/fennel-cli.1.gz \
  share/bash-completion/completions/fennel-cli \
  share/doc/fennel/copyright share/doc/fennel/changelog.gz; do
  [ -f "$root/$f" ] || fail "missing $prefix/$f"
done
for f in bin/fennel bin/fennel-cli; do [ -x "$root/$f" ] || fail "$f is not executable"; done
# Nothing lands outside the prefix (DESTDIR honoured, no absolute paths).
outside=$(cd "$stage" && find . -type f ! -path ".$prefix/*")
[ -z "$outside" ] || fail "installed outside the prefix: $outside"

echo "== the icons: every PNG has the size of its directory"
for size in 16 22 24 32 48 64 128 256; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
  if [ ! -f "$png" ]; then fail "no ${size}x${size} icon"; continue; fi
  # The PNG header: width and height as big-endian words at bytes 16 and 20.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "${size}x${size} icon is ${w}x${h}"
done
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"

echo "== the desktop entry"
desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
for line in 'Exec=fennel %u' 'MimeType=x-scheme-handler/mailto;' 'Categories=Network;Email;' "Icon=$id"; do
  grep -qxF "$line" "$desktop" || fail "desktop entry lacks $line"
done
for key in 'Name\[ja\]' 'Comment\[ja\]' Name Comment; do
  grep -q "^$key=" "$desktop" || fail "desktop entry lacks $key"
done

echo "== the AppStream data"
metainfo=$root/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo does not launch the desktop entry"
grep -q '<p xml:lang="ja">' "$metainfo" || fail "metainfo has no Japanese description"
grep -q '<screenshot' "$metainfo" || fail "metainfo has no screenshot"

echo "== the installed fennel-cli runs"
set +e
usage=$("$root/bin/fennel-cli" 2>&1 >/dev/null)
code=$?
set -e
[ "$code" = 2 ] || fail "fennel-cli without a command: exit $code, not 2"
fixture=$source/tests/message/fixtures
sample=$(ls "$fixture"/*.eml 2>/dev/null | head -1 || true)
if [ -n "$sample" ]; then
  "$root/bin/fennel-cli" show --save-dir "$stage/att" "$sample" >/dev/null || fail "installed fennel-cli show"
fi

echo "== the manual pages render without warnings"
for page in fennel fennel-cli; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "man $page warns: $out"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/share/man/man1/$page.1.gz" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' ENVIRONMENT FILES; do
    grep -q "^$section" <<<"$text" || fail "man $page has no $section"
  done
done

echo "== fennel-cli's manual page and completion know every command and option"
clitext=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/share/man/man1/fennel-cli.1.gz" 2>/dev/null)
commands=$(sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p' <<<"$usage" | sort -u)
[ "$(wc -l <<<"$commands")" -ge 19 ] || fail "read only $(wc -l <<<"$commands") commands from the usage"
options=$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$usage" | sort -u)
for c in $commands; do
  grep -qE "^       $c( |$)" <<<"$clitext" || fail "man fennel-cli does not describe the command $c"
done
for o in $options; do
  grep -qF -- "$o" <<<"$clitext" || fail "man fennel-cli does not name the option $o"
done
for v in FENNEL_PASSWORD FENNEL_HOME FENNEL_PROFILE_DIR XDG_CONFIG_HOME XDG_DATA_HOME; do
  grep -q "^       $v" <<<"$clitext" || fail "man fennel-cli does not describe $v"
done
for code in 0 1 2; do
  grep -qE "^       $code( |\$)" <<<"$clitext" || fail "man fennel-cli does not give exit code $code"
done

# The completion, with the two helpers of the bash-completion package
# replaced by the least that does their work here.
complete_line() {
  bash -c '
    _init_completion() { words=("${COMP_WORDS[@]}"); cword=$COMP_CWORD; cur=${words[cword]}; prev=${words[cword-1]}; }
    _filedir() { COMPREPLY=(FILE); }
    compopt() { :; }
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _fennel_cli
    [ ${#COMPREPLY[@]} -gt 0 ] && printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "; true' _ "$root/share/bash-completion/completions/fennel-cli" "$@"
}
all=$(complete_line fennel-cli --user taro '')
for c in $commands; do
  grep -qw -- "$c" <<<"$all" || fail "completion lacks the command $c"
done
check_completion() {
  local want=$1; shift
  local got
  got=$(complete_line "$@")
  [ "$got" = "$want" ] || fail "completion of '$*': '$got', want '$want'"
}
check_completion "--home --password-stdin --profile-dir --trust-fingerprint --user " fennel-cli --
check_completion "FILE " fennel-cli --home ''
check_completion "" fennel-cli --user ''x
check_completion "rebuild receive report restore " fennel-cli --user taro re
check_completion "address folder phrase subaccount " fennel-cli --user taro export ''
check_completion "FILE " fennel-cli --user taro export address ''
check_completion "folder subaccount " fennel-cli --home /h --user taro backup ''
check_completion "body from subject to " fennel-cli --user taro search --cond ''
check_completion "--delete --list --stop-on-error " fennel-cli --user taro receive --
check_completion "--template " fennel-cli --user taro save --te
check_completion "" fennel-cli --user taro send --te
check_completion "FILE " fennel-cli --user taro send --to a@b --attach ''

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all good"
