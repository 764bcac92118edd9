"""Writes a table of per-code-point offsets as C++ runs {first, last, delta,
stride}, for the generators of common/*_table.inc: every stride-th code
point from first to last maps to itself plus delta."""
import sys
from pathlib import Path


def runs_of(pairs):
    """(code point, delta) pairs, sorted, folded into runs."""
    runs = []  # [first, last, delta, stride]
    for cp, delta in pairs:
        if runs:
            first, last, d, stride = runs[-1]
            step = cp - last
            if d == delta and (step == stride or (first == last and step in (1, 2))):
                runs[-1] = [first, cp, d, step]
                continue
        runs.append([cp, cp, delta, 1])
    return runs


def write_table(name, pairs, header):
    """Writes common/NAME from the pairs, under the header's comment lines."""
    runs = runs_of(pairs)
    out = Path(__file__).resolve().parent.parent / "common" / name
    lines = header + [f"{{0x{f:04X}, 0x{l:04X}, {d}, {s}}}," for f, l, d, s in runs]
    out.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print(f"{len(runs)} runs written to {out}", file=sys.stderr)
