// Pack file systems: folders and zip archives (Info-ZIP made, or written here with zstd entries)
// against what unzip and zstd report, and the refusals that keep reads inside a pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "textures/file_system.hpp"
#include "tool_fixtures.hpp"

namespace file_system_test {
namespace {

namespace fs = std::filesystem;
using Tessera::FileSystem;
using Tessera::FileSystemDirectory;
using Tessera::FileSystemZip;

// About one byte in seven is arbitrary and the others are letters from a to d, so the data shrinks
// under compression without being trivial. The fixed seed gives the same bytes on every run.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() % 7 == 0 ? random() : 'a' + random() % 4);
    return bytes;
}

// Collects the names with forward slashes, so that listings from folders, archives and unzip can
// be compared directly. The set would hide a name listed twice, hence the check on insert.
std::set<std::string> listing(FileSystem& fileSystem) {
    std::set<std::string> names;
    for (auto it = fileSystem.begin(), end = fileSystem.end(); it != end; ++it) {
        std::string name = *it;
        std::replace(name.begin(), name.end(), '\\', '/');
        EXPECT_TRUE(names.insert(name).second) << "listed twice: " << name;
    }
    return names;
}

// Sizes the buffer from size(), so a missing file gives an empty vector, just as an empty file
// does. Callers that must tell the two apart pass `ok`.
std::vector<uint8_t> loadWhole(FileSystem& fileSystem, const std::string& path, bool* ok = nullptr) {
    std::vector<uint8_t> bytes(fileSystem.size(path));
    bool loaded = fileSystem.load(path, bytes.data(), bytes.size());
    if (ok != nullptr) *ok = loaded;
    return bytes;
}

// Files of every size class, in nested folders, for building packs.
void makePackFolder(const fs::path& root) {
    fixtures::writeFile(root / "tessera.json", std::string("{}\n"));
    fixtures::writeFile(root / "tex" / "0123456789abcdef.png", randomBytes(5000, 1));
    fixtures::writeFile(root / "tex" / "ui" / "deep" / "B.dds", randomBytes(70000, 2));
    // An empty file and a name with spaces are in the pack because both are easy to lose: one in
    // size checks, the other in command lines.
    fixtures::writeFile(root / "empty.png", std::vector<uint8_t>());
    fixtures::writeFile(root / "name with space.png", randomBytes(17, 3));
}

std::set<std::string> unzipNames(const fs::path& archive) {
    std::istringstream lines(fixtures::run("unzip -Z1 " + fixtures::quote(archive.string())));
    std::set<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        // unzip prints one name per line and includes folder entries, which end in a slash. They
        // are dropped because the file systems list files only.
        if (!line.empty() && line.back() != '/') names.insert(line);
    }
    return names;
}

std::vector<uint8_t> unzipBytes(const fs::path& archive, const std::string& name) {
    std::string output = fixtures::run("unzip -p " + fixtures::quote(archive.string()) + " " + fixtures::quote(name));
    return std::vector<uint8_t>(output.begin(), output.end());
}

// Writes zip archives byte by byte, for entries Info-ZIP cannot make (Zstandard, damaged ones).
const char* const zipWriter = R"PY(
import struct, subprocess, sys, zlib

def zstd(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE, check=True).stdout

def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()

def entry(name, method, payload, data, **changes):
    e = dict(name=name.encode(), method=method, payload=payload, size=len(data), crc=zlib.crc32(data),
             signature=0x04034B50, local_name_length=None, csize=len(payload), offset=None)
    e.update(changes)
    return e

def write_zip(path, entries, zip64=False):
    out = bytearray()
    central = bytearray()
    for e in entries:
        offset = len(out)
        name = e["name"]
        name_length = len(name) if e["local_name_length"] is None else e["local_name_length"]
        out += struct.pack("<IHHHHHIIIHH", e["signature"], 45, 0, e["method"], 0, 0, e["crc"],
                           len(e["payload"]), min(e["size"], 0xFFFFFFFF), name_length, 0)
        out += name + e["payload"]
        offset = offset if e["offset"] is None else e["offset"]
        if zip64:
            extra = struct.pack("<HHQQQ", 1, 24, e["size"], e["csize"], offset)
            fields = (0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        else:
            extra = b""
            fields = (e["csize"], e["size"], offset)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, e["method"], 0, 0, e["crc"],
                               fields[0], fields[1], len(name), len(extra), 0, 0, 0, 0, fields[2])
        central += name + extra
    directory_offset = len(out)
    out += central
    count = len(entries)
    if zip64:
        zip64_end = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central),
                           directory_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, zip64_end, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), directory_offset, 0)
    open(path, "wb").write(out)
)PY";

// Appends `body` to the writer's functions and runs both as one script inside `folder`, so `body`
// can call entry and write_zip and open files by bare name. Keyword arguments of entry override
// single fields. The local header keeps the payload's real length while the central directory
// takes `csize`, so changing `csize` makes the two disagree. With zip64 the 32-bit directory
// fields hold 0xFFFFFFFF and the real values sit in the extra field.
void runZipWriter(const fs::path& folder, const std::string& body) {
    fixtures::writeFile(folder / "write.py", std::string(zipWriter) + body);
    fixtures::run("cd " + fixtures::quote(folder.string()) + " && python3 write.py");
}

TEST(FileSystemZip, InfoZipArchivesMatchUnzip) {
    fixtures::TemporaryFolder folder;
    const fs::path packFolder = folder.path() / "pack";
    makePackFolder(packFolder);
    FileSystemDirectory directory(packFolder);
    const std::set<std::string> folderNames = listing(directory);
    EXPECT_EQ(folderNames.size(), 5u);

    // Crosses stored (-0) and deflated (-9, or the default) entries with the zip64 layout that -fz
    // forces.
    for (const char* options : {"-0", "-9", "-fz", "-fz -0"}) {
        const fs::path archive = folder.path() / "pack.tsz";
        // zip adds to an archive that already exists, so without this a round would start from the
        // entries of the round before.
        fs::remove(archive);
        fixtures::run("cd " + fixtures::quote(packFolder.string()) + " && zip -q -r " + options + " " +
                      fixtures::quote(archive.string()) + " .");
        auto zip = FileSystemZip::create(archive, "");
        ASSERT_NE(zip, nullptr) << options;
        const std::set<std::string> names = listing(*zip);
        // The names are held against two independent sources, unzip's own listing and the packed
        // folder; the loop below does the same for the contents.
        EXPECT_EQ(names, unzipNames(archive)) << options;
        EXPECT_EQ(names, folderNames) << options;
        for (const std::string& name : names) {
            bool ok = false;
            std::vector<uint8_t> bytes = loadWhole(*zip, name, &ok);
            EXPECT_TRUE(ok) << options << " " << name;
            EXPECT_EQ(bytes, unzipBytes(archive, name)) << options << " " << name;
            EXPECT_EQ(bytes, loadWhole(directory, name)) << options << " " << name;
        }
        // Folders are not files here, unlike in a folder pack.
        EXPECT_FALSE(zip->exists("tex"));
        // zip -r also stores entries for the folders themselves, and these must not show up as
        // files under either spelling.
        EXPECT_FALSE(zip->exists("tex/"));
        EXPECT_TRUE(directory.exists("tex"));
        EXPECT_EQ(zip->makeCanonical("tex/0123456789abcdef.png"), "tex/0123456789abcdef.png");
        // One byte short of the file, 4999 for 5000: the load has to fail instead of filling the
        // buffer with a truncated file.
        std::vector<uint8_t> small(zip->size("tex/0123456789abcdef.png") - 1);
        EXPECT_FALSE(zip->load("tex/0123456789abcdef.png", small.data(), small.size()));
    }
}

TEST(FileSystemZip, ZstandardStoredAndDeflatedEntriesWrittenByHand) {
    fixtures::TemporaryFolder folder;
    const std::vector<uint8_t> a = randomBytes(40000, 4), b = randomBytes(999, 5), c = randomBytes(12345, 6);
    fixtures::writeFile(folder.path() / "a.bin", a);
    fixtures::writeFile(folder.path() / "b.bin", b);
    fixtures::writeFile(folder.path() / "c.bin", c);
    // The zstd tool compresses the data, and its output becomes the entry's payload unchanged. The
    // test can then compare the loaded bytes with what the same tool decodes.
    fixtures::run("cd " + fixtures::quote(folder.path().string()) + " && zstd -q -f a.bin -o a.zst");
    for (bool zip64 : {false, true}) {
        // The entries cover Zstandard (93), stored (0) and deflate (8), a name with a backslash, a
        // method that is not served (12) and a folder entry.
        runZipWriter(folder.path(), std::string(R"PY(
a = open("a.bin", "rb").read(); b = open("b.bin", "rb").read(); c = open("c.bin", "rb").read()
write_zip("mixed.tsz", [
    entry("tex/a.dds", 93, open("a.zst", "rb").read(), a),
    entry("tex\\b.png", 0, b, b),
    entry("c.png", 8, deflate(c), c),
    entry("d.png", 12, b, b),
    entry("tex/", 0, b"", b""),
], zip64=)PY") + (zip64 ? "True" : "False") + ")\n");
        const fs::path archive = folder.path() / "mixed.tsz";
        auto zip = FileSystemZip::create(archive, "");
        ASSERT_NE(zip, nullptr) << zip64;
        // Three of the five entries remain: the folder and d.png are left out, and the backslash
        // in the name of b.png has become a slash.
        EXPECT_EQ(listing(*zip), (std::set<std::string>{"tex/a.dds", "tex/b.png", "c.png"})) << zip64;
        std::string decoded = fixtures::run("zstd -q -d -c " + fixtures::quote((folder.path() / "a.zst").string()));
        EXPECT_EQ(loadWhole(*zip, "tex/a.dds"), std::vector<uint8_t>(decoded.begin(), decoded.end()));
        EXPECT_EQ(zip->size("tex/a.dds"), a.size());
        // unzip takes the name as a pattern in which a backslash escapes the next character, so
        // two of them stand for the single one stored in the archive.
        EXPECT_EQ(loadWhole(*zip, "tex/b.png"), unzipBytes(archive, "tex\\\\b.png"));
        EXPECT_EQ(loadWhole(*zip, "c.png"), unzipBytes(archive, "c.png"));
        // Only the slash form is a valid key; the spelling stored in the archive no longer finds
        // the entry.
        EXPECT_FALSE(zip->exists("tex\\b.png"));
        EXPECT_FALSE(zip->exists("d.png"));  // bzip2 is not served
        EXPECT_EQ(zip->size("d.png"), 0u);
    }
}

TEST(FileSystemZip, StreamThreadsLoadConcurrentlyWithoutALock) {
    fixtures::TemporaryFolder folder;
    const fs::path packFolder = folder.path() / "pack";
    makePackFolder(packFolder);
    const fs::path archive = folder.path() / "pack.tsz";
    fixtures::run("cd " + fixtures::quote(packFolder.string()) + " && zip -q -r " + fixtures::quote(archive.string()) +
                  " .");
    auto zip = FileSystemZip::create(archive, "");
    ASSERT_NE(zip, nullptr);
    FileSystemDirectory directory(packFolder);
    const std::set<std::string> names = listing(directory);
    // The casts give both pointers the same type, which the braced list needs. Each file system is
    // then shared by all four threads, which makes 4 x 20 x 5 = 400 loads apiece.
    for (FileSystem* fileSystem : {static_cast<FileSystem*>(zip.get()), static_cast<FileSystem*>(&directory)}) {
        // Each thread counts in its own element, so the counters need no lock, and they are read
        // only after the joins.
        std::vector<int> mismatches(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; t++) {
            // `t` is captured by value because the loop changes it while threads run. The rest is
            // captured by reference and outlives the threads, which are joined in the same scope.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; round++) {
                    for (const std::string& name : names) {
                        bool ok = false;
                        // The load on the left of || finishes before `ok` is read on the right, so
                        // the flag belongs to this file.
                        if (loadWhole(*fileSystem, name, &ok) != fixtures::readFile(packFolder / name) || !ok) {
                            mismatches[t]++;
                        }
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    }
}

TEST(FileSystemZip, DamagedEntriesFailToLoad) {
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder.path() / "a.bin", randomBytes(3000, 7));
    fixtures::run("cd " + fixtures::quote(folder.path().string()) + " && zstd -q -f a.bin -o a.zst");
    // Each entry but the last breaks one thing: a size 10 bytes above or below what the stream
    // decodes to, a deflate stream without its last 40 bytes, a stored entry whose two sizes
    // differ by one, a wrong local signature, and a local name length of 65535 that puts the
    // payload past the end of this small archive.
    runZipWriter(folder.path(), R"PY(
a = open("a.bin", "rb").read()
z = open("a.zst", "rb").read()
write_zip("damaged.tsz", [
    entry("short.zst", 93, z, a, size=len(a) + 10),
    entry("long.zst", 93, z, a, size=len(a) - 10),
    entry("short.deflate", 8, deflate(a), a, size=len(a) + 10),
    entry("cut.deflate", 8, deflate(a)[:-40], a),
    entry("sizes.stored", 0, a, a, csize=len(a) - 1),
    entry("signature.stored", 0, a, a, signature=0x04034B51),
    entry("name.stored", 0, a, a, local_name_length=0xFFFF),
    entry("good.stored", 0, a, a),
])
)PY");
    auto zip = FileSystemZip::create(folder.path() / "damaged.tsz", "");
    ASSERT_NE(zip, nullptr);
    for (const char* name : {"short.zst", "long.zst", "short.deflate", "cut.deflate", "sizes.stored",
                             "signature.stored", "name.stored"}) {
        // The damage does not keep an entry out of the listing; it is the load that has to notice
        // it.
        EXPECT_TRUE(zip->exists(name)) << name;
        // The extra 64 bytes rule out a small buffer as the cause of failure. For long.zst the
        // stated size is 2990, so the buffer has 3054 bytes and the 3000 decoded bytes would fit;
        // the refusal must come from the size mismatch.
        std::vector<uint8_t> buffer(zip->size(name) + 64);
        EXPECT_FALSE(zip->load(name, buffer.data(), buffer.size())) << name;
    }
    bool ok = false;
    // An intact entry after the damaged ones still loads, so one bad entry does not spoil the rest
    // of the archive.
    EXPECT_EQ(loadWhole(*zip, "good.stored", &ok), fixtures::readFile(folder.path() / "a.bin"));
    EXPECT_TRUE(ok);
}

TEST(FileSystemZip, RangesBeyondTheArchiveAreNeverServed) {
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder.path() / "a.bin", randomBytes(100, 8));
    // The real payload is 100 bytes, while the directory claims nearly 4 GiB, an offset near 4 GiB
    // and 1 TiB. The zip64 layout is needed because 1 << 40 does not fit a 32-bit field.
    runZipWriter(folder.path(), R"PY(
a = open("a.bin", "rb").read()
write_zip("ranges.tsz", [
    entry("huge.stored", 0, a, a, size=0xFFFFFFF0, csize=0xFFFFFFF0),
    entry("offset.stored", 0, a, a, offset=0xFFFFFF00),
    entry("wide.stored", 0, a, a, size=1 << 40, csize=1 << 40),
], zip64=True)
)PY");
    auto zip = FileSystemZip::create(folder.path() / "ranges.tsz", "");
    // The archive itself must still open: entries with impossible ranges are left out one by one.
    ASSERT_NE(zip, nullptr);
    {
        for (const char* name : {"huge.stored", "offset.stored", "wide.stored"}) {
            // Sizes past the cap or past the archive are not listed, so no buffer is sized from them.
            EXPECT_EQ(zip->size(name), 0u) << name;
            // Larger than the 100 bytes really stored, so the load is not refused merely for lack
            // of room for the payload.
            uint8_t buffer[128];
            EXPECT_FALSE(zip->load(name, buffer, sizeof(buffer))) << name;
        }
    }
}

TEST(FileSystemZip, CorruptedArchivesNeverReadOutsideTheMapping) {
    // Random damage to headers and directory of a real archive: opening and loading may fail,
    // but every read stays inside the file (checked by the address sanitizer build).
    fixtures::TemporaryFolder folder;
    const fs::path packFolder = folder.path() / "pack";
    makePackFolder(packFolder);
    const fs::path archive = folder.path() / "pack.tsz";
    fixtures::run("cd " + fixtures::quote(packFolder.string()) + " && zip -q -r -fz " +
                  fixtures::quote(archive.string()) + " .");
    const std::vector<uint8_t> original = fixtures::readFile(archive);
    // A fixed seed makes the 300 rounds repeat exactly, so a failing round can be reproduced.
    std::mt19937 random(99);
    int opened = 0;
    for (int round = 0; round < 300; round++) {
        // Every round starts from the intact archive, so damage does not pile up and each archive
        // has at most four changed bytes.
        std::vector<uint8_t> damaged = original;
        for (int flip = 0; flip < 4; flip++) {
            // Mostly the directory at the end, sometimes anywhere.
            size_t position = random() % 4 == 0 ? random() % damaged.size()
                                                : damaged.size() - 1 - random() % std::min<size_t>(400, damaged.size());
            // On average three positions in four fall within the last 400 bytes: in a 1000-byte
            // archive that is 600 to 999. The min keeps the subtraction from wrapping when an
            // archive is shorter than that. A new value may equal the old one, so a round can
            // change fewer than four bytes.
            damaged[position] = static_cast<uint8_t>(random());
        }
        fixtures::writeFile(folder.path() / "damaged.tsz", damaged);
        // Opening damaged archives may print errors; they are captured and dropped to keep up to
        // 300 rounds of them out of the test output.
        testing::internal::CaptureStderr();
        auto zip = FileSystemZip::create(folder.path() / "damaged.tsz", "");
        testing::internal::GetCapturedStderr();
        // Refusing the archive is a valid outcome here, so such a round simply ends.
        if (zip == nullptr) continue;
        opened++;
        for (auto it = zip->begin(), end = zip->end(); it != end; ++it) {
            // A damaged size can ask for up to the entry cap. The buffer is left uninitialised, so
            // only the pages a load writes are touched: filling gigabytes first was all of this
            // test's time. A sanitizer build still sees any write past its end.
            const uint64_t size = zip->size(*it);
            // An empty entry still gets a buffer of one byte, while load is told the real size of
            // 0.
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[std::max<uint64_t>(size, 1)]);
            (void)zip->load(*it, buffer.get(), size);
        }
    }
    // Guards against a test that checks nothing: if every archive were refused, no entry would
    // ever be loaded.
    EXPECT_GT(opened, 0);
}

TEST(FileSystemZip, BasePathAndRepeatedNames) {
    fixtures::TemporaryFolder folder;
    // packfile.png begins with the same letters as the base path but is not inside that folder, so
    // it shows whether the path is matched as a folder or as a mere prefix.
    runZipWriter(folder.path(), R"PY(
write_zip("based.tsz", [
    entry("pack/tex/a.png", 0, b"first", b"first"),
    entry("other/b.png", 0, b"b", b"b"),
    entry("packfile.png", 0, b"p", b"p"),
    entry("pack/tex/a.png", 0, b"second!", b"second!"),
])
)PY");
    auto based = FileSystemZip::create(folder.path() / "based.tsz", "pack");
    ASSERT_NE(based, nullptr);
    // The base path is removed from the listed names, and the repeated entry is listed once.
    EXPECT_EQ(listing(*based), std::set<std::string>{"tex/a.png"});
    std::vector<uint8_t> bytes = loadWhole(*based, "tex/a.png");
    // Of two entries with the same name, the later one in the archive wins.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second!");
    // The limit is inclusive: the 7 bytes of "second!" pass with a limit of 7 and are refused with
    // 6.
    EXPECT_TRUE(based->read("tex/a.png", 7, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second!");
    EXPECT_FALSE(based->read("tex/a.png", 6, bytes));  // past the limit
    EXPECT_FALSE(based->read("other/b.png", 64, bytes));  // outside the base path
    auto whole = FileSystemZip::create(folder.path() / "based.tsz", "");
    ASSERT_NE(whole, nullptr);
    // Four entries give three names, since pack/tex/a.png occurs twice.
    EXPECT_EQ(listing(*whole).size(), 3u);
}

TEST(FileSystemZip, UnmappableArchivesGiveNoFileSystem) {
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder.path() / "empty.tsz", std::vector<uint8_t>());
    fixtures::writeFile(folder.path() / "junk.tsz", randomBytes(300, 9));
    struct OpenCase {
        const char* file;
        const char* message;
    };
    // Three ways to fail: a file of zero length, a path with no file, and 300 bytes that are not
    // an archive. Each must give a null pointer, not an exception. The message is searched for
    // anywhere in the output, so the error number after it is not compared.
    for (OpenCase c : {OpenCase{"empty.tsz", "CreateFileMappingW failed with error "},
                       OpenCase{"missing.tsz", "CreateFileW for "}, OpenCase{"junk.tsz", ""}}) {
        // Captured anew for each case, so a message from one cannot satisfy the check of the next.
        // The capture ends before the checks run.
        testing::internal::CaptureStderr();
        auto zip = FileSystemZip::create(folder.path() / c.file, "");
        std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(zip, nullptr) << c.file;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.file << ": " << output;
    }
}

TEST(FileSystemDirectory, ListsRegularFilesOnly) {
    fixtures::TemporaryFolder folder;
    FileSystemDirectory empty(folder.path());
    EXPECT_TRUE(empty.begin() == empty.end());
    fs::create_directories(folder.path() / "x" / "y");
    // Nested folders without files still count as nothing to list, so begin equals end.
    EXPECT_TRUE(empty.begin() == empty.end());
    fixtures::writeFile(folder.path() / "x" / "y" / "z.png", std::string("zz"));
    fixtures::writeFile(folder.path() / "w.png", std::string("w"));
    FileSystemDirectory directory(folder.path());
    EXPECT_EQ(listing(directory), (std::set<std::string>{"x/y/z.png", "w.png"}));

    FileSystem::Iterator first = directory.begin();
    FileSystem::Iterator copy = first;
    // The name is saved as a string because moving `copy` also moves `first`. The folder holds two
    // files, so after one step both iterators still stand on a valid entry.
    const std::string firstName = *first;
    ++copy;
    EXPECT_NE(*first, firstName);  // both copies moved
    // Two separate walks compare unequal even when both stand at their start, so comparison is of
    // use against end(), as in the loop of `listing`.
    EXPECT_FALSE(directory.begin() == directory.begin());
}

TEST(FileSystemDirectory, ReadsSizesAndCanonicalPaths) {
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder.path() / "tex" / "a.png", std::string("abcdef"));
    fixtures::writeFile(folder.path() / "empty.png", std::string());
    FileSystemDirectory directory(folder.path());
    EXPECT_FALSE(directory.exists(""));
    // A folder pack reports its folders as existing, although it does not list them.
    EXPECT_TRUE(directory.exists("tex"));
    EXPECT_TRUE(directory.exists("tex/a.png"));
    EXPECT_EQ(directory.size("tex/a.png"), 6u);
    // Size 0 stands for a missing file as well as an empty one, so size alone cannot tell whether
    // a file exists.
    EXPECT_EQ(directory.size("missing.png"), 0u);
    EXPECT_EQ(directory.size("empty.png"), 0u);
    // The nines show whether a failed load wrote anything: after the missing file the first byte
    // must still be 9.
    uint8_t buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(directory.load("missing.png", buffer, 6));
    EXPECT_EQ(buffer[0], 9);
    EXPECT_TRUE(directory.load("tex/a.png", buffer, 6));
    EXPECT_EQ(std::string(buffer, buffer + 6), "abcdef");
    // A file shorter than the buffer is a failed read, not a partial success.
    EXPECT_FALSE(directory.load("tex/a.png", buffer, 8));
    EXPECT_EQ(directory.makeCanonical("missing.png"), "");
    // The "." step is removed, and the expected value is built through fs::path so that it uses
    // the platform's separator.
    EXPECT_EQ(directory.makeCanonical("tex/./a.png"), (fs::path("tex") / "a.png").string());

    // Whole-file reads: the bytes, or false for what size and load refuse, and past the limit.
    struct ReadCase {
        const char* path;
        uint64_t limit;
        const char* expected;  // null: the read fails
    };
    // The limit is inclusive, so the 6-byte file passes at 6 and fails at 5. Unlike a plain load,
    // a read has no way to succeed with an empty file; it is refused just like a missing file or a
    // folder.
    const ReadCase reads[] = {
        {"tex/a.png", 6, "abcdef"}, {"tex/a.png", 5, nullptr}, {"missing.png", 64, nullptr},
        {"empty.png", 64, nullptr}, {"tex", 64, nullptr},      {"", 64, nullptr},
    };
    std::vector<uint8_t> bytes(32, 7);  // a reused buffer shrinks to the file
    for (const ReadCase& read : reads) {
        // `bytes` starts with 32 elements, so the comparison after the first read also proves that
        // read resizes it to the file's 6 bytes.
        const bool ok = directory.read(read.path, read.limit, bytes);
        EXPECT_EQ(ok, read.expected != nullptr) << read.path << " limit " << read.limit;
        if (ok && read.expected != nullptr) { EXPECT_EQ(std::string(bytes.begin(), bytes.end()), read.expected) << read.path; }
    }
}

TEST(FileSystemDirectory, PathsNeverLeaveThePack) {
    fixtures::TemporaryFolder folder;
    const fs::path root = folder.path() / "pack";
    fixtures::writeFile(root / "inside.png", std::string("in"));
    fixtures::writeFile(folder.path() / "secret.png", std::string("secret"));
    // Two links lead out of the pack, one to a file and one to the whole parent folder. The third
    // stays inside and must keep working.
    fs::create_symlink(folder.path() / "secret.png", root / "link-out.png");
    fs::create_symlink(folder.path(), root / "dir-out");
    fs::create_symlink(root / "inside.png", root / "link-in.png");
    FileSystemDirectory directory(root);
    // Joining an absolute path onto a root with std::filesystem drops the root, so such a path has
    // to be refused explicitly.
    const std::string absolute = (folder.path() / "secret.png").string();
    // The paths try parent steps, also after a folder that does not exist or after a regular file,
    // an absolute path, drive letters with and without a slash, a backslash as separator, and the
    // two outward links.
    for (const std::string& path : {std::string("../secret.png"), std::string("sub/../../secret.png"),
                                    std::string(".."), absolute, std::string("C:/secret.png"),
                                    std::string("C:secret.png"), std::string("link-out.png"),
                                    std::string("dir-out/secret.png"), std::string("..\\secret.png"),
                                    std::string("inside.png/../../secret.png")}) {
        uint8_t buffer[16] = {};
        EXPECT_FALSE(directory.exists(path)) << path;
        // Every way of asking must refuse the path, since a caller may use any one of them without
        // calling exists first.
        EXPECT_EQ(directory.size(path), 0u) << path;
        EXPECT_FALSE(directory.load(path, buffer, 6)) << path;
        EXPECT_EQ(directory.makeCanonical(path), "") << path;
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(directory.read(path, 64, bytes)) << path;
    }
    // A link that stays inside resolves to the name of its target, so both names share one
    // canonical path.
    EXPECT_EQ(directory.makeCanonical("link-in.png"), "inside.png");
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(directory.read("link-in.png", 64, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "in");
    EXPECT_EQ(directory.size("link-in.png"), 2u);
    // The listing gives the inner link under its own name, not its target's, and leaves out both
    // links that lead outside.
    EXPECT_EQ(listing(directory), (std::set<std::string>{"inside.png", "link-in.png"}));
}

} // namespace
} // namespace file_system_test
