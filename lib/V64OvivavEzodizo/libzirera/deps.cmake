# The runtime's start drives the OS emulation, so the runtime compiles against its headers
# even when only the runtime is configured.
if(TARGET zirera)
  target_include_directories(zirera PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/../vesper/include)
endif()
