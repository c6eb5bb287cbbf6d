"""Every QR code the encoder makes is read back by a real decoder (zbar), from the console
rendering and from the SVG (rasterised by rsvg-convert), and its modules are compared with
Debian's qrencode for the same text. The encoder's mask is checked against the standard's four
penalty rules, scored here on every mask.

The renderings come from the unit-test executable's hidden dump test (tests/unit/pairing/qr_dump.cpp).
Run after building unit_tests:
    /usr/bin/python3 -m pytest tests/e2e/pairing/test_qr_decode.py
CORVANE_UNIT_TESTS may name the executable (default build/native/tests/unit_tests).
"""

import os
import pathlib
import random
import re
import shutil
import struct
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]
UNIT_TESTS = pathlib.Path(os.environ.get("CORVANE_UNIT_TESTS", ROOT / "build/native/tests/unit_tests"))
TOO_LONG = "text too long for a QR code"
PAIRING_URL = "ostrel://pair?v=1&host=192.168.1.20&port=1978&name=Tom%27s%20PC&pin=0427"

_rng = random.Random(18004)
ALPHANUMERIC = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"
BYTE_ONLY = "abcdefghijklmnopqrstuvwxyz,;!?'_~"  # nothing here fits a smaller mode


def digits(n):
    return "".join(_rng.choice("0123456789") for _ in range(n))


def alphanumeric(n):
    return "".join(_rng.choice(ALPHANUMERIC) for _ in range(n))


def byte_only(n):
    return "".join(_rng.choice(BYTE_ONLY) for _ in range(n))


# How our symbol relates to qrencode's for the same text:
#   "same-data"  same version and data: ours, forced to qrencode's mask, is identical to its symbol
#                (which mask each picks is checked by scoring, in test_our_mask_scores_lowest);
#   "decodable"  qrencode splits the text differently (its own segmentation or -8): both decode.
# Versions are the published level-M capacities: the longest text of one mode that fits, and
# one character more.
CASES = [
    # name, text, our version, qrencode mode, relation
    ("numeric_example", "01234567", 1, "auto", "same-data"),
    ("numeric_v1_full", digits(34), 1, "auto", "same-data"),
    ("numeric_v2", digits(35), 2, "auto", "same-data"),
    ("numeric_v9_full", digits(432), 9, "auto", "same-data"),
    ("numeric_v10", digits(433), 10, "auto", "same-data"),
    ("numeric_v40_full", digits(5596), 40, "auto", "same-data"),
    ("alphanumeric_v1_full", alphanumeric(20), 1, "auto", "same-data"),
    ("alphanumeric_v2", alphanumeric(21), 2, "auto", "same-data"),
    ("alphanumeric_v40_full", alphanumeric(3391), 40, "auto", "same-data"),
    ("byte_v1_full", byte_only(14), 1, "8bit", "same-data"),
    ("byte_v2", byte_only(15), 2, "8bit", "same-data"),
    ("byte_v6_full", byte_only(106), 6, "8bit", "same-data"),
    ("byte_v7", byte_only(107), 7, "8bit", "same-data"),
    ("byte_v26_full", byte_only(1059), 26, "8bit", "same-data"),
    ("byte_v27", byte_only(1060), 27, "8bit", "same-data"),
    ("byte_v40_full", byte_only(2331), 40, "8bit", "same-data"),
    ("pairing_url", PAIRING_URL, 5, "auto", "decodable"),
    ("mixed_alphanumeric_numeric_byte", "HELLO 1234567890123456789 world", 2, "auto", "same-data"),
    ("mixed_numeric_then_alphanumeric", digits(40) + alphanumeric(30), 3, "auto", "same-data"),
    ("utf8_latin", "Zoë's Büro-PC", 2, "8bit", "same-data"),
    ("utf8_japanese", "東京のパソコン", 2, "8bit", "same-data"),
    ("utf8_with_digit_run", "💻 Café 1234567890123456789012", 2, "auto", "decodable"),
]

# Texts one character beyond version 40 in each mode.
TOO_LONG_CASES = [
    ("numeric_too_long", digits(5597), "auto"),
    ("alphanumeric_too_long", alphanumeric(3392), "auto"),
    ("byte_too_long", byte_only(2332), "8bit"),
]

MASKS = range(8)


def penalty(matrix):
    """The standard's mask penalty of a symbol (rows of '0'/'1'), counting the quiet zone as light:
    N1 = 3 for each run of five equal modules in a row or column, plus 1 per module beyond five;
    N2 = 3 for each 2x2 block of one colour; N3 = 40 for each 1:1:3:1:1 dark-light-dark-light-dark
    pattern with four light modules before or after it; N4 = 10 for every full 5 % by which the
    share of dark modules strays from one half."""
    size = len(matrix)
    columns = ["".join(row[x] for row in matrix) for x in range(size)]
    score = 0
    for line in matrix + columns:
        score += sum(3 + len(run) - 5 for run in re.findall(r"0{5,}|1{5,}", line))
        padded = "0000" + line + "0000"
        for at in range(4, len(padded) - 10):
            if padded.startswith("1011101", at) and ("1" not in padded[at - 4:at] or "1" not in padded[at + 7:at + 11]):
                score += 40
    for y in range(size - 1):
        upper, lower = matrix[y], matrix[y + 1]
        score += 3 * sum(1 for x in range(size - 1) if upper[x] == upper[x + 1] == lower[x] == lower[x + 1])
    dark = sum(row.count("1") for row in matrix)
    score += 10 * int(abs(dark * 100 / (size * size) - 50) // 5)
    return score


def run_qrencode(text, mode, *args):
    command = ["qrencode", "-l", "M", *args] + (["-8"] if mode == "8bit" else [])
    return subprocess.run(command, input=text.encode(), capture_output=True)


def qrencode_matrix(text, mode):
    """qrencode's modules as rows of '0'/'1', without quiet zone."""
    out = run_qrencode(text, mode, "-m", "0", "-t", "ASCII", "-o", "-")
    assert out.returncode == 0, out.stderr.decode()
    return [
        "".join("1" if line[i] == "#" else "0" for i in range(0, len(line), 2))
        for line in out.stdout.decode().splitlines()
        if line
    ]


def format_of(matrix):
    """(version, level bits, mask) read from the format information beside the top-left finder."""
    places = [(8, i) for i in range(6)] + [(8, 7), (8, 8), (7, 8)] + [(14 - i, 8) for i in range(9, 15)]
    bits = sum(1 << i for i, (x, y) in enumerate(places) if matrix[y][x] == "1") ^ 0x5412
    return (len(matrix) - 17) // 4, bits >> 13, (bits >> 10) & 7


def zbar(image):
    """The raw bytes zbar reads from an image (b'' when it finds no code)."""
    return subprocess.run(["zbarimg", "--raw", "-q", "-Sbinary", str(image)], capture_output=True).stdout


def terminal_to_pbm(term_text, path, scale=3):
    """Paints the console rendering: drawn half blocks white, blanks black, as a terminal shows them."""
    rows = []
    for line in term_text.split("\n"):
        rows.append([ch in "▀█" for ch in line])
        rows.append([ch in "▄█" for ch in line])
    assert not any(rows[-1]), "the lower half of the last line must be blank"
    rows.pop()
    width = len(rows[0])
    assert all(len(r) == width for r in rows)
    out = [f"P1\n{width * scale} {len(rows) * scale}"]
    for row in rows:
        out += [" ".join("0" if light else "1" for light in row for _ in range(scale))] * scale
    path.write_text("\n".join(out) + "\n")
    return len(rows)


def read_matrix(path):
    lines = path.read_text().splitlines()
    _, version, _, mask = lines[0].split()
    return int(version), int(mask), lines[1:]


@pytest.fixture(scope="module")
def dump(tmp_path_factory):
    for tool in ("zbarimg", "rsvg-convert", "qrencode"):
        assert shutil.which(tool), f"{tool} is needed (Debian: zbar-tools, librsvg2-bin, qrencode)"
    assert UNIT_TESTS.exists(), f"build unit_tests first ({UNIT_TESTS})"
    folder = tmp_path_factory.mktemp("qr")
    theirs = {name: qrencode_matrix(text, mode) for name, text, _, mode, _ in CASES}
    lines = []
    for name, text, _, _, _ in CASES:
        lines.append(f"{name} {text.encode().hex()} -1")
        lines += [f"{name}.mask{mask} {text.encode().hex()} {mask}" for mask in MASKS]
    for name, text, _ in TOO_LONG_CASES:
        lines.append(f"{name} {text.encode().hex()} -1")
    for mask in MASKS:
        lines.append(f"mask{mask} {PAIRING_URL.encode().hex()} {mask}")
    (folder / "cases.txt").write_text("\n".join(lines) + "\n")
    env = dict(os.environ, CORVANE_QR_DUMP_DIR=str(folder))
    done = subprocess.run(
        [str(UNIT_TESTS), "--gtest_also_run_disabled_tests", "--gtest_filter=QrDump.*"],
        env=env, capture_output=True, text=True,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    return folder, theirs


@pytest.mark.parametrize("name,text,version,mode,relation", CASES, ids=[c[0] for c in CASES])
def test_console_rendering_reads_back(dump, name, text, version, mode, relation):
    folder, _ = dump
    ours_version, _, matrix = read_matrix(folder / f"{name}.matrix")
    assert ours_version == version
    height = terminal_to_pbm((folder / f"{name}.term").read_text(encoding="utf-8"), folder / f"{name}.pbm")
    assert height == len(matrix) + 8
    assert zbar(folder / f"{name}.pbm") == text.encode()


@pytest.mark.parametrize("name,text,version,mode,relation", CASES, ids=[c[0] for c in CASES])
def test_svg_reads_back(dump, name, text, version, mode, relation):
    folder, _ = dump
    svg = (folder / f"{name}.svg").read_text()
    assert svg.startswith("<svg") and "<?xml" not in svg
    png = folder / f"{name}.png"
    subprocess.run(["rsvg-convert", "-o", str(png), str(folder / f"{name}.svg")], check=True)
    width, height = struct.unpack(">II", png.read_bytes()[16:24])
    modules = 17 + 4 * version + 8
    assert width == height and width % modules == 0
    assert width >= 260 and width - modules < 260, "module side is the smallest reaching 260 px"
    assert zbar(png) == text.encode()


@pytest.mark.parametrize("name,text,version,mode,relation", CASES, ids=[c[0] for c in CASES])
def test_our_mask_scores_lowest(dump, name, text, version, mode, relation):
    folder, _ = dump
    _, ours_mask, ours = read_matrix(folder / f"{name}.matrix")
    scores = []
    for mask in MASKS:
        _, forced_mask, forced = read_matrix(folder / f"{name}.mask{mask}.matrix")
        assert forced_mask == mask
        scores.append(penalty(forced))
    assert ours == read_matrix(folder / f"{name}.mask{ours_mask}.matrix")[2]
    assert scores[ours_mask] == min(scores), f"mask {ours_mask} of penalties {scores}"


@pytest.mark.parametrize("name,text,version,mode,relation", CASES, ids=[c[0] for c in CASES])
def test_modules_agree_with_qrencode(dump, name, text, version, mode, relation, tmp_path):
    folder, theirs = dump
    ours_version, ours_mask, ours = read_matrix(folder / f"{name}.matrix")
    their_version, level, their_mask = format_of(theirs[name])
    assert level == 0b00, "qrencode was asked for level M"
    assert ours_version <= their_version, "our segmentation is never worse than qrencode's"
    same_data = (ours_version == their_version and
                 read_matrix(folder / f"{name}.mask{their_mask}.matrix")[2] == theirs[name])
    assert ("same-data" if same_data else "decodable") == relation, (
        f"ours v{ours_version} mask {ours_mask}, qrencode v{their_version} mask {their_mask}")
    if same_data:
        assert penalty(ours) <= penalty(theirs[name]), f"qrencode's mask {their_mask} scores lower than ours"
    else:
        png = tmp_path / "qrencode.png"
        assert run_qrencode(text, mode, "-s", "4", "-o", str(png)).returncode == 0
        assert zbar(png) == text.encode()


@pytest.mark.parametrize("name,text,mode", TOO_LONG_CASES, ids=[c[0] for c in TOO_LONG_CASES])
def test_text_beyond_version_40_is_refused(dump, name, text, mode):
    folder, _ = dump
    assert (folder / f"{name}.error").read_text() == TOO_LONG
    assert not (folder / f"{name}.matrix").exists()
    assert run_qrencode(text, mode, "-t", "ASCII", "-o", "-").returncode != 0, "qrencode refuses it too"


@pytest.mark.parametrize("mask", MASKS)
def test_every_mask_reads_back(dump, mask):
    folder, _ = dump
    _, actual_mask, _ = read_matrix(folder / f"mask{mask}.matrix")
    assert actual_mask == mask
    terminal_to_pbm((folder / f"mask{mask}.term").read_text(encoding="utf-8"), folder / f"mask{mask}.pbm")
    assert zbar(folder / f"mask{mask}.pbm") == PAIRING_URL.encode()
