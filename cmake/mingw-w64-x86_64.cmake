# Cross build for 64-bit Windows with mingw-w64 (the posix threads variant,
# which std::thread and std::mutex need). The programs link their runtime
# statically so they start under wine or on a bare system without DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZLK_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${ZLK_MINGW_PREFIX}-gcc-posix ${ZLK_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${ZLK_MINGW_PREFIX}-g++-posix ${ZLK_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZLK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZLK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)  # flex and bison run on the build machine
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests run the programs under wine.
find_program(ZLK_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(ZLK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZLK_WINE})
endif()
