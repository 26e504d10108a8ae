#!/bin/sh
# Renders the application icon's PNG sizes from orveltool.svg (needs rsvg-convert, Debian
# package librsvg2-bin). The PNGs are kept in the repository, so a build needs neither.
set -eu
cd "$(dirname "$0")"
for px in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$px" -h "$px" orveltool.svg -o "orveltool-$px.png"
done
