# Cross builds: CLI11 and nlohmann-json are header-only, so Debian's copies serve
# any target. They are offered through a folder of their own that holds nothing
# else, because the cross compiler must never search the host's /usr/include.
set(DUOMARK_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)

function(duomark_host_header_package package header_dir config_dir target)
  set(config ${DUOMARK_HOST_HEADERS}/cmake/${package})
  file(MAKE_DIRECTORY ${DUOMARK_HOST_HEADERS}/include ${config})
  if(NOT EXISTS ${DUOMARK_HOST_HEADERS}/include/${header_dir})
    file(CREATE_LINK /usr/include/${header_dir} ${DUOMARK_HOST_HEADERS}/include/${header_dir} SYMBOLIC)
  endif()
  configure_file(${config_dir}/${package}ConfigVersion.cmake ${config}/${package}ConfigVersion.cmake COPYONLY)
  file(WRITE ${config}/${package}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${DUOMARK_HOST_HEADERS}/include\")\n"
    "endif()\n")
  set(${package}_DIR ${config} CACHE PATH "Staged host headers of ${package}" FORCE)
endfunction()

duomark_host_header_package(nlohmann_json nlohmann /usr/share/cmake/nlohmann_json nlohmann_json::nlohmann_json)
duomark_host_header_package(CLI11 CLI /usr/share/cmake/CLI11 CLI11::CLI11)
