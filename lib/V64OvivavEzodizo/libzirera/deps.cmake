# Header-only dependencies of the runtime core: JSON for the configuration files and the
# lightweight semaphore of concurrentqueue for the save writer's signals.
if(TARGET zirera)
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(zirera PUBLIC nlohmann_json::nlohmann_json)
  # Debian installs the headers in include/concurrentqueue, upstream in concurrentqueue/moodycamel.
  find_path(ZIRERA_CONCURRENTQUEUE_INCLUDE_DIR lightweightsemaphore.h
            PATH_SUFFIXES concurrentqueue concurrentqueue/moodycamel REQUIRED)
  target_include_directories(zirera PRIVATE ${ZIRERA_CONCURRENTQUEUE_INCLUDE_DIR})
  # The runtime's start drives the OS emulation, so the runtime compiles against its headers
  # even when only the runtime is configured.
  target_include_directories(zirera PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/../vesper/include)
endif()

# The runtime's start (zirera_start) drives the OS emulation and every runtime unit. It is a
# target of its own, linked by the program, so that a test of one runtime unit never pulls in
# the start and everything it needs.
if(TARGET zirera)
  set(zirera_start_pattern "/src/(zirera|runtime_flags)\\.cpp$")
  get_target_property(zirera_unit_sources zirera SOURCES)
  set(zirera_start_sources ${zirera_unit_sources})
  list(FILTER zirera_start_sources INCLUDE REGEX "${zirera_start_pattern}")
  list(FILTER zirera_unit_sources EXCLUDE REGEX "${zirera_start_pattern}")
  set_target_properties(zirera PROPERTIES SOURCES "${zirera_unit_sources}")
  if(zirera_start_sources)
    brelk_library(zirera_start SOURCES ${zirera_start_sources} PUBLIC_LIBS zirera)
  endif()
endif()
