// Opening one mod: its file handle, manifest, game and content checks, stored configuration
// and which thumbnail it has.
#include "zirera/mods/context.hpp"

namespace zirera::mods {

// Takes a mod file as well as a folder. It picks the file handle that suits the path, then leaves
// the manifest, the checks and the registration to open_mod.
ModOpenError ModContext::open_mod_from_folder(const std::filesystem::path& path, std::string& error_param,
                                              const std::vector<ModContentTypeId>& supported_content_types,
                                              bool requires_manifest) {
    error_param.clear();
    ModManifest manifest;
    manifest.mod_root_path = path;

    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    // Any error from looking the path up ends here, with the system's message as the detail.
    if (ec) {
        error_param = ec.message();
        return ModOpenError::ModDoesNotExist;
    }
    // Each query gets its own error code, because a second call with the same one would overwrite
    // the first call's error.
    std::error_code file_error, folder_error;
    bool is_file = std::filesystem::is_regular_file(path, file_error);
    bool is_folder = std::filesystem::is_directory(path, folder_error);
    if (file_error || folder_error) {
        error_param = (file_error ? file_error : folder_error).message();
        return ModOpenError::FileReadError;
    }

    // The handle constructors report failure through this variable, so it must start as Good and
    // be tested before the handle is used.
    ModOpenError error = ModOpenError::Good;
    if (is_file) {
        manifest.file_handle = std::make_unique<ZipModFileHandle>(path, error);
    } else if (is_folder) {
        manifest.file_handle = std::make_unique<LooseModFileHandle>(path, error);
    } else {
        error_param = "neither a regular file nor a folder";
        return ModOpenError::NotAFileOrFolder;
    }
    if (error != ModOpenError::Good) {
        error_param = manifest.file_handle->error_text();
        return error;
    }
    return open_mod(manifest, error_param, supported_content_types, requires_manifest);
}

// Each check returns at once with its reason in error_param. Only a mod that passes them all
// reaches add_opened_mod, which takes over the manifest and its file handle.
ModOpenError ModContext::open_mod(ModManifest& manifest, std::string& error_param,
                                  const std::vector<ModContentTypeId>& supported_content_types,
                                  bool requires_manifest) {
    config::Config config;

    bool exists = false;
    // The size limit keeps a huge mod.json from being loaded whole. A false exists can mean
    // missing or unreadable; the handle's error text tells the two apart below.
    std::vector<char> manifest_bytes = manifest.file_handle->read_file("mod.json", exists, max_manifest_size);
    if (exists) {
        // One parse fills both the manifest and the configuration; without a mod.json the
        // configuration gets only its id, version and stored values.
        ModOpenError error = parse_manifest(manifest, manifest_bytes, error_param, &config);
        if (error != ModOpenError::Good) {
            return error;
        }
    } else if (!manifest.file_handle->error_text().empty()) {
        // There, but unreadable (damaged, too large, a folder): not the same as missing.
        error_param = "mod.json: " + manifest.file_handle->error_text();
        return ModOpenError::FileReadError;
    } else if (requires_manifest) {
        error_param = "no mod.json at the top of the mod";
        return ModOpenError::MissingManifest;
    } else {
        // Built from scratch, so nothing but the path and the file handle carries over from the
        // manifest passed in.
        ModManifest fallback;
        fallback.mod_root_path = std::move(manifest.mod_root_path);
        fallback.file_handle = std::move(manifest.file_handle);
        // With no manifest to name a game, the mod is listed for every registered one, so the game
        // check further down cannot refuse it.
        for (const auto& [game_id, index] : registered_mod_game_ids) {
            fallback.mod_game_ids.push_back(game_id);
        }
        // The file name becomes the id, made a plain name like a manifest's id must be.
        std::u8string stem = fallback.mod_root_path.stem().u8string();
        // The stem drops only the last extension, so "a.b.zip" gives "a.b". Going through u8string
        // yields UTF-8 bytes on every platform.
        fallback.mod_id = mod_id_from_file_name(std::string(stem.begin(), stem.end()));
        fallback.display_name = fallback.mod_id;
        fallback.authors = {"Unknown"};
        fallback.minimum_zirera_version = Version{0, 0, 0, {}};
        fallback.version = Version{0, 0, 0, {}};
        fallback.enabled_by_default = true;
        manifest = std::move(fallback);
    }

    // The first mod opened with an id keeps it; a later one with the same id is refused.
    if (opened_mod_ids.count(manifest.mod_id) != 0) {
        error_param = manifest.mod_id;
        return ModOpenError::DuplicateMod;
    }
    opened_mod_ids.insert(manifest.mod_id);

    std::vector<std::size_t> game_indices;
    for (const std::string& game_id : manifest.mod_game_ids) {
        // Every game the manifest lists must be registered: a single unknown id refuses the mod,
        // and that id is reported.
        auto found = registered_mod_game_ids.find(game_id);
        if (found == registered_mod_game_ids.end()) {
            error_param = game_id;
            return ModOpenError::DifferentGame;
        }
        game_indices.push_back(found->second);
    }

    std::vector<ModContentTypeId> present;
    auto detect = [&](ModContentTypeId type) {
        if (manifest.file_handle->file_exists(content_types[type].content_filename)) {
            present.push_back(type);
        }
    };
    // An empty list means no restriction, so every registered content type is tried. Type ids are
    // indices into content_types, hence the plain count from 0.
    if (supported_content_types.empty()) {
        for (ModContentTypeId type = 0; type < content_types.size(); type++) {
            detect(type);
        }
    } else {
        for (ModContentTypeId type : supported_content_types) {
            detect(type);
        }
    }

    config.set_id(manifest.mod_id);
    config.set_mod_version(manifest.version.to_string());
    // Stored settings are read last, when the configuration already holds what the manifest
    // defined along with its id and version.
    parse_mod_config_storage(manifest.mod_id, config);

    // Only which thumbnail there is: its bytes are read when it is shown (ModHandle::read_thumbnail),
    // so that no scan holds every mod's picture.
    std::string thumbnail_file;
    // The order is the preference: with both files present, thumb.dds is taken.
    for (const char* name : {"thumb.dds", "thumb.png"}) {
        if (manifest.file_handle->file_exists(name)) {
            thumbnail_file = name;
            break;
        }
    }

    // The manifest and the local lists are moved from here, so nothing after this call may use
    // them.
    add_opened_mod(std::move(manifest), std::move(config), std::move(game_indices), std::move(present),
                   std::move(thumbnail_file));
    return ModOpenError::Good;
}

} // namespace zirera::mods
