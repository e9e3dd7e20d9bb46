#!/usr/bin/env bash
# Draws the viewer's button bitmaps and its icon (ImageMagick). Run from this directory.
set -euo pipefail
font=DejaVu-Sans
button() { # word label
  local w=$1 label=$2
  convert -size 28x22 xc:'#c0c0c0' -fill white -draw 'line 0,0 27,0' -draw 'line 0,0 0,21' \
    -fill '#808080' -draw 'line 1,20 27,20' -draw 'line 27,1 27,21' -fill black -draw 'line 0,21 27,21' \
    -font $font -pointsize 8 -fill black -gravity center -annotate +0+0 "$label" BMP3:UP$w.bmp
  convert UP$w.bmp -fill none -stroke black -draw 'stroke-dasharray 1 1 rectangle 3,3 24,18' BMP3:HI$w.bmp
  convert -size 28x22 xc:'#a8a8a8' -fill '#808080' -draw 'line 0,0 27,0' -draw 'line 0,0 0,21' \
    -fill white -draw 'line 1,21 27,21' -draw 'line 27,1 27,21' \
    -font $font -pointsize 8 -fill black -gravity center -annotate +1+1 "$label" BMP3:DN$w.bmp
  convert -size 28x22 xc:'#c0c0c0' -fill white -draw 'line 0,0 27,0' -draw 'line 0,0 0,21' \
    -fill '#808080' -draw 'line 1,20 27,20' -draw 'line 27,1 27,21' \
    -font $font -pointsize 8 -fill '#808080' -gravity center -annotate +0+0 "$label" BMP3:DS$w.bmp
}
button FILE Open; button SAVE Save; button EDIT Edit; button PRINT Prt; button SCAN Scan
button SEND Send; button DETAIL 1:1; button 100 100; button 75 75; button 50 50; button 25 25
button FTSIDE '<->'; button FTPAGE Page; button ALIASE AA; button THMBNL Thm; button MAGNFY Mag
button OCR OCR; button PAGEUP '<'; button PAGEDN '>'
button BOLD B; button ITALIC I; button UDLINE U; button STKOUT S; button 0DEG 0; button 90DEG 90
button 180DEG 180; button 270DEG 270; button REVERS Rev; button MIRROR Mir
button CURSOR Ptr; button UNDO Undo; button ANOTE Pen; button SELECT Sel; button COPY Copy
button LINE Line; button BOX Box; button CIRCLE Circ; button TEXT Text; button REDO Redo
button ERASE Ers; button CUT Cut; button PASTE Pst; button FILPAT Pat; button FILBOX FBox
button FLCRCL FCir
convert -size 32x32 xc:white -fill black -draw 'rectangle 6,3 25,28' -fill white -draw 'rectangle 8,5 23,26' \
  -fill black -draw 'line 10,9 21,9' -draw 'line 10,13 21,13' -draw 'line 10,17 18,17' \
  -fill '#000080' -draw 'circle 20,22 24,22' viewer.ico
# The undo, copy, redo and cut buttons show their UP bitmap when focused.
rm -f HIUNDO.bmp HICOPY.bmp HIREDO.bmp HICUT.bmp
# Cursors: 32 x 32, transparent round the figure; the file is marked as a cursor with its hot spot.
cursor() { # name hotx hoty draw...
  local name=$1 hx=$2 hy=$3; shift 3
  convert -size 32x32 xc:none -fill none -stroke black "$@" CUR:$name.cur
  printf '\x02' | dd of=$name.cur bs=1 seek=2 conv=notrunc status=none
  printf "\\x$(printf %02x $hx)\\x00\\x$(printf %02x $hy)\\x00" |
    dd of=$name.cur bs=1 seek=10 conv=notrunc status=none
}
cross='line 16,4 16,28 line 4,16 28,16'
cursor DISKREAD 16 16 -fill '#808080' -draw 'rectangle 5,5 26,26' -fill white \
  -draw 'rectangle 10,6 21,13' -draw 'rectangle 9,18 22,25'
i=0
for l in A B C D E F G H I J K L; do # the clock hand moves on with the progress
  i=$((i + 1))
  a=$(awk -v i=$i 'BEGIN{ t = i * 3.14159265 / 6; printf "%d,%d", 16 + 10 * sin(t), 16 - 10 * cos(t) }')
  cursor WAIT$l 16 16 -fill white -draw 'circle 16,16 16,3' -strokewidth 2 -draw "line 16,16 $a" \
    -draw 'line 16,16 16,8'
done
for l in B C E J L N O P; do cursor TOOL$l 16 16 -draw "$cross"; done
cursor TOOLA 1 1 -fill white -draw 'polygon 1,1 1,22 6,17 10,26 13,25 9,16 16,16'
cursor TOOLD 16 16 -draw "$cross" -draw 'stroke-dasharray 2 2 rectangle 18,18 28,28'
cursor TOOLF 16 16 -draw "$cross" -draw 'line 19,28 28,19'
cursor TOOLG 16 16 -draw "$cross" -draw 'rectangle 19,19 28,28'
cursor TOOLH 16 16 -draw "$cross" -draw 'ellipse 24,24 5,4 0,360'
cursor TOOLI 16 16 -draw 'line 16,5 16,27 line 12,4 20,4 line 12,28 20,28'
cursor TOOLK 4 4 -fill white -draw 'rectangle 4,4 20,20'
cursor TOOLM 1 1 -fill white -draw 'polygon 1,1 1,22 6,17 10,26 13,25 9,16 16,16' \
  -draw 'rectangle 18,18 29,29'
w=1
for l in Q R S T U; do # the pen's dot grows with the width
  cursor TOOL$l 16 16 -draw "$cross" -fill black -draw "circle 16,16 $((16 + w)),16"
  w=$((w + 1))
done
cursor TOOLV 12 12 -fill white -draw 'circle 12,12 12,3' -strokewidth 3 -draw 'line 19,19 28,28'
# Fill patterns 0-9: an 8 x 8 tile (one byte a row, 1 = black) repeated over 24 x 16.
fillpat() { # number byte...
  local n=$1; shift
  local rows=("$@") out="P1 24 16"
  for ((y = 0; y < 16; y++)); do
    local b=$((16#${rows[y % 8]})) line=""
    for ((x = 0; x < 24; x++)); do line+=" $(((b >> (7 - x % 8)) & 1))"; done
    out+=$'\n'"$line"
  done
  printf '%s\n' "$out" | convert pbm:- -type bilevel BMP3:FILLPAT$n.bmp
}
fillpat 0 ff ff ff ff ff ff ff ff          # solid
fillpat 1 aa 55 aa 55 aa 55 aa 55          # half grey
fillpat 2 ff 00 00 00 ff 00 00 00          # horizontal lines
fillpat 3 88 88 88 88 88 88 88 88          # vertical lines
fillpat 4 80 40 20 10 08 04 02 01          # diagonal down
fillpat 5 00 00 00 00 00 00 00 00          # white: copies over the page
fillpat 6 01 02 04 08 10 20 40 80          # diagonal up
fillpat 7 ff 88 88 88 ff 88 88 88          # cross
fillpat 8 81 42 24 18 18 24 42 81          # diagonal cross
fillpat 9 88 00 22 00 88 00 22 00          # light grey
