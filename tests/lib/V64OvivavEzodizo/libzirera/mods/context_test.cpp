// The mod context: registrations, opening, discovery, enabling with dependencies, the mods'
// order from mods.json, stored configurations and load-time dependency checks.
#include "zirera/mods/context.hpp"

#include "test_support.hpp"
#include "zirera/runtime_state.hpp"

namespace context_test {
using namespace zirera::mods;
using namespace mods_test;
using zirera::config::ConfigValue;

namespace {

// Every test runs against a fresh ModContext whose mods, mods.json and stored configurations live
// in its own scratch folder. Helpers write folder mods there and open them one at a time, or a
// scan opens the whole folder. The tests then read back error codes, records, order and enabled
// state from the context. A mod's index is its place in opening order, so tests with literal
// indices depend on the order of their open calls. Tests that need a mods.json write it once the
// mods are open and then call load_mods_config.
struct ModFolder : ::testing::Test {
    ScratchFolder scratch;
    std::filesystem::path mods = scratch / "mods";
    // Held by pointer because SetUp has to set the app folder path before the context is built.
    std::unique_ptr<ModContext> context;

    void SetUp() override {
        // This path belongs to the whole process, not to the context, so each test points it at
        // its own scratch folder first.
        zirera::set_app_folder_path(scratch.path());
        std::filesystem::create_directories(mods);
        std::filesystem::create_directories(scratch / "mod_config");
        context = std::make_unique<ModContext>(std::chrono::milliseconds(20));
        // A manifest that names an unregistered game is refused with DifferentGame, so this must
        // come before a mod is opened. As the first registration it gets index 0.
        context->register_game("brelk64");
        context->set_mods_config_path(scratch / "mods.json");
        context->set_mod_config_directory(scratch / "mod_config");
    }
    void TearDown() override { context.reset(); }

    // A folder mod with the given manifest fields; `files` are extra files inside it.
    std::filesystem::path folder_mod(const std::string& id, const std::string& extra = "",
                                     const std::vector<std::string>& files = {}) {
        std::filesystem::path root = mods / id;
        write_file(root / "mod.json", manifest_json(id, extra));
        for (const std::string& file : files) {
            // The content of an extra file is its own name, which lets a test tell from the bytes
            // which file was read.
            write_file(root / file, file);
        }
        return root;
    }

    // Opens one mod through the context and hands out the error parameter only if the caller
    // passes a place for it. The defaults pass no content types and demand a manifest.
    ModOpenError open(const std::filesystem::path& path, std::string* param = nullptr,
                      const std::vector<ModContentTypeId>& types = {}, bool requires_manifest = true) {
        std::string error_param;
        ModOpenError error = context->open_mod_from_folder(path, error_param, types, requires_manifest);
        if (param != nullptr) {
            *param = error_param;
        }
        return error;
    }

    // Searches the opened mods by id. A miss marks the test as failed without ending it and gives
    // SIZE_MAX.
    std::size_t index_of(const std::string& id) {
        for (std::size_t i = 0; i < context->num_opened_mods(); i++) {
            if (context->get_mod_id(i) == id) {
                return i;
            }
        }
        ADD_FAILURE() << "no mod " << id;
        return SIZE_MAX;
    }

    // Turns the order's indices into ids, so a test need not know which index a scan gave each
    // mod.
    std::vector<std::string> ordered_ids() {
        std::vector<std::string> ids;
        for (std::size_t index : context->get_mod_order()) {
            ids.push_back(context->get_mod_id(index));
        }
        return ids;
    }
};

// "nzm" is refused although the test has registered nothing yet, "a.b" has a dot in it, and
// content type 2 is not accepted while 0 and 1 are. The refused "zz" call does not use up the
// extension, since the next one succeeds.
TEST_F(ModFolder, ContainerRegistrationRefusals) {
    EXPECT_FALSE(context->register_container_type("nzm", {}, true));
    EXPECT_FALSE(context->register_container_type("a.b", {}, true));
    EXPECT_FALSE(context->register_container_type("zz", {2}, true));
    EXPECT_TRUE(context->register_container_type("zz", {0, 1}, false));
}

// SetUp has already registered brelk64 as index 0. Registering it again neither moves it nor uses
// up a number, so "third" gets 2 and not 3.
TEST_F(ModFolder, GameRegisteredTwiceKeepsItsIndex) {
    context->register_game("other");
    context->register_game("brelk64");
    context->register_game("third");
    const auto& games = context->get_registered_mod_game_ids();
    EXPECT_EQ(games.at("brelk64"), 0u);
    EXPECT_EQ(games.at("other"), 1u);
    EXPECT_EQ(games.at("third"), 2u);
}

TEST_F(ModFolder, OpeningVerdicts) {
    write_file(mods / "no_manifest/readme.txt", "x");
    write_file(mods / "wrong_game/mod.json", manifest_json("wrong_game", "", "another_game"));
    // The verdict goes by the id in the manifest and not by the folder's name, so this folder and
    // "dup" below both claim an id that another mod uses.
    write_file(mods / "dup_of_wrong/mod.json", manifest_json("wrong_game"));
    folder_mod("first");
    write_file(mods / "dup/mod.json", manifest_json("first"));
    write_file(mods / "bad_id/mod.json", manifest_json("../../escape"));
    struct Case {
        const char* name;
        std::filesystem::path path;
        ModOpenError error;
        std::string error_param;
    };
    // The cases share one context and run in this order. Each duplicate case needs the earlier
    // case that claims its id, so moving them changes the verdicts. The id of "wrong_game" stays
    // claimed even though that mod was refused.
    const std::vector<Case> cases = {
        {"missing manifest", mods / "no_manifest", ModOpenError::MissingManifest, "no mod.json at the top of the mod"},
        {"does not exist", mods / "nothing_here", ModOpenError::ModDoesNotExist,
         std::make_error_code(std::errc::no_such_file_or_directory).message()},
        {"other game", mods / "wrong_game", ModOpenError::DifferentGame, "another_game"},
        {"duplicate of a refused mod", mods / "dup_of_wrong", ModOpenError::DuplicateMod, "wrong_game"},
        {"valid", mods / "first", ModOpenError::Good, ""},
        {"duplicate", mods / "dup", ModOpenError::DuplicateMod, "first"},
        {"unsafe id", mods / "bad_id", ModOpenError::InvalidModId,
         "\"../../escape\": an id is an ASCII letter or '_' followed by ASCII letters, digits and '_'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string param;
        EXPECT_EQ(open(c.path, &param), c.error);
        EXPECT_EQ(param, c.error_param);
    }
    // Only "first" was opened. A refused mod may keep its id claimed, but it does not count as an
    // opened mod.
    EXPECT_EQ(context->num_opened_mods(), 1u);
}

// Without a manifest the id comes from the file name minus its extension, with characters an id
// may not hold replaced by '_': "my-mod v2.zipmod" gives "my_mod_v2". The other details get
// defaults, such as the author "Unknown" and being enabled.
TEST_F(ModFolder, ArchiveWithoutManifestTakesASafeIdFromItsName) {
    write_file(scratch / "src/readme.txt", "x");
    for (const char* name : {"foo.zipmod", "my-mod v2.zipmod"}) {
        // The command changes into the source folder first so that the archive's entry is plain
        // "readme.txt" and not a longer path.
        ASSERT_TRUE(run("cd " + quote(scratch / "src") + " && " + tool("MODS_ZIP") + " -q " + quote(mods / name) +
                        " readme.txt"));
    }
    ASSERT_TRUE(context->register_container_type("zipmod", {}, false));
    EXPECT_EQ(open(mods / "foo.zipmod", nullptr, {}, false), ModOpenError::Good);
    EXPECT_EQ(open(mods / "my-mod v2.zipmod", nullptr, {}, false), ModOpenError::Good);
    std::optional<ModDetails> foo = context->get_mod_details("foo");
    ASSERT_TRUE(foo.has_value());
    EXPECT_EQ(foo->display_name, "foo");
    EXPECT_EQ(foo->authors, std::vector<std::string>{"Unknown"});
    EXPECT_TRUE(foo->enabled_by_default);
    EXPECT_TRUE(context->get_mod_details("my_mod_v2").has_value());
}

// Content types follow from the files present: mod_syms.bin marks code and patch.bps a ROM patch.
// Either one makes the mod impossible to toggle at runtime, while a mod with neither stays
// toggleable.
TEST_F(ModFolder, ContentThumbnailAndToggling) {
    folder_mod("plain", "", {"thumb.png"});
    folder_mod("code", "", {"mod_syms.bin", "thumb.dds", "thumb.png"});
    folder_mod("patch", "", {"patch.bps"});
    for (const char* id : {"plain", "code", "patch"}) {
        ASSERT_EQ(open(mods / id), ModOpenError::Good);
    }
    // The loop above opened the mods in this order, so plain is record 0, code is 1 and patch is
    // 2.
    std::vector<ModHandle>& records = context->records();
    EXPECT_TRUE(records[0].content_types.empty());
    EXPECT_TRUE(records[0].runtime_toggleable);
    EXPECT_EQ(as_string(records[0].read_thumbnail()), "thumb.png");
    EXPECT_EQ(records[1].content_types, std::vector<ModContentTypeId>{context->code_content_type});
    EXPECT_FALSE(records[1].runtime_toggleable);
    // With both pictures present, thumb.dds is preferred over thumb.png.
    EXPECT_EQ(as_string(records[1].read_thumbnail()), "thumb.dds");
    EXPECT_EQ(records[2].content_types, std::vector<ModContentTypeId>{context->rom_patch_content_type});
    EXPECT_FALSE(records[2].runtime_toggleable);
}

// A file with an unknown extension is skipped with a message, and the match is case sensitive, so
// mod.NZM is skipped too. A file with a known extension is tried, and its failure is returned as
// an error.
TEST_F(ModFolder, ScanReportsAndSkipsWhatIsNotAMod) {
    write_file(mods / "readme.txt", "x");
    write_file(mods / "mod.NZM", "x");
    write_file(mods / "broken.nzm", "not a zip");
    folder_mod("good");
    // The folder's name now differs from its id "good" and has a dot in it. The scan still opens
    // it and logs it as "my", the name without its last extension.
    std::filesystem::rename(mods / "good", mods / "my.mod");
    // The scan reports what it skips and opens on standard output, so the capture has to surround
    // the call.
    testing::internal::CaptureStdout();
    std::vector<ModOpenErrorDetails> errors = context->scan_mod_folder(mods);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Skipping non-mod readme.txt\n"), std::string::npos);
    EXPECT_NE(output.find("Skipping non-mod mod.NZM\n"), std::string::npos);
    EXPECT_NE(output.find("Opening mod my\n"), std::string::npos);
    EXPECT_NE(output.find("Opening mod broken\n"), std::string::npos);
    // Skipped files add no entry here; only broken.nzm, which was tried and failed, does.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_path, mods / "broken.nzm");
    EXPECT_EQ(errors[0].error, ModOpenError::InvalidZip);
    EXPECT_EQ(errors[0].error_param, "Not a zip archive");
    EXPECT_EQ(context->num_opened_mods(), 1u);
}

// A mod.json that is there but cannot be read is no missing one: the error is the one for a file
// that could not be read, naming it and why. One above the manifest cap is refused unread.
TEST_F(ModFolder, ManifestThatCannotBeReadIsReportedAsSuchWithTheReason) {
    // Writing a file below "mod.json/" makes mod.json itself a folder.
    write_file(mods / "folder_named_manifest/mod.json/readme.txt", "x");
    // The padding alone is as large as the cap, so the manifest text in front of it pushes the
    // file over.
    write_file(mods / "oversized/mod.json", manifest_json("oversized") + std::string(max_manifest_size, ' '));
    // Padded to exactly the cap, which is still allowed. JSON permits trailing spaces, so the
    // manifest stays valid and the mod opens.
    write_file(mods / "at_the_cap/mod.json", manifest_json("at_the_cap") +
                                                 std::string(max_manifest_size - manifest_json("at_the_cap").size(), ' '));
    const std::string over = std::to_string(manifest_json("oversized").size() + max_manifest_size);
    struct Case {
        const char* mod;
        ModOpenError error;
        std::string error_param;
    };
    const Case cases[] = {
        {"folder_named_manifest", ModOpenError::FileReadError, "mod.json: a folder, not a file"},
        {"oversized", ModOpenError::FileReadError,
         "mod.json: " + over + " bytes, more than the " + std::to_string(max_manifest_size) + " bytes allowed"},
        {"at_the_cap", ModOpenError::Good, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mod);
        std::string param;
        EXPECT_EQ(open(mods / c.mod, &param), c.error);
        EXPECT_EQ(param, c.error_param);
    }
}

// Damage inside an archive gives the same FileReadError as an unreadable file in a folder, with
// the archive reader's reason after the file name.
TEST_F(ModFolder, ArchiveWithADamagedManifestIsReportedAsUnreadable) {
    write_file(scratch / "src/mod.json", manifest_json("damaged"));
    const std::filesystem::path archive = mods / "damaged.nzm";
    // The -0 option stores the entry uncompressed. A changed byte then alters the content alone
    // and is caught by the checksum, rather than breaking the decompression with some other error.
    ASSERT_TRUE(run("cd " + quote(scratch / "src") + " && " + tool("MODS_ZIP") + " -q -0 " + quote(archive) + " mod.json"));
    std::string bytes = read_file(archive);
    // XOR with a nonzero value is certain to change the byte, and the recorded CRC stays as it
    // was.
    bytes[first_entry_data(bytes) + 5] ^= 0x5A;  // a byte of the stored mod.json
    write_file(archive, bytes);
    std::string param;
    EXPECT_EQ(open(archive, &param), ModOpenError::FileReadError);
    EXPECT_EQ(param, "mod.json: CRC error");
}

// Tells which files of the mod were read, so that a test can see what opening reads.
struct RecordingFileHandle final : ModFileHandle {
    LooseModFileHandle inner;
    // Not owned. The list belongs to the test and must still exist whenever a file is read through
    // this handle.
    std::vector<std::string>* reads;
    RecordingFileHandle(const std::filesystem::path& root, ModOpenError& error, std::vector<std::string>* reads_)
        : inner(root, error), reads(reads_) {}
    std::vector<char> read_file(const std::string& filepath, bool& exists, uint64_t size_limit) override {
        // Logged before the read, so an attempt on a file that does not exist is recorded as well.
        reads->push_back(filepath);
        return inner.read_file(filepath, exists, size_limit);
    }
    // Existence checks are not logged, so looking for a picture does not count as reading it.
    bool file_exists(const std::string& filepath) override { return inner.file_exists(filepath); }
};

// A scan holds no mod's picture: the thumbnail is read when it is asked for, from the mod as it is then.
TEST_F(ModFolder, ThumbnailIsReadWhenAskedForNotWhenTheModOpens) {
    const std::filesystem::path root = folder_mod("pictured", "", {"thumb.png"});
    std::vector<std::string> reads;
    ModOpenError error = ModOpenError::Good;
    ModManifest manifest;
    // The manifest is put together by hand and given to open_mod, because open_mod_from_folder
    // takes only a path and leaves no way to supply the recording handle.
    manifest.mod_root_path = root;
    manifest.file_handle = std::make_unique<RecordingFileHandle>(root, error, &reads);
    ASSERT_EQ(error, ModOpenError::Good);
    std::string param;
    ASSERT_EQ(context->open_mod(manifest, param, {}, true), ModOpenError::Good) << param;
    // Opening has read the manifest alone. The picture was noticed, but only its file name is kept
    // in the record.
    EXPECT_EQ(reads, std::vector<std::string>{"mod.json"});
    EXPECT_EQ(context->records()[0].thumbnail_file, "thumb.png");

    write_file(root / "thumb.png", "a newer picture");
    EXPECT_EQ(as_string(context->get_mod_thumbnail(0)), "a newer picture");
    EXPECT_EQ(reads.back(), "thumb.png");
    // Index 1 lies past the only opened mod and gives an empty picture rather than a failure.
    EXPECT_TRUE(context->get_mod_thumbnail(1).empty());
}

// There is no mods.json here either, so load_mods_config has to cope with a missing file as well
// as with no mods.
TEST_F(ModFolder, EmptyFolderGivesNothing) {
    EXPECT_TRUE(context->scan_mod_folder(mods).empty());
    context->load_mods_config();
    EXPECT_EQ(context->num_opened_mods(), 0u);
    EXPECT_TRUE(context->get_mod_order().empty());
}

TEST_F(ModFolder, OrderFromModsJsonPutsUnlistedModsFirst) {
    for (const char* id : {"A", "B", "E"}) {
        ASSERT_EQ(open(folder_mod(id)), ModOpenError::Good);
    }
    ASSERT_TRUE(write_mods_config(scratch / "mods.json", "", {}, {"E", "gone", "A"}));
    context->load_mods_config();
    // A is 0, B is 1 and E is 2. B is not listed and comes first, E and A follow in the file's
    // order, and "gone" is dropped because no such mod is open.
    EXPECT_EQ(context->get_mod_order(), (std::vector<std::size_t>{1, 2, 0}));
    // The inverse of the order: given a mod's index it returns the position, so A, index 0, is at
    // position 2.
    EXPECT_EQ(context->get_mod_order_index(0), 2u);
    EXPECT_EQ(context->get_mod_order_index(1), 0u);
    EXPECT_EQ(context->get_mod_order_index(2), 1u);
}

TEST_F(ModFolder, OrderAndEnabledSetSurviveRescans) {
    folder_mod("alpha");
    // Off by default, so when beta turns out enabled below, that can only come from the enabled
    // list in mods.json.
    folder_mod("beta", R"("enabled_by_default": false)");
    folder_mod("gamma");
    context->scan_mod_folder(mods);
    ASSERT_TRUE(write_mods_config(scratch / "mods.json", "mode_x", {"beta"}, {"gamma", "beta", "alpha"}));
    context->load_mods_config();
    EXPECT_EQ(ordered_ids(), (std::vector<std::string>{"gamma", "beta", "alpha"}));
    // Listed but not enabled: alpha and gamma stay off although they are on by default.
    EXPECT_TRUE(context->is_mod_enabled("beta"));
    EXPECT_FALSE(context->is_mod_enabled("alpha"));
    EXPECT_FALSE(context->is_mod_enabled("gamma"));
    EXPECT_EQ(context->get_latest_game_mode(), "mode_x");

    folder_mod("newcomer");
    context->scan_mod_folder(mods);
    context->load_mods_config();
    std::vector<std::string> order = ordered_ids();
    // Four and not seven: the second scan does not add the first three mods again.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], "newcomer");
    EXPECT_EQ(std::vector<std::string>(order.begin() + 1, order.end()),
              (std::vector<std::string>{"gamma", "beta", "alpha"}));
    // A mod that mods.json does not list falls back to its own default, which is on here; the
    // listed ones keep their stored state.
    EXPECT_TRUE(context->is_mod_enabled("newcomer"));
    EXPECT_TRUE(context->is_mod_enabled("beta"));
    EXPECT_FALSE(context->is_mod_enabled("alpha"));
}

// A needs B, B needs D, and C needs D too, while E is only optional for A. Auto-enabled is a state
// of its own: B is auto-enabled through A, yet is_mod_enabled stays false for it.
TEST_F(ModFolder, EnablingSpreadsToRequiredDependenciesOnly) {
    ASSERT_EQ(open(folder_mod("A", R"("dependencies": ["B"], "optional_dependencies": ["E"])")), ModOpenError::Good);
    ASSERT_EQ(open(folder_mod("B", R"("dependencies": ["D:1.0.0"])")), ModOpenError::Good);
    ASSERT_EQ(open(folder_mod("C", R"("dependencies": ["D"])")), ModOpenError::Good);
    ASSERT_EQ(open(folder_mod("D")), ModOpenError::Good);
    ASSERT_EQ(open(folder_mod("E")), ModOpenError::Good);

    context->enable_mod("A", true, false);
    EXPECT_TRUE(context->is_mod_enabled("A"));
    EXPECT_TRUE(context->is_mod_auto_enabled("B"));
    EXPECT_TRUE(context->is_mod_auto_enabled("D"));
    EXPECT_FALSE(context->is_mod_auto_enabled("E"));
    EXPECT_FALSE(context->is_mod_enabled("B"));

    // D is now needed through both A and C. Disabling A releases B but leaves D on until C is
    // disabled as well.
    context->enable_mod("C", true, false);
    context->enable_mod("A", false, false);
    EXPECT_FALSE(context->is_mod_auto_enabled("B"));
    EXPECT_TRUE(context->is_mod_auto_enabled("D"));
    context->enable_mod("C", false, false);
    EXPECT_FALSE(context->is_mod_auto_enabled("D"));

    // An id that no opened mod has is ignored.
    context->enable_mod("not_opened", true, false);
    EXPECT_FALSE(context->is_mod_enabled("not_opened"));
}

// Stored values are checked against the schema one by one, and one that does not fit falls back to
// the option's default. A file whose mod_id names another mod is ignored as a whole.
TEST_F(ModFolder, StoredConfigurationIsReadWhenTheModOpens) {
    const std::string schema = R"("config_schema": {"options": [)"
                               R"({"id": "quality", "name": "Q", "type": "Enum", "options": ["Low", "High"]},)"
                               R"({"id": "volume", "name": "V", "type": "Number", "min": 0, "max": 10, "default": 5},)"
                               R"({"id": "flag", "name": "F", "type": "Bool", "default": true}]})";
    folder_mod("mine", schema);
    folder_mod("theirs", schema);
    // Both files must be in place before the mods are opened, because opening is when they are
    // read.
    write_file(scratch / "mod_config/mine.json",
               R"({"mod_id": "mine", "storage": {"quality": "high", "volume": 7.5, "flag": "no"}})");
    write_file(scratch / "mod_config/theirs.json",
               R"({"mod_id": "somebody_else", "storage": {"quality": "High", "volume": 9}})");
    ASSERT_EQ(open(mods / "mine"), ModOpenError::Good);
    ASSERT_EQ(open(mods / "theirs"), ModOpenError::Good);

    // "high" matches the option "High" regardless of case and is kept as its index, 1.
    EXPECT_EQ(context->get_mod_config_value(0, "quality"), ConfigValue(uint32_t{1}));
    EXPECT_EQ(context->get_mod_config_value(0, "volume"), ConfigValue(7.5));
    // The stored "no" is a string and not a Bool, so the default true applies.
    EXPECT_EQ(context->get_mod_config_value(0, "flag"), ConfigValue(true));
    // The enum has no default in the schema, so it starts at its first option, index 0.
    EXPECT_EQ(context->get_mod_config_value(1, "quality"), ConfigValue(uint32_t{0}));
    EXPECT_EQ(context->get_mod_config_value(1, "volume"), ConfigValue(5.0));
    // An unknown option, and below it a mod index past the end, both give an empty value.
    EXPECT_EQ(context->get_mod_config_value(0, "unknown"), ConfigValue());
    EXPECT_EQ(context->get_mod_config_value(2, "quality"), ConfigValue());
}

// The version after the colon is a minimum: 2.0.0 satisfies 1.5.0, but 1.2.2 does not satisfy
// 1.2.3. A suffix does no harm, so 1.2.0-other satisfies 1.2.0.
TEST_F(ModFolder, DependencyStatusAndLoadChecks) {
    ASSERT_EQ(open(folder_mod("user", R"("dependencies": ["lib:1.2.0", "newer:1.5.0", "old:1.2.3", "absent"], )"
                                      R"("optional_dependencies": ["maybe:9.0.0"])")),
              ModOpenError::Good);
    auto versioned = [&](const std::string& id, const std::string& version) {
        std::filesystem::path root = mods / id;
        write_file(root / "mod.json", R"({"game_id": "brelk64", "id": ")" + id + R"(", "display_name": ")" + id +
                                          R"(", "version": ")" + version +
                                          R"(", "authors": [], "minimum_zirera_version": "0.1.0"})");
        ASSERT_EQ(open(root), ModOpenError::Good);
    };
    versioned("lib", "1.2.0-other");
    versioned("newer", "2.0.0");
    versioned("old", "1.2.2");
    versioned("maybe", "0.0.1");
    versioned("unrelated", "1.0.0");
    for (const char* id : {"user", "lib", "newer", "old", "maybe", "unrelated"}) {
        // No mods are actually loaded in this test, so the table that the dependency checks
        // consult is filled by hand.
        context->loaded_mods_by_id[id] = index_of(id);
    }
    EXPECT_EQ(context->get_dependency_status(0, "lib"), DependencyStatus::Met);
    EXPECT_EQ(context->get_dependency_status(0, "newer"), DependencyStatus::Met);
    EXPECT_EQ(context->get_dependency_status(0, "old"), DependencyStatus::WrongVersion);
    EXPECT_EQ(context->get_dependency_status(0, "absent"), DependencyStatus::NotLoaded);
    EXPECT_EQ(context->get_dependency_status(0, "unrelated"), DependencyStatus::NotDeclared);

    std::vector<std::pair<ModLoadError, std::string>> errors;
    // Taken after the last mod is opened, since a growing records vector would leave the reference
    // dangling.
    ModHandle& user = context->records()[0];
    context->check_dependencies(user, errors);
    // Errors come in the order the manifest lists the dependencies. The optional "maybe" is far
    // too old at 0.0.1, yet it adds none.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].first, ModLoadError::WrongDependencyVersion);
    EXPECT_EQ(errors[0].second, "requires mod \"old\" 1.2.3, got 1.2.2");
    EXPECT_EQ(errors[1], std::make_pair(ModLoadError::MissingDependency, std::string("absent")));
    // The check also ends runtime toggling for the mod itself and for its loaded required
    // dependencies, even "old" with its wrong version. The optional "maybe" stays toggleable.
    EXPECT_FALSE(user.runtime_toggleable);
    EXPECT_FALSE(context->records()[index_of("old")].runtime_toggleable);
    EXPECT_FALSE(context->records()[index_of("lib")].runtime_toggleable);
    EXPECT_TRUE(context->records()[index_of("maybe")].runtime_toggleable);
}

TEST_F(ModFolder, OnlyOptionalDependenciesStillEndRuntimeToggling) {
    ASSERT_EQ(open(folder_mod("user", R"("optional_dependencies": ["maybe"])")), ModOpenError::Good);
    // The leftover entry shows that the check empties the list before it adds its own errors.
    std::vector<std::pair<ModLoadError, std::string>> errors{{ModLoadError::Good, "stale"}};
    context->check_dependencies(context->records()[0], errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(context->records()[0].runtime_toggleable);
}

} // namespace
} // namespace context_test
