#!/bin/sh
# Installs the Debian packages that building and testing VEXA needs, the
# MinGW-w64 cross compiler and Wine of the Windows build (scripts/windows.sh) too.
set -e
PACKAGES="build-essential cmake clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
 qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core nlohmann-json3-dev libexpat1-dev
 gpsbabel gpsd gpsd-clients python3 python3-gps locales-all tzdata
 desktop-file-utils groff-base man-db systemd dpkg-dev
 qt6-positioning-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
 mingw-w64-tools binutils-mingw-w64-x86-64 libwine-dev icoutils imagemagick
 g++-mingw-w64-x86-64-posix wine wine64 xvfb"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
