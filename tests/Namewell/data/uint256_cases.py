#!/usr/bin/env python3
# Writes uint256_cases.txt: operations on 256-bit values with Python's integers as the oracle.
# Each line: op operands... = results..., all in hexadecimal except the decimal text of "dec".
import random

M = 1 << 256
random.seed(20261219)

def value():
    kind = random.random()
    if kind < 0.1:
        return random.choice([0, 1, 2, M - 1, M - 2, 1 << 63, 1 << 64, (1 << 128) - 1, 1 << 255])
    bits = random.choice([8, 63, 64, 65, 127, 128, 129, 191, 192, 200, 255, 256])
    return random.getrandbits(bits)

h = lambda v: format(v, 'x')
lines = []
for _ in range(120):
    a, b = value(), value()
    lines.append(f"add {h(a)} {h(b)} = {h((a + b) % M)} {int(a + b >= M)}")
    lines.append(f"sub {h(a)} {h(b)} = {h((a - b) % M)} {int(a < b)}")
    p = a * b
    lines.append(f"mul {h(a)} {h(b)} = {h(p >> 256)} {h(p % M)}")
    q, r = (a // b, a % b) if b else (0, 0)
    lines.append(f"div {h(a)} {h(b)} = {h(q)} {h(r)}")
    s = random.randrange(0, 300)
    lines.append(f"shl {h(a)} {h(s)} = {h((a << s) % M if s < 256 else 0)}")
    lines.append(f"shr {h(a)} {h(s)} = {h(a >> s if s < 256 else 0)}")
    if b:
        high = random.randrange(0, b)
        low = value()
        n = (high << 256) | low
        lines.append(f"divfull {h(high)} {h(low)} {h(b)} = {h(n // b)} {h(n % b)}")
        rec = ((1 << 512) - 1) // b
        lines.append(f"divrec {h(high)} {h(low)} {h(b)} {h(rec >> 256)} {h(rec % M)} = {h(n // b)} {h(n % b)}")
    d = value()
    lines.append(f"dec {d} = {h(d)}")
lines.append(f"dec {M} = none")
lines.append(f"dec {M - 1} = {h(M - 1)}")
lines.append(f"dec 0000{(1 << 200) + 7} = {h((1 << 200) + 7)}")
with open(__file__.replace('uint256_cases.py', 'uint256_cases.txt'), 'w') as out:
    out.write('\n'.join(lines) + '\n')
