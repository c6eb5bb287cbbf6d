"""What a user downloads and installs on Windows."""
import re
import subprocess

from conftest import ROOT

BUILD = ROOT / "build" / "windows"
EXE = BUILD / "corvane-server.exe"


def test_the_downloaded_program_carries_no_symbols():
    debug = BUILD / "corvane-server.debug"
    assert debug.exists(), "the symbols are kept beside the program"
    objdump = "x86_64-w64-mingw32-objdump"
    sections = subprocess.run([objdump, "-h", str(EXE)], capture_output=True, text=True, check=True).stdout
    assert ".debug_" not in sections and ".gnu_debuglink" in sections, sections
    assert "no symbols" in subprocess.run([objdump, "-t", str(EXE)], capture_output=True, text=True, check=True).stdout
    link = subprocess.run([objdump, "-s", "-j", ".gnu_debuglink", str(EXE)], capture_output=True, text=True).stdout
    assert "corvane-server.d" in link, link  # the link names the symbol file
    symbols = subprocess.run([objdump, "-t", str(debug)], capture_output=True, text=True, check=True).stdout
    assert re.search(r"\bmain\b", symbols), "the symbol file holds the program's symbols"
