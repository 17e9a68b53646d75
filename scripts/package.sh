#!/bin/bash
# Builds the Debian package (a build for /usr, then `cpack -G DEB`) and tests
# it: its contents, an install into a private root and a purge that leaves
# nothing behind; then, as root or with sudo, the same for real: `apt-get
# install ./vexa_*.deb`, `vexa demo` from /usr/bin, and a purge.
#
#   scripts/package.sh                  everything
#   scripts/package.sh --private-only   not the install into the system
#
# The package is left in build-package/. VEXA_JOBS bounds the build.
set -euo pipefail
cd "$(dirname "$0")/.."
private_only=0
[ "${1:-}" = "--private-only" ] && private_only=1
jobs=${VEXA_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

cmake --preset package >/dev/null
cmake --build --preset package -j "$jobs"
rm -f build-package/vexa_*.deb
(cd build-package && cpack -G DEB) >"$work/cpack.out" 2>&1 || fail "cpack: $(cat "$work/cpack.out")"
deb=$(ls build-package/vexa_*.deb)
[ "$(echo "$deb" | wc -l)" = 1 ] || fail "cpack made more than one package: $deb"
echo "built $deb"

# What it holds, and where: Qt's own plugin folder, the multiarch library folder.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
plugins=$(qtpaths6 --plugin-dir)
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' > "$work/contents"
for f in /usr/bin/vexa /usr/bin/vexa-sim \
         "/usr/lib/$multiarch/libvexa32.so.1" "/usr/lib/$multiarch/libvexa32.so" \
         "/usr/lib/$multiarch/libvexa32-dialogs.so.1" \
         "/usr/lib/$multiarch/vexa32.typelib.json" "/usr/lib/$multiarch/cmake/Vexa/VexaConfig.cmake" \
         "/usr/lib/$multiarch/pkgconfig/vexa32.pc" \
         "$plugins/designer/libvexa_designer.so" "$plugins/position/libqtposition_vexa.so" \
         /usr/include/vexa/VEXACtrl.h /usr/include/vexa/vexa32.h \
         /usr/share/vexa/help/0.html /usr/share/vexa/images/toolbox.png \
         /usr/share/man/man1/vexa.1 /usr/share/man/man1/vexa-serve.1 /usr/share/man/man1/vexa-sim.1 \
         /usr/share/bash-completion/completions/vexa /usr/share/applications/vexa-init.desktop \
         /usr/share/icons/hicolor/32x32/apps/vexa.png \
         /usr/lib/systemd/system/vexa.socket /usr/lib/systemd/system/vexa.service; do
  grep -qxF "$f" "$work/contents" || fail "the package lacks $f"
done
# Outputs are taken whole before they are searched: under pipefail a grep -q
# that stops reading early fails the pipeline with its writer's SIGPIPE.
outside=$(grep -v '^/usr' "$work/contents" || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
if grep -q '^/usr/local' "$work/contents"; then fail "the package installs into /usr/local"; fi
if grep -q '^/usr/include/vexa/.*/' "$work/contents"; then fail "the package holds internal headers"; fi
depends=$(dpkg-deb --field "$deb" Depends)
grep -q 'libqt6core6' <<<"$depends" || fail "no dependencies from dpkg-shlibdeps: $depends"
for script in postinst prerm postrm triggers; do
  dpkg-deb --info "$deb" "$script" >/dev/null 2>&1 || fail "the package has no $script"
done
echo "the package holds what it should, where Qt and the system look for it"

# A private root with a dpkg database of its own; the maintainer scripts run
# outside a chroot, on DPKG_ROOT. Its dependencies are the system's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# Its dependencies are not in its database: dpkg's warnings about them are kept
# for a failure to show.
dpkg_private() {
  dpkg --root="$root" --log=/dev/null --force-depends --force-script-chrootless "$@" >"$work/dpkg.out" 2>&1 ||
    fail "dpkg $*: $(cat "$work/dpkg.out")"
}
dpkg_private --install "$deb"
while read -r f; do
  [ -e "$root$f" ] || [ -L "$root$f" ] || fail "installed into the private root without $f"
done < "$work/contents"
"$root/usr/bin/vexa" --help >/dev/null
# The dialogs' library, loaded by path at run time, finds all it needs.
needs=$(ldd "$root/usr/lib/$multiarch/libvexa32-dialogs.so.1")
if grep -q "not found" <<<"$needs"; then fail "the dialogs' library lacks: $(grep "not found" <<<"$needs")"; fi
# What a running system adds while the server is used: the link that enables
# the socket, and the server's state.
mkdir -p "$root/etc/systemd/system/sockets.target.wants" "$root/var/lib/private/vexa"
ln -s /usr/lib/systemd/system/vexa.socket "$root/etc/systemd/system/sockets.target.wants/vexa.socket"
touch "$root/var/lib/private/vexa/vexa32.ini"
dpkg_private --remove vexa
[ ! -e "$root/etc/systemd/system/sockets.target.wants/vexa.socket" ] || fail "removal leaves the socket enabled"
[ -e "$root/var/lib/private/vexa/vexa32.ini" ] || fail "removal (not purge) deletes the server's settings"
dpkg_private --purge vexa
rmdir "$root/etc/systemd/system/sockets.target.wants" "$root/etc/systemd/system" "$root/etc/systemd" "$root/etc"
rmdir "$root/var/lib/private" 2>/dev/null || fail "purge leaves the server's state: $(find "$root/var/lib/private")"
left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" -not -path "$root/var/lib/dpkg" \
         -not -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || fail "purge leaves in the private root: $left"
echo "installed into a private root and purged without a trace"

if [ "$private_only" = 1 ]; then exit 0; fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then SUDO=sudo; else
    echo "neither root nor sudo: the package is not installed into this system"; exit 0
  fi
fi
if grep -q "ok installed" <<<"$(dpkg-query -W -f='${Status}' vexa 2>/dev/null)"; then
  echo "a vexa package is installed already: this system's is left as it is, not replaced and purged"; exit 0
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
dpkg-query -L vexa > "$work/installed"
export VEXA_CONFIG_DIR=$work/config XDG_DATA_HOME=$work/data
mkdir -p "$VEXA_CONFIG_DIR"
(cd / && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/vexa demo --seconds 3) > "$work/demo.out"
grep -qE '^[1-3]	' "$work/demo.out" || fail "vexa demo from /usr/bin printed no fix: $(cat "$work/demo.out")"
man -w vexa-serve >/dev/null || fail "man does not find vexa-serve(1)"
if command -v systemd-analyze >/dev/null; then
  said=$(systemd-analyze verify /usr/lib/systemd/system/vexa.socket /usr/lib/systemd/system/vexa.service 2>&1)
  [ -z "$said" ] || fail "systemd-analyze verify: $said"
fi
echo "installed with apt-get; /usr/bin/vexa demo tracked the simulated receiver"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq vexa >/dev/null
! grep -q "installed" <<<"$(dpkg-query -W -f='${Status}' vexa 2>/dev/null)" || fail "vexa is still installed"
while read -r f; do
  if [ -e "$f" ] && [ ! -d "$f" ]; then fail "purge leaves $f"; fi
  if [ -d "$f" ] && [[ $f == */vexa || $f == */Vexa ]]; then fail "purge leaves the folder $f"; fi
done < "$work/installed"
[ ! -e /var/lib/vexa ] || fail "purge leaves /var/lib/vexa"
echo "purged: nothing of the package is left"
