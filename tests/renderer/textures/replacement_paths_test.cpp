// Which image of a pack replaces which hash: explicit paths, names by hash, Rice names.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "textures/file_system.hpp"
#include "textures/replacement_database.hpp"
#include "tool_fixtures.hpp"

namespace replacement_paths_test {
namespace {

namespace fs = std::filesystem;
using namespace Tessera;

// Resolves one database against a folder pack and the zip of the same folder; both must agree.
class PackResolution : public testing::Test {
protected:
    // The pack is a subfolder so that pack.tsz can lie beside it and never ends up inside the
    // archive being made.
    void SetUp() override { root = folder.path() / "pack"; }

    void addFiles(const std::vector<std::string>& names) {
        // The content of each file is just its name, not an image, so resolving can only go by
        // names.
        for (const std::string& name : names) fixtures::writeFile(root / name, name);
    }

    // Runs resolvePaths on both packs; returns the folder's result after checking the zip's.
    ReplacementResolvedPathMap resolve(const char* databaseText, ReplacementPathSet* preload = nullptr) {
        ReplacementDatabase database = nlohmann::json::parse(databaseText).get<ReplacementDatabase>();
        const fs::path archive = folder.path() / "pack.tsz";
        // zip adds to an archive that already exists, which would keep names from an earlier call.
        fs::remove(archive);
        fixtures::run("cd " + fixtures::quote(root.string()) + " && zip -q -r " + fixtures::quote(archive.string()) +
                      " .");
        FileSystemDirectory directory(root);
        auto zip = FileSystemZip::create(archive, "");
        EXPECT_NE(zip, nullptr);
        ReplacementResolvedPathMap fromFolder, fromZip;
        ReplacementPathSet preloadFolder, preloadZip;
        // The 2 is an arbitrary pack index that has to come back as directoryIndex in the records.
        database.resolvePaths(directory, 2, fromFolder, preloadFolder);
        database.resolvePaths(*zip, 2, fromZip, preloadZip);
        EXPECT_EQ(fromFolder.size(), fromZip.size());
        for (const auto& [hash, record] : fromFolder) {
            auto other = fromZip.find(hash);
            // Ambiguous hashes are not compared, since a folder and an archive may list their
            // files in different orders and so pick different images.
            if (other == fromZip.end() || ambiguous.count(hash)) continue;
            EXPECT_EQ(record.relativePath, other->second.relativePath) << hash;
        }
        EXPECT_EQ(preloadFolder, preloadZip);
        if (preload != nullptr) *preload = preloadFolder;
        return fromFolder;
    }

    fixtures::TemporaryFolder folder;
    fs::path root;
    std::set<uint64_t> ambiguous;  // hashes whose image depends on the listing order
};

TEST_F(PackResolution, ExplicitPathsPreferDdsThenPng) {
    addFiles({"tex/a.dds", "tex/a.png", "tex/b.png", "tex/c.bmp.png", "tex/d.bmp", "tex/e.png"});
    auto resolved = resolve(R"({"textures": [
        {"path": "tex/a.png", "hashes": {"tessera": "a"}},
        {"path": "tex/b.dds", "hashes": {"tessera": "b"}},
        {"path": "tex/c.bmp", "hashes": {"tessera": "c"}},
        {"path": "tex/d.bmp", "hashes": {"tessera": "d"}},
        {"path": "tex\\e.PNG", "hashes": {"tessera": "e"}},
        {"path": "../pack/tex/a.png", "hashes": {"tessera": "f"}},
        {"path": "tex/missing.png", "hashes": {"tessera": "10"}}
    ]})");
    // The entry says .png, but its extension is dropped and tex/a.dds is preferred when both
    // exist.
    EXPECT_EQ(resolved.at(0xa).relativePath, "tex/a.dds");
    // The reverse case: there is no tex/b.dds, so the png is taken although the entry asks for
    // dds.
    EXPECT_EQ(resolved.at(0xb).relativePath, "tex/b.png");
    // .bmp is not a known extension, so it stays part of the name and .png is added after it.
    EXPECT_EQ(resolved.at(0xc).relativePath, "tex/c.bmp.png");
    // The file tex/d.bmp exists, but only names ending in .dds or .png are candidates.
    EXPECT_EQ(resolved.count(0xd), 0u);
    // The backslash is read as a slash, and .PNG is dropped regardless of case.
    EXPECT_EQ(resolved.at(0xe).relativePath, "tex/e.png");
    EXPECT_EQ(resolved.count(0xf), 0u);  // a database path never leaves its pack
    EXPECT_EQ(resolved.count(0x10), 0u);
    EXPECT_EQ(resolved.at(0xa).directoryIndex, 2u);
}

TEST_F(PackResolution, NamesByHashAreLowerCaseKeys) {
    addFiles({"tex/00000000000000AB.PNG", "ui/00000000000000cd.big.dds", "readme.txt", "0000000000000099.txt",
              "abc.png", "sub/ABC.dds"});
    // abc.png and sub/ABC.dds both give the key abc, so either may win.
    ambiguous = {0xabc};
    auto resolved = resolve(R"({"textures": [
        {"hashes": {"tessera": "00000000000000ab"}},
        {"hashes": {"tessera": "00000000000000cd"}},
        {"hashes": {"tessera": "00000000000000CD"}},
        {"hashes": {"tessera": "0000000000000099"}},
        {"hashes": {"tessera": "abc"}}
    ]})");
    EXPECT_EQ(resolved.at(0xab).relativePath, "tex/00000000000000AB.PNG");
    // The key ends at the first dot, so ".big" does not prevent the match.
    EXPECT_EQ(resolved.at(0xcd).relativePath, "ui/00000000000000cd.big.dds");
    EXPECT_EQ(resolved.count(0x99), 0u);
    const std::string& either = resolved.at(0xabc).relativePath;
    EXPECT_TRUE(either == "abc.png" || either == "sub/ABC.dds") << either;
    // ab, cd and abc. The entry spelled CD adds no hash of its own, and 99 has only a .txt file.
    EXPECT_EQ(resolved.size(), 3u);
}

TEST_F(PackResolution, RiceNamesCarryTheKeyBetweenHashAndUnderscore) {
    addFiles({"SOME GAME#XYZ#0#2_all.png", "x#y_z.png", "a_b#c.png", "abc_d.png", "ab#cd.png", "q#_b.png"});
    auto resolved = resolve(R"({"configuration": {"autoPath": "rice"}, "textures": [
        {"hashes": {"tessera": "1", "rice": "xyz#0#2"}},
        {"hashes": {"tessera": "2", "rice": "y"}},
        {"hashes": {"tessera": "3", "rice": "b#c"}},
        {"hashes": {"tessera": "4", "rice": "XYZ#0#2"}},
        {"hashes": {"tessera": "", "rice": ""}}
    ]})");
    // The key runs from the first # to the underscore and is put in lower case: XYZ#0#2 becomes
    // xyz#0#2, which entry 1 asks for.
    EXPECT_EQ(resolved.at(1).relativePath, "SOME GAME#XYZ#0#2_all.png");
    EXPECT_EQ(resolved.at(2).relativePath, "x#y_z.png");
    // In a_b#c.png the underscore comes before the #, so the name yields no key. Names lacking
    // either sign, such as abc_d.png or ab#cd.png, yield none either.
    EXPECT_EQ(resolved.count(3), 0u);
    // Only the file's key is lowered; the entry's text is compared as written, so its capitals
    // match nothing.
    EXPECT_EQ(resolved.count(4), 0u);
    // An entry without a hash text found by its (empty) Rice key is recorded under hash 0.
    EXPECT_EQ(resolved.at(0).relativePath, "q#_b.png");
}

TEST_F(PackResolution, FirstEntryOfAHashWinsAndPreloadsAreCollected) {
    addFiles({"one.png", "two.png", "three.png"});
    ReplacementPathSet preload;
    auto resolved = resolve(R"({"configuration": {"defaultOperation": "preload"},
        "operationFilters": [{"wildcard": "three*", "operation": "stall"}],
        "textures": [
        {"path": "one.png", "hashes": {"tessera": "7"}},
        {"path": "two.png", "hashes": {"tessera": "7"}},
        {"path": "two.png", "hashes": {"tessera": "8"}, "operation": "stream", "shift": "none"},
        {"path": "three.png", "hashes": {"tessera": "9"}}
    ]})",
                            &preload);
    EXPECT_EQ(resolved.at(7).relativePath, "one.png");
    // The entry names no operation, so the default applies, while declaredOperation still records
    // that nothing was declared.
    EXPECT_EQ(resolved.at(7).operation, ReplacementOperation::Preload);
    EXPECT_EQ(resolved.at(7).declaredOperation, ReplacementOperation::Auto);
    EXPECT_EQ(resolved.at(7).shift, ReplacementShift::None);  // no version: the old default
    EXPECT_EQ(resolved.at(8).operation, ReplacementOperation::Stream);
    // A matching filter goes before the default operation: three* turns preload into stall.
    EXPECT_EQ(resolved.at(9).operation, ReplacementOperation::Stall);
    // two.png is absent because its entry for hash 7 lost to one.png and its entry for hash 8
    // streams.
    EXPECT_EQ(preload, ReplacementPathSet{"one.png"});
}

TEST(ReplacementPaths, EarlierRecordsAreKept) {
    fixtures::TemporaryFolder folder;
    fixtures::writeFile(folder.path() / "a.png", std::string("a"));
    ReplacementDatabase database;
    database.textures = {{"a.png", {"5", ""}, {}, {}}};
    ReplacementResolvedPathMap map;
    // Stands for a record that another pack has already made. The entry for hash 5 would resolve,
    // as a.png exists, but must not overwrite it.
    map[5].relativePath = "kept.png";
    ReplacementPathSet preload;
    FileSystemDirectory directory(folder.path());
    database.resolvePaths(directory, 0, map, preload);
    EXPECT_EQ(map.at(5).relativePath, "kept.png");
}

TEST(ReplacementPaths, RemoveKnownExtension) {
    struct ExtensionCase {
        const char* path;
        const char* base;
    };
    // Only .png and .dds are removed, in either case. A bare "png" has no dot and so no extension.
    for (ExtensionCase c : {ExtensionCase{"tex/a.PNG", "tex/a"}, ExtensionCase{"a.dds", "a"},
                            ExtensionCase{"a.bmp", "a.bmp"}, ExtensionCase{"Big.Dds", "Big"},
                            ExtensionCase{"png", "png"}}) {
        EXPECT_EQ(ReplacementDatabase::removeKnownExtension(c.path), c.base) << c.path;
    }
}

} // namespace
} // namespace replacement_paths_test
