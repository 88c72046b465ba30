# Dear ImGui as the program uses it (target brelk_imgui): the core with the SDL2 platform
# backend and the Vulkan renderer backend, plus the Direct3D 12 and Win32 backends on Windows.
# The Vulkan backend is built with VK_NO_PROTOTYPES: the GPU interface opens the Vulkan loader
# itself, so the backend takes its entry points from ImGui_ImplVulkan_LoadFunctions.
if(TARGET brelk_imgui)
  return()
endif()
add_library(brelk_imgui INTERFACE)
if(WIN32)
  # Cross-built from the sources of the Debian package, every backend included
  # (tools/build-windows-deps.sh).
  find_path(BRELK_IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
  find_library(BRELK_IMGUI_LIBRARY imgui REQUIRED)
  find_package(SDL2 REQUIRED)
  target_include_directories(brelk_imgui SYSTEM INTERFACE ${BRELK_IMGUI_INCLUDE_DIR} ${BRELK_IMGUI_INCLUDE_DIR}/backends)
  target_link_libraries(brelk_imgui INTERFACE ${BRELK_IMGUI_LIBRARY} SDL2::SDL2 d3dcompiler imm32 dwmapi)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BRELK_IMGUI REQUIRED IMPORTED_TARGET imgui)
  # The package ships the backends' sources among its examples; the prebuilt library's own
  # Vulkan backend links the loader directly, so this one is compiled here instead.
  find_file(BRELK_IMGUI_VULKAN_SOURCE imgui_impl_vulkan.cpp
    PATHS /usr/share/doc/libimgui-dev/examples/backends NO_DEFAULT_PATH REQUIRED)
  find_path(BRELK_IMGUI_BACKENDS_DIR imgui_impl_vulkan.h PATHS /usr/include/imgui/backends NO_DEFAULT_PATH REQUIRED)
  add_library(brelk_imgui_vulkan STATIC ${BRELK_IMGUI_VULKAN_SOURCE})
  target_compile_definitions(brelk_imgui_vulkan PUBLIC VK_NO_PROTOTYPES)
  target_include_directories(brelk_imgui_vulkan SYSTEM PUBLIC ${BRELK_IMGUI_BACKENDS_DIR})
  target_link_libraries(brelk_imgui_vulkan PUBLIC PkgConfig::BRELK_IMGUI)
  # Ours before the packaged library, so that the linker takes this Vulkan backend.
  target_link_libraries(brelk_imgui INTERFACE brelk_imgui_vulkan PkgConfig::BRELK_IMGUI)
endif()
