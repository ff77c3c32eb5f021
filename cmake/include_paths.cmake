# Refuses an include path with a ".." part in the project's own source files.
#   cmake -DROOT=<folder> [-DDIRS=src;tests;...] [-DSTAMP=<file>] -P include_paths.cmake
# Each library sees only the headers of the libraries it uses (its folder under build/include/), but a
# quoted include is looked up beside the including file first, and a ".." walks from there (or through
# the linked folders) into any subsystem: "../../liveries/livery_scan.h" in traffic would compile and
# link. Files under a data/ folder are fixtures, not sources, and are not read.
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "include_paths.cmake: ROOT is not set")
endif()
if(NOT DEFINED DIRS)
  set(DIRS .)
endif()
set(bad "")
foreach(dir ${DIRS})
  file(GLOB_RECURSE files ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.hpp ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.cc
       ${ROOT}/${dir}/*.c)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${ROOT} ${f})
    if(rel MATCHES "(^|/)data/")
      continue()
    endif()
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^\">]*/)?\\.\\.[/\">]")
        string(STRIP "${line}" line)
        list(APPEND bad "${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " bad_lines)
  message(FATAL_ERROR "Include paths with \"..\" (include a subsystem's header by its folder, "
                      "e.g. \"traffic/engine/aircraft.h\", from a library that may use it):\n  ${bad_lines}")
endif()
if(DEFINED STAMP)
  file(TOUCH ${STAMP})
endif()
