# Dear ImGui as the target brelk::imgui: the core with the SDL2 platform backend and the Vulkan
# renderer backend everywhere, plus the Win32 and Direct3D 12 backends on Windows. On Linux it
# is Debian's library through pkg-config; in the Windows cross build, the static library that
# tools/build-windows-deps.sh builds from the same sources with every backend. The Vulkan
# backend is built with VK_NO_PROTOTYPES: the GPU interface opens the Vulkan loader itself, so
# the backend takes its entry points from ImGui_ImplVulkan_LoadFunctions.
if(TARGET brelk::imgui)
  return()
endif()
add_library(brelk_imgui INTERFACE)
add_library(brelk::imgui ALIAS brelk_imgui)
if(CMAKE_CROSSCOMPILING)
  find_path(BRELK_IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
  find_library(BRELK_IMGUI_LIBRARY imgui REQUIRED)
  add_library(brelk_imgui_library STATIC IMPORTED GLOBAL)
  # The library's Windows clipboard and input-method defaults call into user32 and imm32; the
  # Direct3D 12 backend compiles its shaders with d3dcompiler.
  set_target_properties(brelk_imgui_library PROPERTIES
    IMPORTED_LOCATION ${BRELK_IMGUI_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES "${BRELK_IMGUI_INCLUDE_DIR};${BRELK_IMGUI_INCLUDE_DIR}/backends"
    INTERFACE_LINK_LIBRARIES "imm32;user32;dwmapi;d3dcompiler")
  target_link_libraries(brelk_imgui INTERFACE brelk_imgui_library)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BRELK_IMGUI REQUIRED IMPORTED_TARGET GLOBAL imgui)
  # The package ships the backends' sources among its examples; the prebuilt library's own
  # Vulkan backend links the loader directly, so this one is compiled here instead.
  find_file(BRELK_IMGUI_VULKAN_SOURCE imgui_impl_vulkan.cpp
    PATHS /usr/share/doc/libimgui-dev/examples/backends NO_DEFAULT_PATH REQUIRED)
  find_path(BRELK_IMGUI_BACKENDS_DIR imgui_impl_vulkan.h PATHS /usr/include/imgui/backends NO_DEFAULT_PATH REQUIRED)
  add_library(brelk_imgui_vulkan STATIC ${BRELK_IMGUI_VULKAN_SOURCE})
  target_compile_definitions(brelk_imgui_vulkan PRIVATE VK_NO_PROTOTYPES)
  target_include_directories(brelk_imgui_vulkan SYSTEM PUBLIC ${BRELK_IMGUI_BACKENDS_DIR})
  target_link_libraries(brelk_imgui_vulkan PUBLIC PkgConfig::BRELK_IMGUI)
  # Ours before the packaged library, so that the linker takes this Vulkan backend.
  target_link_libraries(brelk_imgui INTERFACE brelk_imgui_vulkan PkgConfig::BRELK_IMGUI)
endif()
