# 32-bit Windows with Debian's mingw-w64 (posix thread model, so std::thread and std::mutex work).
# Used by scripts/build-windows.sh; the programs run here under wine, which CTest puts in front of
# every test program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZR_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZR_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only; programs (pkg-config, python3) of the build machine.
# ZR_WINDOWS_DEPS: the folder where scripts/build-windows.sh installs what it builds for the target.
if(DEFINED ENV{ZR_WINDOWS_DEPS})
  set(ZR_WINDOWS_DEPS $ENV{ZR_WINDOWS_DEPS} CACHE PATH "Target libraries built for this build")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${ZR_MINGW_TRIPLE} ${ZR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Floating point in SSE2 registers everywhere, as on x86-64: the x87 unit rounds to its own 64-bit
# mantissa, and values derived in the result files (the sidecar's 6:1:1 PSNR, SSIM in dB) came
# out one unit in the last place off Linux's. The metric units say so themselves as well
# (quality/CMakeLists.txt); every processor that runs the SSE2 kernels the harness always picks
# on x86 has it.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The GCC runtime, libstdc++ and winpthread linked in: zrharness.exe and the DLLs need nothing
# beside them but the system's own DLLs. operator new ends in the system C runtime's malloc in
# every module, so packet data allocated in zaradeduda.dll may be freed by the harness.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(ZR_WINE wine)
if(ZR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZR_WINE})
endif()
