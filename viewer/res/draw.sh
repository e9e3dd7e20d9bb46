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
