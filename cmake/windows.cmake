# The Windows build: every subsystem as on POSIX, with the Win32 platform sources; in place of the
# encoder libraries over FFmpeg and x265 (Debian has no Windows builds of them) the stand-ins of
# tests/windows/, under the names the harness loads: zaradeduda.dll, LibEncoder.dll, the FFmpeg
# modules' DLLs and ffmpeg.exe. The subsystems' own suites are POSIX programs (they fork, poll,
# use /dev/null); tests/windows/ builds those that compile here and the Windows end-to-end tests.

# windows.h without its min/max macros, which break std::min and std::max.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)

set(ZR_WINDOWS_TESTS ${ZR_BUILD_TESTS})
set(ZR_BUILD_TESTS OFF)

add_subdirectory(platform)
add_subdirectory(common)
add_subdirectory(encoder)
add_subdirectory(metric)
add_subdirectory(config)
add_subdirectory(encode)
add_subdirectory(quality)
add_subdirectory(results)
add_subdirectory(check)
add_subdirectory(compare)
add_subdirectory(probe)
add_subdirectory(convert)
add_subdirectory(stress)
add_subdirectory(report)
add_subdirectory(tests/windows)
add_subdirectory(app)

# The PE linker resolves a static library's imports only from what follows it on the line, and
# zrharness names zaradeduda before the subsystems it links through zr_app: the subsystems that
# call the encoder library name it themselves here.
foreach(user zr_probe zr_check zr_encode)
  target_link_libraries(${user} PUBLIC zaradeduda)
endforeach()

set(ZR_BUILD_TESTS ${ZR_WINDOWS_TESTS})
if(ZR_BUILD_TESTS)
  add_subdirectory(tests/windows/suites)
endif()
