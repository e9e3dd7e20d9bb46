#!/bin/sh
# Draws the log programs' 48x48 button bitmaps: up, pressed and disabled faces.
set -e
cd "$(dirname "$0")"
face() { # name glyph-commands
    name=$1; shift
    for state in up focusdown disabled; do
        case $state in
        up) bg="#c0c0c0"; fg="#000080"; off=0 ;;
        focusdown) bg="#a0a0a0"; fg="#000040"; off=1 ;;
        disabled) bg="#c0c0c0"; fg="#808080"; off=0 ;;
        esac
        convert -size 48x48 "xc:$bg" -fill none -stroke white -draw "line 0,0 47,0" \
            -draw "line 0,0 0,47" -stroke "#606060" -draw "line 47,0 47,47" \
            -draw "line 0,47 47,47" -stroke "$fg" -fill "$fg" -strokewidth 2 \
            -draw "translate $off,$off $*" -type TrueColor "BMP3:${name}_${state}.bmp"
    done
}
face print "rectangle 12,20 36,32 line 16,20 16,10 line 16,10 32,10 line 32,10 32,20 line 16,32 16,40 line 16,40 32,40 line 32,40 32,32"
face ptxlog "line 12,10 12,38 line 12,38 30,38 line 18,16 36,16 line 18,22 36,22 line 18,28 36,28 line 30,32 38,24"
face prxlog "line 12,10 12,38 line 12,38 30,38 line 18,16 36,16 line 18,22 36,22 line 18,28 36,28 line 38,32 30,24"
face sltlog "circle 20,20 28,20 line 26,26 38,38"
face resend "line 10,24 34,24 line 34,24 26,16 line 34,24 26,32 line 38,12 38,36"
face send "line 10,24 36,24 line 36,24 28,16 line 36,24 28,32"
face view "fill none ellipse 24,24 16,9 0,360 fill navy circle 24,24 28,24"
face delete "line 14,14 34,34 line 34,14 14,34"
convert -size 32x32 xc:"#c0c0c0" -fill white -stroke black -draw "rectangle 6,3 26,29" -stroke "#000080" -draw "line 10,9 22,9 line 10,14 22,14 line 10,19 22,19 line 10,24 18,24" -type TrueColor log.ico
