"""The function-table generator: the table it makes from the committed inputs, and the tables it
refuses, on small inputs made in a temporary folder."""
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[3]
GENERATOR = ROOT / "game/tools/generate_function_table.py"
SUBSYSTEMS = ("kernel", "graphics", "match_flow", "audio", "players", "simulation", "front_end", "mode_screens")
ENTRY = re.compile(r"^    \{(\S+), 0x([0-9A-F]+), 0x([0-9A-F]+)\},$", re.M)
SECTION_RAM = 0x80001C00
SECTION_SIZE = 0x9A050


def definition(address):
    return 'extern "C" {\nvoid func_%08X(uint8_t* rdram, zirera_context* ctx) {\n}\n}\n' % address


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name)
        self.replacements = self.root / "replacement_table.cpp"
        self.replacements.write_text('    {0x80001D00, "os_thing", os_thing},\n')

    def tearDown(self):
        self.folder.cleanup()

    def run_generator(self, addresses, sources=None, replacements=None):
        table = self.root / "function_addresses.txt"
        table.write_text(addresses)
        output = self.root / "function_table.cpp"
        if output.exists():
            output.unlink()
        folders = sources if sources is not None else [self.root / "kernel"]
        result = subprocess.run(
            [sys.executable, str(GENERATOR), "--output", str(output), "--addresses", str(table),
             "--replacements", str(replacements or self.replacements), "--sources"] + [str(f) for f in folders],
            capture_output=True, text=True)
        text = output.read_text() if output.exists() else ""
        return result, text

    def source(self, subsystem, name, *addresses):
        folder = self.root / subsystem
        folder.mkdir(exist_ok=True)
        (folder / name).write_text("".join(definition(a) for a in addresses))
        return folder

    def entries(self, text):
        return [(f, int(o, 16), int(s, 16)) for f, o, s in ENTRY.findall(text)]

    def test_TheCommittedTableBuildsWithoutOverlaps(self):
        output = self.root / "function_table.cpp"
        result = subprocess.run(
            [sys.executable, str(GENERATOR), "--output", str(output), "--sources"] +
            [str(ROOT / "game" / s) for s in SUBSYSTEMS], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = self.entries(output.read_text())
        offsets = [o for _, o, _ in entries]
        self.assertEqual(offsets, sorted(set(offsets)), "entries repeat or are out of order")
        for (function, offset, size), following in zip(entries, offsets[1:] + [SECTION_SIZE]):
            self.assertLessEqual(offset + size, following, "%s overlaps the next entry" % function)
        functions = [f for f, _, _ in entries]
        self.assertEqual(len(functions), len(set(functions)), "a function sits at two entries")

    def test_AnEntryLongerThanTheGapToTheNextIsRefused(self):
        result, _ = self.run_generator("0x80001C00 0x20\n0x80001C10\n")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("0x80001C00 (size 0x20) overlaps the next entry at 0x80001C10", result.stderr)

    def test_AnAddressListedTwiceIsRefused(self):
        result, _ = self.run_generator("0x80001C00\n0x80001C10\n0x80001C00 0x8\n")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(":3: 0x80001C00 is listed twice", result.stderr)

    def test_ABuiltFunctionWithoutAnEntryIsRefused(self):
        folder = self.source("kernel", "a.cpp", 0x80001C00, 0x80001C40)
        result, _ = self.run_generator("0x80001C00\n", sources=[folder])
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("built without a table entry: func_80001C40", result.stderr)

    def test_AnEntryOutsideTheSectionIsRefused(self):
        result, _ = self.run_generator("0x80001C00\n0x%08X\n" % (SECTION_RAM + SECTION_SIZE))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("0x8009BC50 lies outside the code section", result.stderr)

    def test_AReplacementAtATranslatedAddressIsRefused(self):
        result, _ = self.run_generator("0x80001C00\n0x80001D00\n")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("0x80001D00 is both a translated function and the replacement os_thing", result.stderr)

    def test_BuiltFunctionsInEverySubsystemFolderAreFound(self):
        folders = [self.source(s, "f.cpp", SECTION_RAM + 0x200 * (i + 1)) for i, s in enumerate(SUBSYSTEMS)]
        addresses = "".join("0x%08X\n" % (SECTION_RAM + 0x200 * (i + 1)) for i in range(len(SUBSYSTEMS)))
        result, text = self.run_generator("0x80001C00\n" + addresses, sources=folders)
        self.assertEqual(result.returncode, 0, result.stderr)
        functions = [f for f, _, _ in self.entries(text)]
        for i in range(len(SUBSYSTEMS)):
            self.assertIn("func_%08X" % (SECTION_RAM + 0x200 * (i + 1)), functions)
        self.assertIn("missing_function_stub<0x80001C00>", functions)

    def test_UnsizedEntriesReachTheNextEntry(self):
        result, text = self.run_generator("0x80001C00 0x8\n0x80001C40\n# a note\n0x80001E00\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([(o, s) for _, o, s in self.entries(text)],
                         [(0x0, 0x8), (0x40, 0xC0), (0x100, 0), (0x200, SECTION_SIZE - 0x200)])


if __name__ == "__main__":
    unittest.main()
