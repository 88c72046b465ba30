# Dependencies and build settings of the runtime core.
if(TARGET zirera)
  # Header-only dependencies: JSON for the configuration files and the lightweight semaphore
  # of concurrentqueue for the save writer's signals.
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(zirera PUBLIC nlohmann_json::nlohmann_json)
  # Debian installs the headers in include/concurrentqueue, upstream in concurrentqueue/moodycamel.
  find_path(ZIRERA_CONCURRENTQUEUE_INCLUDE_DIR lightweightsemaphore.h
            PATH_SUFFIXES concurrentqueue concurrentqueue/moodycamel REQUIRED)
  target_include_directories(zirera PRIVATE ${ZIRERA_CONCURRENTQUEUE_INCLUDE_DIR})

  # The supported ROM is not part of the project, so its identity is a build setting.
  set(BRELK_ROM_XXH3 "0x0000000000000000" CACHE STRING
    "64-bit XXH3 (seed 0) digest of the supported ROM in .z64 byte order, as 0x and 16 hex digits. The default 0 accepts no ROM: give the real digest (xxhsum -H3 of the .z64 image).")
  set(BRELK_ROM_SHA1 "0000000000000000000000000000000000000000" CACHE STRING
    "SHA-1 of the supported ROM image, 40 lower-case hex digits; only shown to the user in the wrong-game message.")
  string(LENGTH "${BRELK_ROM_XXH3}" xxh3_length)
  if(NOT BRELK_ROM_XXH3 MATCHES "^0x[0-9a-fA-F]+$" OR xxh3_length GREATER 18)
    message(FATAL_ERROR "BRELK_ROM_XXH3 must be 0x followed by hexadecimal digits, not '${BRELK_ROM_XXH3}'")
  endif()
  string(LENGTH "${BRELK_ROM_SHA1}" sha1_length)
  if(NOT BRELK_ROM_SHA1 MATCHES "^[0-9a-f]+$" OR NOT sha1_length EQUAL 40)
    message(FATAL_ERROR "BRELK_ROM_SHA1 must be 40 lower-case hexadecimal digits, not '${BRELK_ROM_SHA1}'")
  endif()
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/supported_rom.hpp.in
    ${CMAKE_CURRENT_BINARY_DIR}/generated/zirera/supported_rom.hpp @ONLY)
  target_include_directories(zirera PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)

  # xxHash is used header-only (XXH_INLINE_ALL), so nothing is linked.
  find_path(XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
  target_include_directories(zirera PRIVATE ${XXHASH_INCLUDE_DIR})

  # Cartridge DMA posts its completion through the OS emulation's message queue, and the
  # runtime's start drives the OS emulation: the runtime compiles against its headers even
  # when only the runtime is configured.
  target_include_directories(zirera PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/../vesper/include)
  # The start hands the RSP task glue to the OS emulation; its header comes from the RSP
  # component, and the program links the glue itself (target rsp).
  target_include_directories(zirera PUBLIC ${PROJECT_SOURCE_DIR}/rsp/include)
endif()

# The runtime's start (zirera_start) drives the OS emulation and every runtime unit. It is a
# target of its own, linked by the program, so that a test of one runtime unit never pulls in
# the start and everything it needs.
if(TARGET zirera)
  set(zirera_start_pattern "/src/(zirera|runtime_flags|mod_runtime)\\.cpp$")
  get_target_property(zirera_unit_sources zirera SOURCES)
  set(zirera_start_sources ${zirera_unit_sources})
  list(FILTER zirera_start_sources INCLUDE REGEX "${zirera_start_pattern}")
  list(FILTER zirera_unit_sources EXCLUDE REGEX "${zirera_start_pattern}")
  set_target_properties(zirera PROPERTIES SOURCES "${zirera_unit_sources}")
  if(zirera_start_sources)
    brelk_library(zirera_start SOURCES ${zirera_start_sources} PUBLIC_LIBS zirera)
    if(TARGET zirera_mods)
      target_link_libraries(zirera_start PUBLIC zirera_mods)
    endif()
  endif()
endif()
