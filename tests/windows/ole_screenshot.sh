#!/bin/sh
# The control hosted on an X screen under Wine, photographed: runs
# OleScreenshotHost on a private Xvfb, saves the screen as ole-control.png in
# OUT_DIR and has the host check the control's part of it.
# ole_screenshot.sh WINE HOST_EXE OUT_DIR
# Exit status 77 (skipped) where Xvfb or ImageMagick is missing.
set -eu
if [ "${1:-}" != --inside ]; then
    for tool in xvfb-run import convert; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
    done
    # A prefix of its own: a Wine session started without a display, as the
    # other tests' is, draws on no screen.
    export WINEPREFIX="$3/wine-x11"
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    exec xvfb-run -a -s "-screen 0 640x480x24" "$0" --inside "$@"
fi
shift
wine=$1 host=$2 out=$3
cd "$out"
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init
rm -f shot.in shot.out ole-control.png control.ppm
mkfifo shot.in shot.out
"$wine" "$host" <shot.in >shot.out &
pid=$!
exec 3>shot.in 4<shot.out
status=0
if read -r tag x y w h <&4 && [ "$tag" = RECT ]; then
    import -window root ole-control.png
    convert ole-control.png -crop "${w}x${h}+${x}+${y}" +repage -depth 8 ppm:control.ppm
    echo control.ppm >&3
else
    echo "the host said nothing of its control's window"
    status=1
fi
exec 3>&- 4<&-
wait "$pid" || status=$?
rm -f shot.in shot.out
"${wine%/*}/wineserver" -k 2>/dev/null || wineserver -k 2>/dev/null || true
exit $status
