# The Windows program, cross-built with mingw-w64 (included by the top-level
# CMakeLists.txt when the target system is Windows).
file(GLOB WIN32_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/*.cpp)
add_library(sfxprogram STATIC ${PROGRAM_SOURCES} ${WIN32_PLATFORM_SOURCES} ${PACKED_RESOURCES})
target_include_directories(sfxprogram PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(sfxprogram PRIVATE ${PROGRAM_CXX_FLAGS} -Os)
