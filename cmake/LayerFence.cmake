# Fails when a file of a layer includes a header of a layer it does not link,
# however the include is written: by its folder name, with "../" from the
# file's own folder (which the compiler searches first, and where the engine's
# and the data sources' files lie side by side), through the build's include
# folders or as an absolute path. Run by the build before a layer compiles,
# and by the layer probes on a single file.
#
#   cmake -DFENCE=<layer>.fence.cmake [-DSTAMP=<file>] [-DPROBE=<file> -DPROBE_AS=<folder>] -P LayerFence.cmake
#
# FENCE sets FENCE_LAYER, FENCE_SRC (the source tree), FENCE_FILES (the
# layer's own files), FENCE_SEES (every header the layer may include) and
# FENCE_ROOTS (the folders its includes are looked up in).
cmake_minimum_required(VERSION 3.22)
include(${FENCE})

set(checked)
if(DEFINED PROBE)
  list(APPEND checked "${PROBE}|${PROBE_AS}")
else()
  foreach(file IN LISTS FENCE_FILES)
    get_filename_component(dir ${file} DIRECTORY)
    list(APPEND checked "${file}|${dir}")
  endforeach()
endif()

set(upward)
foreach(entry IN LISTS checked)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 dir)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(name ${CMAKE_MATCH_2})
    set(candidates)
    if(IS_ABSOLUTE "${name}")
      list(APPEND candidates "${name}")
    else()
      if(CMAKE_MATCH_1 STREQUAL "\"")
        list(APPEND candidates "${dir}/${name}")
      endif()
      foreach(root IN LISTS FENCE_ROOTS)
        list(APPEND candidates "${root}/${name}")
      endforeach()
    endif()
    foreach(candidate IN LISTS candidates)
      if(NOT EXISTS "${candidate}" OR IS_DIRECTORY "${candidate}")
        continue()
      endif()
      get_filename_component(real "${candidate}" REALPATH)
      string(FIND "${real}" "${FENCE_SRC}/" at)
      if(at EQUAL 0 AND NOT real IN_LIST FENCE_SEES)
        list(APPEND upward "${file}: ${name}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(upward)
  list(JOIN upward "\n  " said)
  message(FATAL_ERROR "${FENCE_LAYER} may not include a layer above it or beside it:\n  ${said}")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
