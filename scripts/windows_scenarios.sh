#!/bin/bash
# The Windows programs under Wine, headless, on discs and a mirror made by the Linux authoring tool: a
# fresh installation, one into a folder with accented letters, an update over a read-only file, one over a
# file another program holds open, an installation killed half way and run again, and updates from nginx
# over HTTP and over HTTPS trusted through the user's certificate store. Each installation must equal the
# release byte for byte.
# Usage: scripts/windows_scenarios.sh WINDOWS_BUILD LINUX_BUILD
set -u
here=$(dirname "$(realpath "$0")")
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
# Two small Windows programs stand for the user's other programs: one holds a file open, one adds an
# authority to the user's certificate store.
for helper in hold_open trust_authority; do
	x86_64-w64-mingw32-g++ -municode -static -O1 -o "$work/$helper.exe" "$here/../tests/platform/win32/$helper.cpp" -lcrypt32 ||
		{ say "FAIL building $helper.exe"; exit 1; }
done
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
	echo "exit code $?" >>"$2"
}

install_disc 'C:\Games\Velmora 9.00' "$work/fresh.txt"
check "a fresh installation from a disc equals the release" same_as_release "$drive_c/Games/Velmora 9.00"

install_disc 'C:\Jeux\Vélmora été' "$work/accents.txt"
check "a destination with accented letters" same_as_release "$drive_c/Jeux/Vélmora été"

# Paths longer than 260 characters, and a log in a folder with accented letters (the C library's files
# take UTF-8 paths through the programs' code page).
long='C:\Long'
for _ in 1 2 3 4 5 6; do long="$long\\$(printf 'l%.0s' $(seq 40))"; done
mkdir -p "$drive_c/Jöurnal"
timeout 300 wine "$win/velmora-installer.exe" --unattended --accept_eula "--media=$(wine_path "$work/disc")" \
	'--log=C:\Jöurnal\Log.txt' "$long\\Velmora 9.00" >"$work/long.txt" 2>&1
check "an installation whose paths are longer than 260 characters" same_as_release "$drive_c/$(printf '%s' "${long#C:\\}" | tr '\\' /)/Velmora 9.00"
check "a log in a folder with accented letters" grep -q 'Release 900 is installed in' "$drive_c/Jöurnal/Log.txt"

# Release 840 installed, one of its files read-only: the update replaces it.
mkdir -p "$drive_c/Update"
cp -r "$work/r840" "$drive_c/Update/Velmora 9.00"
chmod a-w "$drive_c/Update/Velmora 9.00/Resources/a.txt" # Wine shows a file without write bits as read-only
install_disc 'C:\Update\Velmora 9.00' "$work/update.txt"
check "an update replaces a read-only file and drops the old one" same_as_release "$drive_c/Update/Velmora 9.00"

# Another program holds the file to replace open for a few seconds: the update waits for it, says so, and
# replaces it once it is closed.
mkdir -p "$drive_c/Held"
cp -r "$work/r840" "$drive_c/Held/Velmora 9.00"
wine "$work/hold_open.exe" 'C:\Held\Velmora 9.00\Resources\a.txt' 4 >"$work/hold.txt" 2>&1 &
for _ in $(seq 100); do grep -q held "$work/hold.txt" && break; sleep 0.1; done
timeout 300 wine "$win/velmora-installer.exe" --unattended --accept_eula "--media=$(wine_path "$work/disc")" \
	"--log=$(wine_path "$work/held_log.txt")" 'C:\Held\Velmora 9.00' >"$work/held.txt" 2>&1
held_said() { grep -q 'a.txt: the file is held open by .*; it is replaced as soon as that is closed.' "$work/held_log.txt"; }
check "an update waits for a file another program holds open" same_as_release "$drive_c/Held/Velmora 9.00"
check "the log says which file was held open" held_said
wait

# An installation killed half way, then run again: the second run ends with the release and no temporary
# file left.
mkdir -p "$work/big/Resources"
cp -r "$work/r900/." "$work/big/"
for i in $(seq 400); do head -c 65536 /dev/urandom >"$work/big/Resources/part$i.bin"; done
"$mkdisc" --name 'Velmora 9.00' --sign="$key" --release 900="$work/big" "$work/bigdisc" >/dev/null ||
	{ say "FAIL authoring the large disc"; exit 1; }
killed="$drive_c/Killed/Velmora 9.00"
wine "$win/velmora-installer.exe" --unattended --accept_eula "--media=$(wine_path "$work/bigdisc")" 'C:\Killed\Velmora 9.00' \
	>"$work/killed.txt" 2>&1 &
installer=$!
for _ in $(seq 600); do [ "$(ls "$killed/Resources" 2>/dev/null | wc -l)" -ge 40 ] && break; sleep 0.05; done
kill -KILL "$installer" 2>/dev/null
wait "$installer" 2>/dev/null
wineserver -w
partly=$(ls "$killed/Resources" 2>/dev/null | grep -c '^part')
timeout 300 wine "$win/velmora-installer.exe" --unattended --accept_eula "--media=$(wine_path "$work/bigdisc")" 'C:\Killed\Velmora 9.00' \
	>"$work/rerun.txt" 2>&1
no_parts_left() { [ -z "$(find "$killed" -name '*.velmora-part*')" ]; }
killed_half_way() { [ "$partly" -lt 400 ] || { say "the kill came after the installation ($partly files)"; return 1; }; }
converged() { diff -r -x Output -x preferences "$work/big" "$killed" >"$work/diff.txt" 2>&1 || { head -n 5 "$work/diff.txt"; return 1; }; }
check "the installation was killed half way" killed_half_way
check "a rerun after the kill equals the release" converged
check "a rerun after the kill leaves no temporary file" no_parts_left

# The same update from a mirror: nginx on loopback serving the disc's folder.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
tls_port=$(free_port)
# A private authority and a certificate it signed for localhost.
mkdir -p "$work/tls"
(
	cd "$work/tls" && printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' >names.cnf &&
		openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 2 \
			-subj '/CN=Velmora Test Authority' &&
		openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr -subj '/CN=localhost' &&
		openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile names.cnf -out server.pem &&
		openssl x509 -in ca.pem -outform der -out ca.der
) >/dev/null 2>&1 || { say "FAIL making the test certificates"; exit 1; }
mkdir -p "$work/web/velmora" "$work/nginx"
cp -r "$work/disc/Velmora 9.00/." "$work/web/velmora/"
cp "$work/disc/dvd_version.txt" "$work/web/velmora/"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1; error_log $work/nginx/error.log; pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http { access_log $work/nginx/access.log; client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi; scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port; root $work/web; }
  server { listen 127.0.0.1:$tls_port ssl; root $work/web; ssl_certificate $work/tls/server.pem; ssl_certificate_key $work/tls/server.key; } }
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
printf 'I\n900 version\nSERVERS\nSERVER 127.0.0.1:%s /velmora/ Local mirror\n' "$port" >"$work/servers.txt"
mkdir -p "$drive_c/Mirror"
cp -r "$work/r840" "$drive_c/Mirror/Velmora 9.00"
timeout 300 wine "$win/velmora-updater.exe" --unattended --accept_eula "--servers=$(wine_path "$work/servers.txt")" 'C:\Mirror\Velmora 9.00' \
	>"$work/mirror.txt" 2>&1
check "an update from a mirror over HTTP equals the release" same_as_release "$drive_c/Mirror/Velmora 9.00"

# Over HTTPS, with the mirror's authority trusted by the user's certificate store alone.
wine "$work/trust_authority.exe" "$(wine_path "$work/tls/ca.der")" >"$work/trust.txt" 2>&1
printf 'I\n900 version\nSERVERS\nSERVER https://localhost:%s /velmora/ Secure mirror\n' "$tls_port" >"$work/secure_servers.txt"
mkdir -p "$drive_c/Secure"
cp -r "$work/r840" "$drive_c/Secure/Velmora 9.00"
timeout 300 wine "$win/velmora-updater.exe" --unattended --accept_eula "--servers=$(wine_path "$work/secure_servers.txt")" \
	'C:\Secure\Velmora 9.00' >"$work/secure.txt" 2>&1
check "an update over HTTPS trusting the Windows certificate store equals the release" same_as_release "$drive_c/Secure/Velmora 9.00"

# A crash: the log names the exception and the functions on the stack, and the process ends with a
# failure code.
platform="$here/../src/platform/win32"
x86_64-w64-mingw32-g++-posix -std=gnu++20 -O2 -I"$here/../src" -o "$work/crash_site.exe" "$here/../tests/platform/win32/crash_site.cpp" \
	"$platform/sys_crash.cpp" "$platform/sys_coff_symbols.cpp" "$platform/sys_wide.cpp" -static -ldbghelp -lole32 -luuid -lshell32 ||
	{ say "FAIL building crash_site.exe"; exit 1; }
(cd "$work" && wine crash_site.exe >/dev/null 2>&1)
crash_code=$?
crash_logged() {
	[ "$crash_code" != 0 ] && grep -q '^Unhandled exception: EXCEPTION_ACCESS_VIOLATION (C0000005)' "$work/crash_log.txt" &&
		grep -q ') write_through_null() + ' "$work/crash_log.txt" && grep -q ') caller_of_the_crash() + ' "$work/crash_log.txt"
}
check "a crash is logged with its functions' names and ends with a failure code" crash_logged

# The programs signed with a throwaway certificate, as a publisher signs them with its own.
mkdir -p "$work/sign"
cp "$win/velmora-installer.exe" "$work/sign/"
(
	cd "$work/sign" && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
		-subj '/CN=Velmora Test Publisher' -addext extendedKeyUsage=codeSigning
) >/dev/null 2>&1
"$here/windows_sign.sh" "$work/sign/cert.pem" "$work/sign/key.pem" "$work/sign/velmora-installer.exe"
signed() { osslsigncode verify -CAfile "$work/sign/cert.pem" -in "$work/sign/velmora-installer.exe" >"$work/verify.txt" 2>&1; }
check "a program signed with a throwaway certificate verifies" signed

if [ "$failed" != 0 ]; then
	for log in fresh accents long update held killed rerun mirror trust secure crash_log; do say "--- $log"; tail -n 3 "$work/$log.txt"; done
fi
exit "$failed"
