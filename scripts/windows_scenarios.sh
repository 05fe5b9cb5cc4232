#!/bin/bash
# The Windows programs under Wine, headless, on discs and a mirror made by the Linux authoring tool: a
# fresh installation, one into a folder with accented letters, an update over a read-only file, and an
# update from nginx over HTTP. Each installation must equal the release byte for byte.
# Usage: scripts/windows_scenarios.sh WINDOWS_BUILD LINUX_BUILD
set -u
win=$(realpath "${1:-build-windows}")
linux=$(realpath "${2:-build}")
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine-XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8 # Wine reads the command line's bytes in the locale's encoding
nginx_pid=
cleanup() {
	[ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
	wineserver -k 2>/dev/null
	[ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
failed=0
say() { printf '%s\n' "$*"; }
check() { # NAME COMMAND...: runs the check, says how it went
	local name=$1
	shift
	if "$@"; then say "PASS $name"; else say "FAIL $name"; failed=1; fi
}

mkdisc="$linux/tools/mkdisc/velmora-mkdisc"
key="$win/keys/build.key" # the Windows build trusts the key it made
drive_c="$WINEPREFIX/drive_c"
wine_path() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

# Two releases: 900 changes a file, drops one and adds one.
mkdir -p "$work/r840/Resources" "$work/r840/Aircraft" "$work/r900/Resources" "$work/r900/Aircraft" \
	"$work/r900/Global Scenery/+40-120"
echo alpha >"$work/r840/Resources/a.txt"
echo gone >"$work/r840/Resources/old.txt"
head -c 200000 /dev/urandom >"$work/r840/Aircraft/plane.acf"
echo "alpha 9" >"$work/r900/Resources/a.txt"
cp "$work/r840/Aircraft/plane.acf" "$work/r900/Aircraft/plane.acf"
head -c 300000 /dev/urandom >"$work/r900/Global Scenery/+40-120/tile.dsf"
echo program >"$work/r900/Velmora"
"$mkdisc" --name 'Velmora 9.00' --sign="$key" --release 840="$work/r840" --release 900="$work/r900" "$work/disc" >/dev/null ||
	{ say "FAIL authoring the disc"; exit 1; }
# The prefix is made before the first program runs: a program started while Wine still sets it up may
# find it half made.
wineboot -i >/dev/null 2>&1 && wineserver -w

# Same files and bytes as the release, beside the folders every installation makes.
same_as_release() {
	diff -r -x Output -x preferences "$work/r900" "$1" >"$work/diff.txt" 2>&1 || { head -n 5 "$work/diff.txt"; return 1; }
}
install_disc() { # DEST(Windows) OUT
	timeout 300 wine "$win/velmora-installer.exe" --unattended --accept_eula "--media=$(wine_path "$work/disc")" "$1" >"$2" 2>&1
}

install_disc 'C:\Games\Velmora 9.00' "$work/fresh.txt"
check "a fresh installation from a disc equals the release" same_as_release "$drive_c/Games/Velmora 9.00"

install_disc 'C:\Jeux\Vélmora été' "$work/accents.txt"
check "a destination with accented letters" same_as_release "$drive_c/Jeux/Vélmora été"

# Release 840 installed, one of its files read-only: the update replaces it.
mkdir -p "$drive_c/Update"
cp -r "$work/r840" "$drive_c/Update/Velmora 9.00"
install_disc 'C:\Update\Velmora 9.00' "$work/update.txt"
check "an update replaces a read-only file and drops the old one" same_as_release "$drive_c/Update/Velmora 9.00"

# The same update from a mirror: nginx on loopback serving the disc's folder.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/web/velmora" "$work/nginx"
cp -r "$work/disc/Velmora 9.00/." "$work/web/velmora/"
cp "$work/disc/dvd_version.txt" "$work/web/velmora/"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; error_log $work/nginx/error.log; pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http { access_log $work/nginx/access.log; client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port; root $work/web; } }
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
printf 'I\n900 version\nSERVERS\nSERVER 127.0.0.1:%s /velmora/ Local mirror\n' "$port" >"$work/servers.txt"
mkdir -p "$drive_c/Mirror"
cp -r "$work/r840" "$drive_c/Mirror/Velmora 9.00"
timeout 300 wine "$win/velmora-updater.exe" --unattended --accept_eula "--servers=$(wine_path "$work/servers.txt")" 'C:\Mirror\Velmora 9.00' \
	>"$work/mirror.txt" 2>&1
check "an update from a mirror over HTTP equals the release" same_as_release "$drive_c/Mirror/Velmora 9.00"

if [ "$failed" != 0 ]; then
	for log in fresh accents update mirror; do say "--- $log"; tail -n 3 "$work/$log.txt"; done
fi
exit "$failed"
