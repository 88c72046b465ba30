// The Controller Pak: the game's pak notes kept as host files, one folder per port
// (`controllerpak_port<N>` in the save folder) with a 16-entry directory file and one data
// file per note.
#pragma once
#include <cstdint>
#include <filesystem>

namespace vesper {

// Results of the pak calls, as the game sees them.
enum PfsResult : int32_t {
    pfs_ok = 0,
    pfs_no_accessory = 1,
    pfs_no_controller = 4,
    pfs_invalid = 5,
    pfs_pages_full = 7,
    pfs_directory_full = 8,
    pfs_other_accessory = 11,
};

constexpr int32_t pfs_max_files = 16;
constexpr int32_t pfs_page_size = 256;
constexpr int32_t pfs_page_count = 123;
constexpr uint32_t pfs_directory_file_size = 512;
// Guest record sizes: OSPfs and OSPfsFileState.
constexpr uint32_t pfs_record_size = 104;
constexpr uint32_t pfs_file_state_size = 32;
constexpr uint32_t pfs_game_name_size = 16;
constexpr uint32_t pfs_ext_name_size = 4;

// One 32-byte directory entry; stored little-endian, fields in this order.
struct ControllerPakFileEntry {
    uint32_t file_size;
    uint32_t game_code;
    uint16_t company_code;
    uint8_t ext_name[4];
    uint8_t game_name[16];
    uint8_t padding[2];

    bool in_use() const { return game_code != 0 && company_code != 0; }
};

// controller_pak.cpp: the game's calls. `pfs` is the guest address of the port's OSPfs record,
// whose channel field says which folder serves it; names are host copies in guest byte order.
int32_t pfs_init(uint8_t* rdram, int32_t queue, int32_t pfs, int32_t channel);
int32_t pfs_allocate_file(uint8_t* rdram, int32_t pfs, uint16_t company_code, uint32_t game_code,
                          const uint8_t* game_name, const uint8_t* ext_name, int32_t size, int32_t file_no);
int32_t pfs_find_file(uint8_t* rdram, int32_t pfs, uint16_t company_code, uint32_t game_code,
                      const uint8_t* game_name, const uint8_t* ext_name, int32_t file_no);
int32_t pfs_delete_file(uint8_t* rdram, int32_t pfs, uint16_t company_code, uint32_t game_code,
                        const uint8_t* game_name, const uint8_t* ext_name);
// flag 0 reads into `buffer`, 1 writes from it; any other flag does nothing.
int32_t pfs_read_write_file(uint8_t* rdram, int32_t pfs, int32_t file_no, uint8_t flag, int32_t offset,
                            int32_t count, uint8_t* buffer);
int32_t pfs_file_state(uint8_t* rdram, int32_t pfs, int32_t file_no, int32_t state);
int32_t pfs_free_blocks(uint8_t* rdram, int32_t pfs, int32_t bytes_free);

// controller_pak.cpp: the files of a port (channel 0..3). A directory file that is not a
// regular file of exactly 512 bytes is damaged: init, allocate, file state and free space then
// answer pfs_invalid, and no note is found in it. pfs_read_header_entry is true only for an
// entry of an intact directory file; a missing one reads as free entries.
std::filesystem::path pfs_folder_path(int32_t channel);
std::filesystem::path pfs_header_path(int32_t channel);
std::filesystem::path pfs_file_path(int32_t channel, int32_t file_no);
bool pfs_create_header(int32_t channel);
bool pfs_read_header_entry(int32_t channel, int32_t index, ControllerPakFileEntry& entry);
bool pfs_write_header_entry(int32_t channel, int32_t index, const ControllerPakFileEntry& entry);
bool pfs_create_data_file(int32_t channel, int32_t index, int32_t size);
bool pfs_read_file_bytes(int32_t channel, int32_t file_no, int32_t offset, uint8_t* buffer, int32_t count);
bool pfs_write_file_bytes(int32_t channel, int32_t file_no, int32_t offset, const uint8_t* buffer, int32_t count);
bool pfs_log_enabled();

} // namespace vesper
