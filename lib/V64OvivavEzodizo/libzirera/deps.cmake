# Header-only dependencies of the runtime core: JSON for the configuration files and the
# lightweight semaphore of concurrentqueue for the save writer's signals.
if(TARGET zirera)
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(zirera PUBLIC nlohmann_json::nlohmann_json)
  # Debian installs the headers in include/concurrentqueue, upstream in concurrentqueue/moodycamel.
  find_path(ZIRERA_CONCURRENTQUEUE_INCLUDE_DIR lightweightsemaphore.h
            PATH_SUFFIXES concurrentqueue concurrentqueue/moodycamel REQUIRED)
  target_include_directories(zirera PRIVATE ${ZIRERA_CONCURRENTQUEUE_INCLUDE_DIR})
endif()
