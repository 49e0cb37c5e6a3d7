"""Reads the Prometheus text format on standard input with Debian's
prometheus-client parser and prints every sample as JSON: [name, labels,
value]. A text the parser refuses ends with its error and status 1."""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

samples = []
for family in text_string_to_metric_families(sys.stdin.read()):
    for s in family.samples:
        samples.append([s.name, s.labels, s.value])
json.dump(samples, sys.stdout)
