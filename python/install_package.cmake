# Installs the package mirvo (run by cmake --install, after python/CMakeLists.txt
# has set MIRVO_PYTHON_EXECUTABLE, MIRVO_PYTHON_INSTALL_DIR and MIRVO_PACKAGE_FILES).
# Without a given directory, the first site directory of that Python under the
# prefix is taken (its sys.path, then its user site, which may not exist yet),
# else the prefix's lib/python3.X/site-packages, which then needs PYTHONPATH.
if(MIRVO_PYTHON_INSTALL_DIR)
  set(_site "${CMAKE_INSTALL_PREFIX}/${MIRVO_PYTHON_INSTALL_DIR}")
else()
  execute_process(
    COMMAND "${MIRVO_PYTHON_EXECUTABLE}" -c "
import os, site, sys
prefix = os.path.realpath(sys.argv[1])
for d in [d for d in sys.path if d] + [site.getusersitepackages()]:
    rel = os.path.relpath(os.path.realpath(d), prefix).split(os.sep)
    if rel[0] in ('lib', 'lib64') and rel[-1] in ('site-packages', 'dist-packages'):
        print(os.path.join(prefix, *rel))
        break
else:
    print(os.path.join(prefix, 'lib', 'python%d.%d' % sys.version_info[:2], 'site-packages'))
    print('not on the path')
" "${CMAKE_INSTALL_PREFIX}"
    OUTPUT_VARIABLE _answer OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0 OR NOT _answer)
    message(FATAL_ERROR "cannot ask ${MIRVO_PYTHON_EXECUTABLE} for its site directory")
  endif()
  string(REPLACE "\n" ";" _answer "${_answer}")
  list(GET _answer 0 _site)
  list(LENGTH _answer _lines)
endif()
file(INSTALL ${MIRVO_PACKAGE_FILES} DESTINATION "${_site}/mirvo")
if(_lines GREATER 1)
  message(STATUS "The Python package mirvo is in ${_site}, which ${MIRVO_PYTHON_EXECUTABLE} "
    "does not search: set PYTHONPATH=${_site}")
else()
  message(STATUS "The Python package mirvo is in ${_site} (for ${MIRVO_PYTHON_EXECUTABLE})")
endif()
