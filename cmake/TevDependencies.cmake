# Every third-party dependency, found once, as a target the rest of the build
# links by name (tev::...). Linux uses Debian's packages; the Windows build
# finds the decoders' static archives in the prefix scripts/windows-deps.sh
# makes (see the toolchain file).
find_package(Threads REQUIRED)
find_package(nlohmann_json REQUIRED)

# A header-only dependency, as a target carrying its include folder.
function(tev_header_dependency target header)
  string(MAKE_C_IDENTIFIER "TEV_${target}_INCLUDE_DIR" variable)
  find_path(${variable} ${header} REQUIRED)
  add_library(${target} INTERFACE IMPORTED)
  target_include_directories(${target} INTERFACE ${${variable}})
endfunction()

# A library found by file name, as a target.
function(tev_library_dependency target name)
  string(MAKE_C_IDENTIFIER "TEV_${target}_LIBRARY" variable)
  find_library(${variable} ${name} REQUIRED)
  add_library(${target} UNKNOWN IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${variable}})
endfunction()

tev_header_dependency(tev::xxhash xxhash.h)
# Only the headers: the loader is opened at run time.
tev_header_dependency(tev::vulkan_headers vulkan/vulkan.h)

# The image decoders.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
  tev_library_dependency(tev::spng spng_static)
  set_target_properties(tev::spng PROPERTIES INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC)
  tev_library_dependency(tev::tinyexr tinyexr)
else()
  tev_library_dependency(tev::spng spng)
  find_package(tinyexr REQUIRED)
  add_library(tev::tinyexr ALIAS tinyexr::tinyexr)
endif()
tev_library_dependency(tev::turbojpeg turbojpeg)
find_package(TIFF REQUIRED)
find_package(ZLIB REQUIRED)

# GTK and WebKitGTK: the file dialogs, the engine, the viewer.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TEV_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(TEV_WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)  # GTK 3 comes with it
  pkg_check_modules(TEV_WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  add_library(tev::gtk3 ALIAS PkgConfig::TEV_GTK3)
  add_library(tev::webkitgtk ALIAS PkgConfig::TEV_WEBKITGTK)
  add_library(tev::webkit_extension ALIAS PkgConfig::TEV_WEBKIT_EXTENSION)
endif()

# The independent peers the tests and benches check against.
if(TEV_TESTS OR TEV_BENCH)
  tev_header_dependency(tev::msgpack_cxx msgpack.hpp)
endif()
if(TEV_TESTS)
  find_package(GTest REQUIRED)
  if(NOT WIN32)
    find_package(OpenEXR REQUIRED)
  endif()
endif()
