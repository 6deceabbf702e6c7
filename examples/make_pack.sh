#!/usr/bin/env bash
# Rebuilds All_In_One.zip from the sample maps in pack/ with Info-ZIP zip.
set -euo pipefail
cd "$(dirname "$0")/pack"
rm -f ../All_In_One.zip
zip -r -X ../All_In_One.zip maps worlds Read_me.doc
