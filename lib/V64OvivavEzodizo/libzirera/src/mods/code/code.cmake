# The code stages of mod loading join the mod system when the mod code recompiler is built;
# without it a code mod fails to load with a message.
if(TARGET n64zirera_live)
  file(GLOB zirera_mod_code_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
  target_sources(zirera_mods PRIVATE ${zirera_mod_code_sources})
  target_link_libraries(zirera_mods PUBLIC n64zirera_live)
else()
  target_sources(zirera_mods PRIVATE ${CMAKE_CURRENT_LIST_DIR}/unavailable/code_stages_unavailable.cpp)
endif()
