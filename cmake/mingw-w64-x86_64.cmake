# Cross build for Windows x86-64 with mingw-w64, posix threads variant.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
# Until the cross-built dependencies exist, only the self-contained Windows components build.
set(BRELK_COMPONENTS "platform;renderer;lib/V64OvivavEzodizo/N64Zirera;render-interface" CACHE STRING "")
# Components whose tests have a Windows form (self-contained check programs run under wine).
set(BRELK_WINDOWS_TEST_COMPONENTS "platform;renderer;render-interface" CACHE STRING "")
set(BRELK_WINDOWS_UNITS "shaders" CACHE STRING "Units of per-unit folders that the Windows build takes")
set(BRELK_BUILD_BENCH OFF CACHE BOOL "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
