#!/usr/bin/env bash
# Prepares a ready demo data directory in <build>/demo and starts the program
# there: the 51 data files, the demo's next module PRESS.CHN, and the
# Fellowship's text file that the endorsement page points to.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
demo="$build/demo"
mkdir -p "$demo"
for name in ARAPMGT AVALFRAN BAL0 BAL1 BAL10 BAL11 BAL12 BAL2 BAL3 BAL4 BAL5 BAL6 BAL7 BAL8 BAL9 \
            BALANCE BONPEN DEBT ECONOMY ENDCHECK FRAN FRANVIEW INC0 INC1 INC2 INC3 INC4 INC5 INC6 \
            INC7 INC8 INC9 INC10 INC11 INC12 INCIDENT INCIDRT INCOME INVENT INVEST ORDER PERIOD \
            PLANT PPLANT PRODUCT PROMO PRORAT STAFF STAFFEED SUPPLIER UNSTAFF; do
  [ -e "$demo/$name.DAT" ] || : > "$demo/$name.DAT"
done
if [ -x "$build/mkchn" ] && [ -x "$build/press-demo" ]; then
  "$build/mkchn" "$build/press-demo" "$demo/PRESS.CHN"
fi
cp "$(dirname "$0")/../docs/FAMS.TXT" "$demo/FAMS.TXT"
cd "$demo"
exec "$build/corvelle"
