"""Decimal floating-point literals: every `.float`, `.single`, `.double`
(and `.dc.s`, `.dc.d`, `.dcb.d`, the 0f/0d forms) assembles to the nearest
single or double, ties to even, in either byte order.  The reference is
computed here exactly with rational arithmetic, and for doubles checked
against Python's own conversion (struct.pack of float(text))."""
import random
import struct
from decimal import Decimal, getcontext
from fractions import Fraction

from anvil_run import Checker, assemble

getcontext().prec = 2000

# (mantissa bits with the hidden one, exponent bits)
FORMATS = {"f": (24, 8), "d": (53, 11)}


def exact_bits(text, kind):
    """The IEEE bits of the value of TEXT rounded to nearest, ties to even."""
    p, ebits = FORMATS[kind]
    bias = (1 << (ebits - 1)) - 1
    sign = 1 if text.startswith("-") else 0
    v = abs(Fraction(Decimal(text)))
    if v == 0:
        return sign << (p + ebits - 1)
    e = v.numerator.bit_length() - v.denominator.bit_length()
    if v < Fraction(2) ** e:
        e -= 1
    scale = max(e, 1 - bias) - (p - 1)
    q = v / Fraction(2) ** scale
    n = q.numerator // q.denominator
    rest = q - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n & 1):
        n += 1
    # A carry out of the fraction is the next binade's encoding.
    bits = ((e + bias - 1) << (p - 1)) + n if e >= 1 - bias else n
    return (sign << (p + ebits - 1)) | bits


def in_range(text, kind):
    """Whether TEXT lies in the range the packer takes: below the first
    value of the all-ones exponent and not too far below the subnormals
    (2^-1079 for doubles, 2^-157 for singles)."""
    p, ebits = FORMATS[kind]
    bias = (1 << (ebits - 1)) - 1
    words = (p + ebits) // 16
    v = abs(Fraction(Decimal(text)))
    return v == 0 or Fraction(2) ** (bias + 1) > v >= Fraction(2) ** (-(16 * words + 14 - 2 * ebits) - bias)


def exact_decimal(value):
    """The exact decimal text of a Fraction whose denominator is a power of two."""
    d = Decimal(value.numerator) / Decimal(value.denominator)
    return format(d, "f") if d == Fraction(d) else None


def neighbours(bits, kind):
    """The value of BITS and of the next larger magnitude, as Fractions."""
    code = ">I" if kind == "f" else ">Q"
    unpack = ">f" if kind == "f" else ">d"
    lo = Fraction(struct.unpack(unpack, struct.pack(code, bits))[0])
    hi = Fraction(struct.unpack(unpack, struct.pack(code, bits + 1))[0])
    return lo, hi


def literals(kind, rng):
    """Hard cases and a seeded random sample for format KIND."""
    fixed = ["0.000000001234567", "0.0000000000000001234567890123", "1e23", "9007199254740993",
             "9007199254740995", "9007199254740992.5", "8.98846567431158e307", "1.7976931348623157e308",
             "3.4028234663852886e38", "3.4028235e38", "1.17549435e-38", "1.1754942e-38", "1.401298464324817e-45",
             "7.006492321624085e-46", "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9406564584124654e-324",
             "2.4703282292062328e-324", "1e-320", "0.1", "0.2", "0.3", "1.5", "2.5", "-0.0", "0", "-1e-10",
             "123456789012345678901234567890", "0." + "0" * 300 + "1234", "1" + "0" * 300 + ".5e-300",
             "3." + "1415926535897932384626433832795028841971" * 20, "000123.4500e-2", "1e0", "1.0e+10",
             "16777217", "16777219", "33554435", "0.999999999999999999999999999999", "4.35e-7", "-2.5e-20",
             "5e-324", "1e-45", "6.103515625e-05", "65504.0000001", "1.00000005960464477539062499999999",
             "1.000000059604644775390625", "1.00000017881393432617187500000001"]
    out = [t for t in fixed if in_range(t, kind)]
    p, ebits = FORMATS[kind]
    top = 1 << (p + ebits - 1)
    for _ in range(150):
        bits = rng.randrange(1, top - (1 << (p - 1)) - 1)
        lo, hi = neighbours(bits, kind)
        mid = exact_decimal((lo + hi) / 2)
        # The halfway point, a hair either side of it, the shortest and a
        # 17-digit and a 25-digit form of the value.
        hair = Decimal(mid).scaleb(-900)
        out += [mid, str(Decimal(mid) + hair), str(Decimal(mid) - hair)]
        out += ["%r" % float(lo), "%.17g" % float(lo), "%.25e" % float(lo)]
    for _ in range(100):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randrange(1, 30)))
        exponent = rng.randrange(-60, 60) if kind == "f" else rng.randrange(-330, 300)
        out.append("%s.%se%d" % (digits[:1], digits[1:], exponent))
    return [t for t in out if in_range(t, kind)]


def expected_bytes(texts, kind, little):
    fmt = ("<" if little else ">") + ("I" if kind == "f" else "Q")
    return b"".join(struct.pack(fmt, exact_bits(t, kind)) for t in texts)


def main():
    c = Checker()
    rng = random.Random(1)
    # The examples a user met: leading zeros after the mark used up the
    # digit budget, and exact ties rounded up.
    for text, kind, want in (("0.000000001234567", "f", 0x30a9ad77), ("1e23", "d", 0x44b52d02c7e14af6),
                             ("9007199254740993", "d", 0x4340000000000000)):
        c.equal(exact_bits(text, kind), want, "reference for " + text)
    for kind, directives in (("f", (".float", ".single", ".dc.s")), ("d", (".double", ".dc.d"))):
        texts = literals(kind, rng)
        if kind == "d":
            wrong = [t for t in texts if struct.pack(">d", float(t)) != struct.pack(">Q", exact_bits(t, "d"))]
            c.equal(wrong, [], "the exact reference agrees with Python's conversion")
        prefix = "0" + kind
        for little in (False, True):
            lines = []
            for i, t in enumerate(texts):
                directive = directives[i % len(directives)]
                lines.append("%s %s%s\n" % (directive, prefix if i % 3 == 0 else "", t))
            r = assemble(".data\n" + "".join(lines), args=["-mlittle"] if little else [])
            what = "%s literals%s" % (kind, " with -mlittle" if little else "")
            c.equal((r.rc, r.stderr), (0, ""), what + ": clean run")
            if not r.obj:
                continue
            size = 4 if kind == "f" else 8
            got = r.obj["sections"][".data"]["data"]
            want = expected_bytes(texts, kind, little)
            bad = [(t, got[i * size:(i + 1) * size].hex(), want[i * size:(i + 1) * size].hex())
                   for i, t in enumerate(texts) if got[i * size:(i + 1) * size] != want[i * size:(i + 1) * size]]
            c.equal(bad[:5], [], what + ": %d of %d literals wrong (text, got, want)" % (len(bad), len(texts)))
    # Repeated values through .dcb.d keep the rounding.
    r = assemble(".data\n.dcb.d 2, 1e23\n.dcb.s 1, 16777217\n")
    if c.equal(r.rc, 0, ".dcb: status") and r.obj:
        c.equal(r.obj["sections"][".data"]["data"].hex(), "44b52d02c7e14af6" * 2 + "4b800000", ".dcb: bytes")
    c.finish()


if __name__ == "__main__":
    main()
