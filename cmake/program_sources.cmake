# The program's source files, named once: the host library sfxcore and the
# Windows program build the same logic over their own platform side.
# Paths are relative to src/, floor by floor from the lowest (README.md,
# "Layout"; cmake/check_include_floors.cmake keeps the floors).

set(PROGRAM_SOURCE_NAMES
  format/entry_name_rule.cpp
  format/folder_rule.cpp
  platform/wide_text.cpp
  base/bytes.cpp
  base/fatal.cpp
  base/format_text.cpp
  base/sfx_config.cpp
  base/sfx_state.cpp
  cipher/crc32.cpp
  cipher/zip_cipher.cpp
  inflate/deflate_tables.cpp
  inflate/huff_table.cpp
  inflate/inflate.cpp
  extract/archive_walk.cpp
  extract/disk_set.cpp
  extract/entry_name.cpp
  extract/entry_output.cpp
  extract/entry_password.cpp
  extract/input_reader.cpp
  extract/output_stage.cpp
  extract/paths.cpp
  extract/record_signatures.cpp
  extract/web_mark.cpp
  resources/resource_store.cpp
  launch/archive_tool.cpp
  launch/installer_command.cpp
  ui/main_dialog.cpp
  ui/meter.cpp
  ui/password_prompt.cpp
  ui/ui_text.cpp
  ui/unzip_folder.cpp
  startup/initialise.cpp
  startup/long_name.cpp
  startup/program_entry.cpp
  startup/self_checks.cpp
  startup/settings_block.cpp
  startup/startup.cpp
  startup/switches.cpp
  startup/work_buffers.cpp)

# The emulated platform the host tests run the program over.
set(HOST_PLATFORM_SOURCE_NAMES
  platform/host/host_extras_program.cpp
  platform/host/host_files.cpp
  platform/host/host_process.cpp
  platform/host/host_system.cpp
  platform/host/host_ui.cpp
  platform/host/host_wide_files.cpp)

# The real one, for the Windows program.
set(WIN32_PLATFORM_SOURCE_NAMES
  platform/win32/runtime.cpp
  platform/win32/system_library.cpp)

list(TRANSFORM PROGRAM_SOURCE_NAMES PREPEND ${CMAKE_SOURCE_DIR}/src/ OUTPUT_VARIABLE PROGRAM_SOURCES)
list(TRANSFORM HOST_PLATFORM_SOURCE_NAMES PREPEND ${CMAKE_SOURCE_DIR}/src/
     OUTPUT_VARIABLE HOST_PLATFORM_SOURCES)
list(TRANSFORM WIN32_PLATFORM_SOURCE_NAMES PREPEND ${CMAKE_SOURCE_DIR}/src/
     OUTPUT_VARIABLE WIN32_PLATFORM_SOURCES)
