# Dear ImGui as the target brelk::imgui: Debian's library through pkg-config, or in the Windows
# cross build the static library that tools/build-windows-deps.sh builds from the same sources.
if(TARGET brelk::imgui)
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  find_path(BRELK_IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
  find_library(BRELK_IMGUI_LIBRARY imgui REQUIRED)
  add_library(brelk::imgui STATIC IMPORTED GLOBAL)
  # The library's Windows clipboard and input-method defaults call into user32 and imm32.
  set_target_properties(brelk::imgui PROPERTIES
    IMPORTED_LOCATION ${BRELK_IMGUI_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${BRELK_IMGUI_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "imm32;user32")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BRELK_IMGUI REQUIRED IMPORTED_TARGET GLOBAL imgui)
  add_library(brelk::imgui ALIAS PkgConfig::BRELK_IMGUI)
endif()
