"""The Windows executable's own resources as a tool that is not ours reads them (Debian's pefile):
the version details, the manifest and the icon group; and its size."""
import re
import struct
import xml.etree.ElementTree as ET

import pefile
import pytest

from conftest import ROOT, WINDOWS_EXE

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
PROJECT_VERSION = re.search(r"project\(corvane-server VERSION (\d+\.\d+\.\d+)",
                            (ROOT / "CMakeLists.txt").read_text())[1]


@pytest.fixture(scope="module")
def pe():
    assert WINDOWS_EXE.exists(), f"{WINDOWS_EXE} is not built"
    return pefile.PE(str(WINDOWS_EXE))


def resource(pe, kind, ident=1):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == kind:
            for named in entry.directory.entries:
                if named.id == ident:
                    data = named.directory.entries[0].data.struct
                    return pe.get_data(data.OffsetToData, data.Size)
    raise AssertionError(f"no resource of type {kind} with id {ident}")


def test_the_version_details_name_the_program_and_its_version(pe):
    strings = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    assert strings["ProductName"] == "Corvane"
    assert strings["FileDescription"].startswith("Corvane")
    assert strings["OriginalFilename"] == "corvane-server.exe"
    assert strings["FileVersion"] == strings["ProductVersion"] == PROJECT_VERSION
    fixed = pe.VS_FIXEDFILEINFO[0]
    major, minor, patch = map(int, PROJECT_VERSION.split("."))
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == ((major << 16) | minor, patch << 16)


def test_the_manifest_runs_as_invoker_per_monitor_aware_with_common_controls_6(pe):
    root = ET.fromstring(resource(pe, RT_MANIFEST))
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "compat": "urn:schemas-microsoft-com:compatibility.v1",
          "ws05": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
          "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
    level = root.find(".//v3:requestedExecutionLevel", ns)
    assert (level.get("level"), level.get("uiAccess")) == ("asInvoker", "false")
    assert root.find(".//ws16:dpiAwareness", ns).text == "PerMonitorV2, PerMonitor"
    assert root.find(".//ws05:dpiAware", ns).text == "true/pm"
    controls = [a for a in root.iterfind(".//v1:dependentAssembly/v1:assemblyIdentity", ns)
                if a.get("name") == "Microsoft.Windows.Common-Controls"]
    assert [c.get("version") for c in controls] == ["6.0.0.0"]
    # Windows 10 and 11 share one identifier.
    assert [os.get("Id") for os in root.iterfind(".//compat:supportedOS", ns)] == \
        ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]


def test_the_icon_group_holds_every_size_the_shell_asks_for(pe):
    group = resource(pe, RT_GROUP_ICON)
    reserved, kind, count = struct.unpack_from("<HHH", group)
    assert (reserved, kind) == (0, 1)
    sizes = set()
    for i in range(count):
        width, height, _, _, _, _, _, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        sizes.add((width or 256, height or 256))
        assert resource(pe, RT_ICON, ident)  # each image is there
    assert sizes == {(s, s) for s in (16, 20, 24, 32, 40, 48, 64, 256)}


def test_the_stripped_executable_stays_under_6_mb(pe):
    assert WINDOWS_EXE.stat().st_size < 6 * 1024 * 1024
    assert not any(s.Name.rstrip(b"\0") == b".debug_info" for s in pe.sections)
