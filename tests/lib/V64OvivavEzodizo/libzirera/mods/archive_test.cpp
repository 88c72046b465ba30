// Mod files read from zip archives made by Info-ZIP zip and bsdtar, and from folders.
#include "zirera/mods/file_handle.hpp"

#include "platform/file_faults.hpp"

#include "test_support.hpp"

namespace archive_test {
using namespace zirera::mods;
using namespace mods_test;

namespace {

// The files every archive fixture holds.
struct ArchiveFixture : ::testing::Test {
    ScratchFolder scratch;
    // Built from scratch, so it has to be declared after it.
    std::filesystem::path source = scratch / "source";

    // Writes files that differ in one respect each: two names that differ only in case, the same
    // name in a subfolder, an empty file, one that compresses well and one that does not. The file
    // system must tell case apart, or the second write would replace mod.json.
    void SetUp() override {
        write_file(source / "mod.json", R"({"id": "fixture"})");
        write_file(source / "Mod.json", "upper case twin");
        write_file(source / "sub/mod.json", "nested");
        write_file(source / "empty.bin", "");
        std::string text;
        for (int i = 0; i < 4000; i++) {
            text += "line " + std::to_string(i) + " of a compressible file\n";
        }
        write_file(source / "big.txt", text);
        std::string noise;
        // The fixed seed gives the same 70000 bytes on each run. Being random they hardly
        // compress, so an archive with this file stays large.
        std::mt19937 random(7);
        for (int i = 0; i < 70000; i++) {
            noise.push_back(static_cast<char>(random()));
        }
        write_file(source / "noise.bin", noise);
    }

    // Runs the command inside the source folder, so the entries get relative names. The command
    // must itself write to scratch / name, because this function only returns that path. A failed
    // command is reported but does not stop the test, which then goes on to open the archive.
    std::filesystem::path make(const std::string& name, const std::string& command) {
        std::filesystem::path archive = scratch / name;
        EXPECT_TRUE(run("cd " + quote(source) + " && (" + command + ") 2> /dev/null")) << command;
        return archive;
    }

    const std::vector<std::string> entries = {"mod.json", "Mod.json", "sub/mod.json", "empty.bin", "big.txt",
                                              "noise.bin"};
};

// Uses unzip as an independent reader: for each way of packing, the handle must return the bytes
// that unzip prints for the same entry. The cases cover stored and deflated data, zip64 records,
// and archives written without seeking, where sizes and checksums follow the data.
TEST_F(ArchiveFixture, EveryKindOfArchiveReadsWhatUnzipPrints) {
    const std::string zip = tool("MODS_ZIP");
    const std::string bsdtar = tool("MODS_BSDTAR");
    const std::string files = "mod.json Mod.json sub/mod.json empty.bin big.txt noise.bin";
    struct Case {
        const char* name;
        std::string command;
    };
    // The name and the output path inside the command have to agree, since the archive is opened
    // by the name.
    const std::vector<Case> cases = {
        {"stored.nzm", zip + " -q -0 " + quote(scratch / "stored.nzm") + " " + files},
        {"deflated.nzm", zip + " -q -9 " + quote(scratch / "deflated.nzm") + " " + files},
        {"zip64.nzm", zip + " -q -fz " + quote(scratch / "zip64.nzm") + " " + files},
        // Written to a pipe, zip cannot seek back: every entry gets a data descriptor.
        {"streamed.nzm", zip + " -q - " + files + " | cat > " + quote(scratch / "streamed.nzm")},
        {"bsdtar.nzm", bsdtar + " --format zip -cf " + quote(scratch / "bsdtar.nzm") + " " + files},
        {"bsdtar-streamed.nzm", bsdtar + " --format zip -cf - " + files + " | cat > " + quote(scratch / "bsdtar-streamed.nzm")},
        {"bsdtar-zip64.nzm", bsdtar + " --format zip --options zip:zip64 -cf " + quote(scratch / "bsdtar-zip64.nzm") +
                                 " " + files},
    };
    for (const Case& fixture : cases) {
        SCOPED_TRACE(fixture.name);
        std::filesystem::path archive = make(fixture.name, fixture.command);
        // Starts as an error so that the constructor has to report success itself.
        ModOpenError error = ModOpenError::InvalidZip;
        ZipModFileHandle handle(archive, error);
        ASSERT_EQ(error, ModOpenError::Good);
        for (const std::string& entry : entries) {
            SCOPED_TRACE(entry);
            // Here the flag starts false and in tests of absent entries it starts true, so
            // read_file has to set it both ways.
            bool exists = false;
            std::vector<char> contents = handle.read_file(entry, exists);
            EXPECT_TRUE(exists);
            EXPECT_TRUE(handle.file_exists(entry));
            EXPECT_EQ(as_string(contents), capture(tool("MODS_UNZIP") + " -p " + quote(archive) + " " + entry));
        }
    }
}

TEST_F(ArchiveFixture, LookupIsExactAndCaseSensitive) {
    write_file(scratch / "only_upper/Mod.json", "x");
    write_file(scratch / "only_upper/sub/mod.json", "y");
    std::filesystem::path archive = scratch / "upper.nzm";
    ASSERT_TRUE(run("cd " + quote(scratch / "only_upper") + " && " + tool("MODS_ZIP") + " -q " + quote(archive) +
                    " Mod.json sub/mod.json"));
    ModOpenError error;
    ZipModFileHandle handle(archive, error);
    ASSERT_EQ(error, ModOpenError::Good);
    // The archive holds only Mod.json and sub/mod.json. A lookup that ignored case would find the
    // first for "mod.json", and one that ignored folders would find the second. A slash added at
    // either end must not match, and "sub" is no entry although an entry's path contains it.
    for (const char* name : {"mod.json", "MOD.JSON", "/sub/mod.json", "mod.json/", "sub", "sub/"}) {
        SCOPED_TRACE(name);
        bool exists = true;
        EXPECT_TRUE(handle.read_file(name, exists).empty());
        EXPECT_FALSE(exists);
        EXPECT_FALSE(handle.file_exists(name));
    }
    EXPECT_TRUE(handle.file_exists("Mod.json"));
}

TEST_F(ArchiveFixture, EmptyEntryExistsWithNoBytes) {
    std::filesystem::path archive = make("e.nzm", tool("MODS_ZIP") + " -q " + quote(scratch / "e.nzm") + " empty.bin");
    ModOpenError error;
    ZipModFileHandle handle(archive, error);
    ASSERT_EQ(error, ModOpenError::Good);
    bool exists = false;
    // An empty result alone cannot tell an empty file from a missing one, so callers must look at
    // the flag.
    EXPECT_TRUE(handle.read_file("empty.bin", exists).empty());
    EXPECT_TRUE(exists);
}

// Zip encryption covers an entry's data but not its name in the directory, so file_exists says yes
// while read_file fails. A caller must not take the first as a promise of the second.
TEST_F(ArchiveFixture, EncryptedEntryCannotBeReadButIsListed) {
    std::filesystem::path archive =
        make("enc.nzm", tool("MODS_ZIP") + " -q -P secret " + quote(scratch / "enc.nzm") + " mod.json");
    ModOpenError error;
    ZipModFileHandle handle(archive, error);
    ASSERT_EQ(error, ModOpenError::Good);
    bool exists = true;
    EXPECT_TRUE(handle.read_file("mod.json", exists).empty());
    EXPECT_FALSE(exists);
    EXPECT_TRUE(handle.file_exists("mod.json"));
    // The text still describes the failed read, although file_exists was called in between.
    EXPECT_EQ(handle.error_text(), "No password provided");
}

// An entry that is listed but whose bytes are damaged cannot be read, and the handle says why;
// the entries beside it still read.
TEST_F(ArchiveFixture, DamagedEntriesSayWhyTheyCannotBeRead) {
    struct Case {
        const char* name;
        const char* level;
        const char* entry;
        // Byte 3 of the stored mod.json is the d of "id", so the JSON still has its length and
        // only the checksum shows the change. Damage to deflated data can break the stream or just
        // the checksum, so that case accepts more than one reason.
        std::size_t damaged_byte;  // from the start of the entry's data
        const char* reason;        // null: any reason
    };
    const Case cases[] = {
        {"stored.nzm", "-0", "mod.json", 3, "CRC error"},
        {"deflated.nzm", "-9", "big.txt", 40, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path archive = make(c.name, tool("MODS_ZIP") + " -q " + c.level + " " + quote(scratch / c.name) +
                                                         " " + c.entry + " empty.bin");
        std::string bytes = read_file(archive);
        // The damaged entry is named first on the command line, so its data is the first in the
        // archive. The exclusive-or with a nonzero value is sure to change the byte.
        bytes[first_entry_data(bytes) + c.damaged_byte] ^= 0x5A;
        write_file(archive, bytes);
        ModOpenError error;
        ZipModFileHandle handle(archive, error);
        ASSERT_EQ(error, ModOpenError::Good);
        bool exists = true;
        // Bytes that were unpacked before the damage was noticed must not be returned.
        EXPECT_TRUE(handle.read_file(c.entry, exists).empty());
        EXPECT_FALSE(exists);
        EXPECT_FALSE(handle.error_text().empty());
        if (c.reason != nullptr) {
            EXPECT_EQ(handle.error_text(), c.reason);
        }
        handle.read_file("empty.bin", exists);
        EXPECT_TRUE(exists);
        // A successful read clears the reason left by the failed one.
        EXPECT_EQ(handle.error_text(), "");
    }
}

// An archive larger than what the handle keeps in memory is read from its file as entries are
// read: a read that fails there fails that entry only, and the entry reads again afterwards.
TEST_F(ArchiveFixture, FailedReadOfTheFileFailsTheEntryOnce) {
    namespace faults = platform::file_faults;
    // noise.bin keeps the archive near 70000 bytes or above, so entry data has to come from the
    // file after the handle is open.
    std::filesystem::path archive = make("large.nzm", tool("MODS_ZIP") + " -q " + quote(scratch / "large.nzm") +
                                                          " mod.json big.txt noise.bin");
    ModOpenError error;
    ZipModFileHandle handle(archive, error);
    ASSERT_EQ(error, ModOpenError::Good);
    for (const char* entry : {"mod.json", "big.txt", "noise.bin"}) {
        SCOPED_TRACE(entry);
        // Armed only after the archive is open, so the read that fails belongs to the entry and
        // not to the directory.
        faults::arm({.call = faults::Call::Read, .occurrence = 1});
        bool exists = true;
        EXPECT_TRUE(handle.read_file(entry, exists).empty());
        // Shows that the entry failed because of the injected fault and not for another reason.
        EXPECT_TRUE(faults::fired());
        faults::disarm();
        EXPECT_FALSE(exists);
        EXPECT_FALSE(handle.error_text().empty());
        // The same handle is used again: one failed read must not leave it in a failed state or
        // with a wrong position.
        std::vector<char> contents = handle.read_file(entry, exists);
        EXPECT_TRUE(exists);
        EXPECT_EQ(handle.error_text(), "");
        EXPECT_EQ(as_string(contents), read_file(source / entry));
    }
}

TEST_F(ArchiveFixture, BrokenArchivesAreRefusedWithTheirError) {
    std::filesystem::path whole = make("whole.nzm", tool("MODS_ZIP") + " -q " + quote(scratch / "whole.nzm") +
                                                        " mod.json big.txt noise.bin");
    std::string bytes = read_file(whole);
    // The zip directory and its end record lie at the end of the file, so half an archive has
    // neither, although its first entries may be whole.
    write_file(scratch / "truncated.nzm", bytes.substr(0, bytes.size() / 2));
    // The end record is 22 bytes when there is no archive comment, so cutting 30 removes it and
    // the last 8 bytes of the directory.
    write_file(scratch / "cut-directory.nzm", bytes.substr(0, bytes.size() - 30));
    write_file(scratch / "text.nzm", "this is not a zip archive\n");
    write_file(scratch / "empty.nzm", "");
    struct Case {
        const char* name;
        ModOpenError expected;
        const char* reason;
    };
    for (const Case& c : {Case{"truncated.nzm", ModOpenError::InvalidZip, "Not a zip archive"},
                          Case{"cut-directory.nzm", ModOpenError::InvalidZip, "Not a zip archive"},
                          Case{"text.nzm", ModOpenError::InvalidZip, "Not a zip archive"},
                          Case{"empty.nzm", ModOpenError::InvalidZip, "the file is empty"},
                          Case{"missing.nzm", ModOpenError::FileReadError, "the file cannot be opened"}}) {
        SCOPED_TRACE(c.name);
        ModOpenError error = ModOpenError::Good;
        ZipModFileHandle handle(scratch / c.name, error);
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(handle.error_text(), c.reason);
        // A handle whose constructor failed can still be called: it answers as an archive without
        // entries.
        bool exists = true;
        EXPECT_TRUE(handle.read_file("mod.json", exists).empty());
        EXPECT_FALSE(exists);
        EXPECT_FALSE(handle.file_exists("mod.json"));
    }
}

TEST_F(ArchiveFixture, EntryLargerThanGuestMemoryCountsAsAbsent) {
    // Zeros deflate to almost nothing, so the archive is small while the entry is over the cap.
    const uint64_t size = max_mod_file_size + 1;
    std::filesystem::path archive = scratch / "huge.nzm";
    // Given "-" as its input, zip packs standard input under the entry name "-", which is why the
    // lookups below use that name.
    ASSERT_TRUE(run("head -c " + std::to_string(size) + " /dev/zero | " + tool("MODS_ZIP") + " -q -1 " +
                    quote(archive) + " -"));
    ModOpenError error;
    ZipModFileHandle handle(archive, error);
    ASSERT_EQ(error, ModOpenError::Good);
    // The limit applies to reading, not to listing: the entry is one byte too large and still
    // counts as existing here.
    EXPECT_TRUE(handle.file_exists("-"));
    bool exists = true;
    EXPECT_TRUE(handle.read_file("-", exists).empty());
    EXPECT_FALSE(exists);
    EXPECT_EQ(handle.error_text(),
              std::to_string(size) + " bytes, more than the " + std::to_string(max_mod_file_size) + " bytes allowed");
}

TEST(LooseModFiles, FolderModReadsRegularFilesOnly) {
    ScratchFolder scratch;
    write_file(scratch / "mod/mod.json", "{}");
    write_file(scratch / "mod/empty.bin", "");
    write_file(scratch / "mod/sub/inner.txt", "inner");
    write_file(scratch / "outside.txt", "outside");
    ModOpenError error;
    LooseModFileHandle handle(scratch / "mod", error);
    ASSERT_EQ(error, ModOpenError::Good);

    bool exists = false;
    EXPECT_EQ(as_string(handle.read_file("mod.json", exists)), "{}");
    EXPECT_TRUE(exists);
    EXPECT_TRUE(handle.read_file("empty.bin", exists).empty());
    EXPECT_TRUE(exists);
    EXPECT_EQ(as_string(handle.read_file("sub/inner.txt", exists)), "inner");
    EXPECT_TRUE(exists);
    // Both paths to outside.txt name a real file, so they must be refused for leaving the folder,
    // even when the path first goes down into sub. The empty name would stand for the mod folder
    // itself.
    for (const char* name : {"sub", "missing.txt", "../outside.txt", "sub/../../outside.txt", ""}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(handle.read_file(name, exists).empty());
        EXPECT_FALSE(exists);
        EXPECT_FALSE(handle.file_exists(name));
        // Only a file that is there but cannot be read has a reason: a folder is one.
        EXPECT_EQ(handle.error_text(), std::string(name) == "sub" ? "a folder, not a file" : "");
    }
    // The third argument lowers the size limit for this call: "{}" has 2 bytes and the limit is 1.
    EXPECT_TRUE(handle.read_file("mod.json", exists, 1).empty());
    EXPECT_FALSE(exists);
    EXPECT_EQ(handle.error_text(), "2 bytes, more than the 1 bytes allowed");
    // Joining an absolute path to a folder with std::filesystem discards the folder, so such a
    // name has to be refused or it would reach files outside the mod.
    const std::string absolute = (scratch / "outside.txt").string();
    EXPECT_FALSE(handle.file_exists(absolute));
}

TEST(LooseModFiles, ConstructorReportsWhatThePathIs) {
    ScratchFolder scratch;
    write_file(scratch / "file.txt", "x");
    ModOpenError error;
    // A path that exists but is no folder gets a different error from one that does not exist, so
    // a caller can tell a wrong kind of file from a missing mod.
    LooseModFileHandle on_file(scratch / "file.txt", error);
    EXPECT_EQ(error, ModOpenError::NotAFileOrFolder);
    LooseModFileHandle on_missing(scratch / "missing", error);
    EXPECT_EQ(error, ModOpenError::FileReadError);
}

} // namespace
} // namespace archive_test
