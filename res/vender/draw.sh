#!/bin/sh
# Draws the vendor pictures of the Tag Access dialog: plain name badges of our own (a coloured
# rounded card with the maker's name in white), one per file name of the vendor table.
# Usage: res/vender/draw.sh [output folder]   (default: the folder of this script)
# Needs ImageMagick's convert and the DejaVu fonts.
set -eu

out=${1:-$(dirname "$0")}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
width=132
height=44

# badge FILE COLOUR LABEL
badge() {
    convert -size ${width}x${height} xc:none \
        -fill "$2" -draw "roundrectangle 0,0 $((width - 1)),$((height - 1)) 8,8" \
        -fill '#ffffff40' -draw "rectangle 6,$((height - 8)) $((width - 7)),$((height - 7))" \
        -font "$font" -fill white -gravity center -pointsize 13 -annotate +0-2 "$3" \
        -strip "PNG32:$out/$1"
}

badge Impinj.png '#2f6f9f' 'Impinj'
badge TI.png '#9f3a2f' 'Texas Instr.'
badge Alien.png '#3f7f4f' 'Alien'
badge intelleflex.png '#5f4f8f' 'Intelleflex'
badge Atmel.png '#2f5f8f' 'Atmel'
badge NXP.png '#8f6f1f' 'NXP'
badge ST.png '#2f4f7f' 'ST Micro'
badge Moto.png '#4f4f5f' 'Motorola'
badge EM.png '#7f2f4f' 'EM Micro'
badge Renesas.png '#2f3f8f' 'Renesas'
badge Mstar.png '#6f3f7f' 'Mstar'
badge TYCO.png '#3f5f6f' 'Tyco'
badge Quanray.png '#1f6f6f' 'Quanray'
badge FUJITSU.png '#8f2f2f' 'Fujitsu'
badge LSIS.png '#2f6f5f' 'LSIS'
badge CAEN_RFID.png '#5f6f2f' 'CAEN RFID'
badge GUOMIN.png '#7f4f2f' 'Nationz'
badge ORIDAO.png '#4f6f8f' 'ORIDAO'
badge Daoyuan.png '#6f5f3f' 'Daoyuan'
badge Gate.png '#3f3f6f' 'Gate'
badge Unknown.png '#8a8a8a' 'Unknown'
