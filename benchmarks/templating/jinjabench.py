#!/usr/bin/env python3
"""Jinja2's side of the template benchmark.

Usage: jinjabench.py <translator dir> <template dir> <data.json> <template> <output>
Writes the rendered text to <output> (UTF-8), then reads one number of seconds per line from
standard input and answers each with a line of two numbers, microseconds per render measured
for about that long: with the parsed template kept, and with a new environment (and so a new
parse) for every render. Ends at the end of its input.
"""
import json
import sys
import time

sys.path.insert(0, sys.argv[1])
import jinja2  # noqa: E402
from jinjarender import TranslatingLoader, finalize  # noqa: E402


def environment(folder):
    return jinja2.Environment(loader=TranslatingLoader(folder, encoding="utf-8"), autoescape=False,
                              keep_trailing_newline=True, undefined=jinja2.ChainableUndefined,
                              finalize=finalize)


def per_render(function, seconds):
    count, start = 0, time.perf_counter()
    while True:
        function()
        count += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return elapsed / count * 1e6


def main():
    _, _, folder, data_path, name, output_path = sys.argv
    with open(data_path, encoding="utf-8") as f:
        data = json.load(f)
    template = environment(folder).get_template(name)
    with open(output_path, "w", encoding="utf-8", newline="") as f:
        f.write(template.render(data))
    print("ready", flush=True)
    for line in sys.stdin:
        seconds = float(line)
        cached = per_render(lambda: template.render(data), seconds)
        fresh = per_render(lambda: environment(folder).get_template(name).render(data), seconds)
        print(cached, fresh, flush=True)


if __name__ == "__main__":
    main()
