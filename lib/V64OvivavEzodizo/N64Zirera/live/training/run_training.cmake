# Runs the instrumented live generator's training and puts each source's profile where the real
# build reads it. -DTRAINING=<program> -DFROM=<folder of its objects> -DPROFILES=<list>
# Counts from an earlier run would be added to, so they go first.
file(GLOB_RECURSE stale ${FROM}/*.gcda)
if(stale)
  file(REMOVE ${stale})
endif()
file(REMOVE ${PROFILES})
# Without a profile the generator is built as it would be without training: a failed run costs
# speed, not the build (and is tried again by the next one).
execute_process(COMMAND ${TRAINING} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(WARNING "The live generator's training run failed (${result}); it is built without a profile")
  return()
endif()
foreach(profile IN LISTS PROFILES)
  get_filename_component(name ${profile} NAME)
  file(GLOB_RECURSE found ${FROM}/*/${name})
  list(LENGTH found count)
  if(count EQUAL 1)
    file(COPY_FILE ${found} ${profile})
  else()
    message(WARNING "The training run left ${count} profiles named ${name}; its source is built without one")
  endif()
endforeach()
