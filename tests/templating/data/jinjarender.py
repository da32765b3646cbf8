#!/usr/bin/env python3
"""Renders templates written in the engine's syntax with Jinja2, for the differential test.

Usage: jinjarender.py <template folder> <context.json> <name>...
Prints one JSON object: name -> {"output": text} or {"error": text}.

Only syntax both engines share is translated: filter arguments after a colon become a call,
the filter names that differ are renamed, forloop becomes loop, empty becomes else,
block.super becomes super(), and `for a, b in x` walks a map's items.
"""
import json
import re
import sys

import jinja2

TOKEN = re.compile(r"""\s*(?:("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*')|(\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)"""
                   r"""|([A-Za-z_][A-Za-z0-9_]*)|(==|!=|<=|>=|[|:,.()<>-]))""")
FILTER_NAMES = {"uppercase": "upper", "lowercase": "lower", "count": "length"}
LOOP_NAMES = {"counter": "index", "counter0": "index0"}


def tokenize(text):
    tokens, pos = [], 0
    while pos < len(text):
        if text[pos:].strip() == "":
            break
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError("cannot tokenize: " + text[pos:])
        tokens.append(m.group(0).strip())
        pos = m.end()
    return tokens


def primary(tokens, i):
    """Returns (text, next index) of one literal or dotted name starting at i."""
    out = ""
    if tokens[i] == "-":
        out, i = "-", i + 1
    out += tokens[i]
    i += 1
    while i + 1 < len(tokens) and tokens[i] == ".":
        out += "." + tokens[i + 1]
        i += 2
    return out, i


def translate_expression(tokens):
    out, i = [], 0
    while i < len(tokens):
        t = tokens[i]
        if t == "|":
            name = tokens[i + 1]
            i += 2
            call = "|" + FILTER_NAMES.get(name, name)
            if i < len(tokens) and tokens[i] == ":":
                args = []
                arg, i = primary(tokens, i + 1)
                args.append(translate_name(arg))
                while i < len(tokens) and tokens[i] == ",":
                    arg, i = primary(tokens, i + 1)
                    args.append(translate_name(arg))
                call += "(" + ", ".join(args) + ")"
            out.append(call)
            continue
        if re.match(r"[A-Za-z_]", t) or t == "-" or t[0] in "\"'" or t[0].isdigit():
            text, i = primary(tokens, i)
            out.append(translate_name(text))
            continue
        out.append(t)
        i += 1
    return " ".join(out).replace(" |", "|")


def translate_name(text):
    if text == "block.super":
        return "super()"
    parts = text.split(".")
    if parts[0] == "forloop":
        parts[0] = "loop"
        if len(parts) > 1:
            parts[1] = LOOP_NAMES.get(parts[1], parts[1])
    return ".".join(parts)


def translate_tag(inside):
    tokens = tokenize(inside)
    if not tokens:
        return inside
    tag, rest = tokens[0], tokens[1:]
    if tag == "empty":
        return "else"
    if tag == "for":
        k = rest.index("in")
        names = " ".join(rest[:k])
        expr = translate_expression(rest[k + 1:])
        if "," in rest[:k]:
            expr = "_pairs(" + expr + ")"
        return "for " + names + " in " + expr
    if tag == "filter":
        return "filter " + translate_expression(["|"] + rest)[1:]
    return tag + " " + translate_expression(rest)


def translate(source):
    def tag(m):
        return "{% " + translate_tag(m.group(1)) + " %}"

    def variable(m):
        return "{{ " + translate_expression(tokenize(m.group(1))) + " }}"

    source = re.sub(r"\{%(.*?)%\}", tag, source, flags=re.S)
    return re.sub(r"\{\{(.*?)\}\}", variable, source, flags=re.S)


class TranslatingLoader(jinja2.FileSystemLoader):
    def get_source(self, environment, template):
        source, filename, uptodate = super().get_source(environment, template)
        return translate(source), filename, uptodate


def finalize(value):
    if value is None:
        return ""
    if value is True:
        return "true"
    if value is False:
        return "false"
    return value


def main():
    folder, context_path, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(context_path, encoding="utf-8") as f:
        context = json.load(f)
    env = jinja2.Environment(loader=TranslatingLoader(folder, encoding="utf-8"),
                             autoescape=False, keep_trailing_newline=True,
                             undefined=jinja2.ChainableUndefined, finalize=finalize)
    env.filters["split"] = lambda s, sep=" ": s.split(sep)
    env.globals["_pairs"] = lambda x: x.items() if isinstance(x, dict) else x
    results = {}
    for name in names:
        try:
            results[name] = {"output": env.get_template(name).render(context)}
        except Exception as e:  # reported per template, the test shows it
            results[name] = {"error": type(e).__name__ + ": " + str(e)}
    sys.stdout.write(json.dumps(results))


if __name__ == "__main__":
    main()
