// Failure codes of the mod system, their fixed texts and the records that carry them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace zirera::mods {

// Failures while a mod is opened and its manifest read. The numbers are stored and compared.
enum class ModOpenError : uint32_t {
    Good,
    ModDoesNotExist,
    NotAFileOrFolder,
    FileReadError,
    InvalidZip,
    MissingManifest,
    ManifestParseFailed,
    InvalidManifestSchema,
    IncorrectFieldType,
    MissingConfigSchemaField,
    IncorrectConfigSchemaType,
    InvalidConfigOptionDefault,
    InvalidVersionString,
    InvalidMinimumZireraVersionString,
    InvalidDependencyString,
    MissingRequiredField,
    DuplicateMod,
    DifferentGame,
    InvalidDisableOptionDependency,
    InvalidHiddenOptionDependency,
    DuplicateEnumStrings,
    // The "id" is a string that breaks the id's grammar (it names files and folders).
    InvalidModId,
};

// Failures while the enabled mods are loaded.
enum class ModLoadError : uint32_t {
    Good,
    InvalidGame,
    RequiresNewerVersion,
    MissingDependency,
    WrongDependencyVersion,
    CodeLoadFailed,
    RomPatchConflict,
    InvalidRomPatch,
};

// Failures while a mod's code is loaded, translated and linked.
enum class CodeModLoadError : uint32_t {
    Good,
    InternalError,
    SymbolFileWithoutBinary,
    BinaryWithoutSymbolFile,
    SymbolFileParseFailed,
    DependencyNotInManifest,
    OfflineLibraryLoadFailed,
    LibraryLoadFailed,
    NativeExportNotFound,
    ZireraileFailed,
    ReferenceSymbolMissing,
    ImportNotFound,
    CallbackEventNotFound,
    ReplacedFunctionMissing,
    HooksUnavailable,
    HookedFunctionMissing,
    NotHookable,
    ReplacementFunctionNotFound,
    PatchedByBaseZirera,
    ConflictsWithOtherMod,
    DuplicateExports,
    OfflineModFunctionHooked,
    ApiVersionMissing,
    ApiVersionUnsupported,
};

// One mod that failed to open.
struct ModOpenErrorDetails {
    std::filesystem::path mod_path;
    ModOpenError error;
    std::string error_param;
};

// One mod that failed to load.
struct ModLoadErrorDetails {
    std::string mod_id;
    ModLoadError error;
    std::string error_param;
};

std::string error_to_string(ModOpenError error);
std::string load_error_to_string(ModLoadError error);
// Values outside the enumeration give an empty text.
std::string code_load_error_to_string(CodeModLoadError error);

} // namespace zirera::mods
