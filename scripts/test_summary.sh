#!/usr/bin/env bash
# Folds the results of every test tree into one verdict:
#
#   scripts/test_summary.sh TREE...
#
# Each TREE holds what scripts/run_tests.sh left there: test-results.xml
# (ctest's JUnit report) and test-results/ (counts the tests report of
# themselves, such as the fault sweep's). Prints the fault sweep's counts,
# then every failed test with the pictures its failure names, then one
# closing line, "N passed, M failed, K skipped". A test whose output ends
# with a test runner's own tally (node's, for the browser tests) counts as
# its tests. Exits 1 when a test failed or a tree has no report.
set -euo pipefail

status=0
reports=()
for tree in "$@"; do
  if [ -f "$tree/test-results.xml" ]; then
    reports+=("$tree/test-results.xml")
  else
    echo "no test report in $tree"
    status=1
  fi
done

# The fault sweep: every shard writes one line of counts for its layout.
sweeps=()
for tree in "$@"; do
  [ -f "$tree/test-results/fault-sweep.txt" ] && sweeps+=("$tree/test-results/fault-sweep.txt")
done
if [ ${#sweeps[@]} -gt 0 ]; then
  awk '
    {
      delete f
      for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
      l = f["layout"]
      if (!(l in calls)) order[++n] = l
      calls[l] = f["calls"]; swept[l] = f["swept"]; injected[l] = f["injected"]
      shards[l]++; ran[l] += f["ran"]; boxes[l] += f["boxes"]; absorbed[l] += f["absorbed"]
    }
    END {
      for (i = 1; i <= n; i++) {
        l = order[i]; name = l; gsub(/_/, " ", name)
        printf "fault sweep, %s: %d host calls in a whole run, %d of them swept with %d faults", \
               name, calls[l], swept[l], injected[l]
        if (ran[l] != injected[l]) printf " (%d of them run, in %d shards)", ran[l], shards[l]
        printf ": %d reached the box, %d were absorbed\n", boxes[l], absorbed[l]
      }
    }' <(sort -r "${sweeps[@]}")
fi

[ ${#reports[@]} -gt 0 ] || { echo "0 passed, 0 failed, 0 skipped"; exit 1; }

awk -v cwd="$PWD/" -v q="'" '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, q, s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  function attr(line, name,    m) {
    if (match(line, name "=\"[^\"]*\"")) return unescape(substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3))
    return ""
  }
  # One test case: its status, and its output (tallies, failed subtests, pictures).
  /<testcase / {
    name = attr($0, "name"); st = attr($0, "status")
    inner_pass = inner_fail = inner_skip = -1; nsub = 0; npic = 0; why = ""
    next
  }
  /<failure / { why = attr($0, "message"); if (why == "Failed") why = ""; next }
  /<\/testcase>/ {
    if (inner_pass >= 0) {
      passed += inner_pass; failed += inner_fail; skipped += inner_skip > 0 ? inner_skip : 0
      if (st == "fail" && inner_fail <= 0) { failed++; list[++nf] = name (why != "" ? " (" why ")" : "") }
      for (i = 1; i <= nsub; i++) list[++nf] = name ": " sub_name[i]
    } else if (st == "run") passed++
    else if (st == "notrun" || st == "disabled") skipped++
    else { failed++; list[++nf] = name (why != "" ? " (" why ")" : "") }
    if (st == "fail") for (i = 1; i <= npic; i++) list[++nf] = "    " pic[i]
    next
  }
  # The tally of node'"'"'s test runner: TAP ("# pass 12") or its default reporter ("ℹ pass 12").
  /^(# |ℹ )(pass|fail|skipped) [0-9]+$/ {
    n = $NF + 0
    if ($2 == "pass") inner_pass = n; else if ($2 == "fail") inner_fail = n; else inner_skip = n
    next
  }
  /^not ok [0-9]+ - / { s = $0; sub(/^not ok [0-9]+ - /, "", s); sub_name[++nsub] = unescape(s); next }
  # A picture that a failure names, shown from the current directory.
  /test-output\/[^ ]*\.svg/ {
    s = unescape($0)
    while (match(s, "[^ \"" q "()]*test-output/[^ \"" q "()]*[.]svg")) {
      p = substr(s, RSTART, RLENGTH); s = substr(s, RSTART + RLENGTH)
      if (index(p, cwd) == 1) p = substr(p, length(cwd) + 1)
      if (!(name SUBSEP p in seen)) { seen[name, p] = 1; pic[++npic] = p }
    }
  }
  END {
    if (nf > 0) {
      print ""
      print "Failed:"
      for (i = 1; i <= nf; i++) print "  " list[i]
      print ""
    }
    printf "%d passed, %d failed, %d skipped\n", passed, failed, skipped
    exit failed > 0
  }' "${reports[@]}" || status=1
exit $status
