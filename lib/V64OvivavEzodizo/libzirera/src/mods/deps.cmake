# Libraries of the mod system: libzip for mod archives, zlib's CRC-32 for patches, JSON for
# manifests and the mods list, concurrentqueue's blocking queue for the saving thread.
if(TARGET zirera_mods)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZIRERA_LIBZIP REQUIRED IMPORTED_TARGET libzip)
  find_package(ZLIB REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  # Debian installs the headers in include/concurrentqueue, upstream in concurrentqueue/moodycamel.
  find_path(ZIRERA_MODS_CONCURRENTQUEUE_INCLUDE_DIR blockingconcurrentqueue.h
            PATH_SUFFIXES concurrentqueue concurrentqueue/moodycamel REQUIRED)
  target_include_directories(zirera_mods PUBLIC ${ZIRERA_MODS_CONCURRENTQUEUE_INCLUDE_DIR})
  target_link_libraries(zirera_mods PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::ZIRERA_LIBZIP ZLIB::ZLIB)
endif()
# The mod system uses the runtime core's typed configuration, safe files and exports.
if(TARGET zirera_mods AND TARGET zirera)
  target_link_libraries(zirera_mods PUBLIC zirera)
endif()
