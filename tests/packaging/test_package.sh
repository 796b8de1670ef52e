#!/usr/bin/env bash
# usage: test_package.sh <build folder> <version> [hardened: 1 (default) or 0]
# Makes the .deb from the build folder, unpacks it, runs the unpacked
# program's --version, checks the files and the computed dependencies, and
# has lintian check it (any error fails); packs it a second time to see the
# same bytes, and checks the hardening of the program, the AppStream file,
# the desktop entry and the systemd units (systemd-analyze verify).
set -euo pipefail
BUILD=$1
VERSION=$2
HARDENED=${3:-1}

for lTool in cpack dpkg-deb dpkg-shlibdeps lintian file readelf appstreamcli desktop-file-validate \
    systemd-analyze; do
  if ! command -v "$lTool" >/dev/null; then
    echo "SKIP: $lTool is not installed (scripts/install-deps installs it)"
    exit 77
  fi
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILURES=0
fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }

cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 || {
  cat "$WORK/cpack.log"; echo "FAIL: cpack"; exit 1; }
DEB=$WORK/out/pelvarnelitsm-tickets_${VERSION}-1_$(dpkg --print-architecture).deb
[ -f "$DEB" ] || { ls -l "$WORK/out"; echo "FAIL: no $DEB"; exit 1; }
dpkg-deb -x "$DEB" "$WORK/root"
ROOT=$WORK/root

# The unpacked program runs.
lVersion=$("$ROOT/usr/bin/pelVarnelITSM_Tickets" --version) || fail "--version exit status $?"
[ "$lVersion" = "pelVarnelITSM_Tickets $VERSION" ] || fail "--version printed '$lVersion'"

for lFile in usr/bin/pelVarnelITSM_Tickets \
    usr/share/applications/pelvarnelitsm-tickets.desktop \
    usr/share/icons/hicolor/scalable/apps/pelvarnelitsm-tickets.svg \
    usr/share/man/man1/pelVarnelITSM_Tickets.1.gz \
    usr/lib/systemd/user/pelvarnelitsm-tickets.service \
    usr/lib/systemd/user/pelvarnelitsm-tickets.timer \
    usr/lib/systemd/user/pelvarnelitsm-tickets@.service \
    usr/lib/systemd/user/pelvarnelitsm-tickets@.timer \
    usr/share/doc/pelvarnelitsm-tickets/copyright \
    usr/share/doc/pelvarnelitsm-tickets/changelog.Debian.gz \
    usr/share/metainfo/example.pellor.pelvarnelitsm_tickets.metainfo.xml; do
  [ -f "$ROOT/$lFile" ] || fail "missing /$lFile"
done
file "$ROOT/usr/bin/pelVarnelITSM_Tickets" | grep -q ', stripped' || fail "program not stripped"

# The man page is the program's help: its options are documented in it.
lMan=$(zcat "$ROOT/usr/share/man/man1/pelVarnelITSM_Tickets.1.gz")
for lOption in help version profile; do
  grep -q -- "-\\\\-$lOption" <<<"$lMan" || fail "man page lacks --$lOption"
done

# The dependencies are those of the linked shared libraries.
lDepends=$(dpkg-deb -f "$DEB" Depends)
for lPackage in libqt6widgets6 libcurl4 libssl3 libxlsxwriter; do
  grep -q "$lPackage" <<<"$lDepends" || fail "Depends lacks $lPackage: $lDepends"
done
# libcurl is loaded when first needed, not linked (src/rest/curlloader.h):
# the package names it all the same (above), and the program file does not.
if readelf -d "$ROOT/usr/bin/pelVarnelITSM_Tickets" | grep -q 'NEEDED.*libcurl'; then
  fail "the program links libcurl: every exec loads it"
fi
[ "$(dpkg-deb -f "$DEB" Maintainer)" != "" ] || fail "no maintainer"

# The user unit starts the installed program.
grep -qx 'ExecStart=pelVarnelITSM_Tickets run' "$ROOT/usr/lib/systemd/user/pelvarnelitsm-tickets.service" ||
  fail "unit does not start pelVarnelITSM_Tickets"
# The template units run one profile each, the instance name as it is.
grep -qx 'ExecStart=pelVarnelITSM_Tickets --profile %i run' \
  "$ROOT/usr/lib/systemd/user/pelvarnelitsm-tickets@.service" ||
  fail "template unit does not start pelVarnelITSM_Tickets --profile %i run"
# systemd itself reads the four units (a template as one instance of it).
# It looks a bare program name up in its own search path, not in the
# unpacked package: the copies it checks name the unpacked program.
mkdir -m 0700 "$WORK/units" "$WORK/runtime"
for lUnit in pelvarnelitsm-tickets.service pelvarnelitsm-tickets.timer \
    pelvarnelitsm-tickets@.service pelvarnelitsm-tickets@.timer; do
  sed "s|^ExecStart=pelVarnelITSM_Tickets |ExecStart=$ROOT/usr/bin/pelVarnelITSM_Tickets |" \
    "$ROOT/usr/lib/systemd/user/$lUnit" >"$WORK/units/${lUnit/@./@customer-a.}"
done
XDG_RUNTIME_DIR=$WORK/runtime systemd-analyze verify --user "$WORK"/units/* \
  >"$WORK/verify.log" 2>&1 || { cat "$WORK/verify.log"; fail "systemd-analyze verify refuses the units"; }
[ ! -s "$WORK/verify.log" ] || { cat "$WORK/verify.log"; fail "systemd-analyze verify warns"; }

lintian --fail-on error --display-level '>=warning' "$DEB" >"$WORK/lintian.log" 2>&1 ||
  fail "lintian reports an error"
cat "$WORK/lintian.log"
# Debian's hardening flags: lintian names each one missing at its info level.
if [ "$HARDENED" = 1 ]; then
  lintian --display-level '>=info' "$DEB" >"$WORK/lintian-info.log" 2>&1 || true
  if grep 'hardening-' "$WORK/lintian-info.log"; then
    fail "the program lacks hardening"
  fi
fi

# The same build packed again gives the same bytes (file times from the last
# commit, not the clock).
sleep 1
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/again" >"$WORK/cpack-again.log" 2>&1 || {
  cat "$WORK/cpack-again.log"; fail "cpack, second time"; }
cmp "$DEB" "$WORK/again/$(basename "$DEB")" || fail "two packagings of one build differ"

# Software centres and menus accept the metadata as it is (hints count).
appstreamcli validate --no-net \
  "$ROOT/usr/share/metainfo/example.pellor.pelvarnelitsm_tickets.metainfo.xml" ||
  fail "appstreamcli refuses the metainfo file"
lDesktop=$(desktop-file-validate "$ROOT/usr/share/applications/pelvarnelitsm-tickets.desktop" 2>&1) ||
  fail "desktop-file-validate refuses the desktop entry"
[ -z "$lDesktop" ] || fail "desktop-file-validate: $lDesktop"

if [ "$FAILURES" -ne 0 ]; then
  echo "$FAILURES failed"
  exit 1
fi
echo "package $(basename "$DEB") checked"
