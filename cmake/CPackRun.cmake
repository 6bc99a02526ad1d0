# SPDX-License-Identifier: MIT
# Included by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE,
# cmake/Packaging.cmake); it sets, for the install cpack runs and for
# dpkg-deb:
#
# DEB_PYTHON_INSTALL_LAYOUT=deb, as Debian's packaging tools do, so that the
# Python package goes where Debian's python3 packages lie
# (lib/python3/dist-packages) whichever interpreter it was built with
# (python/install_dir.py);
#
# SOURCE_DATE_EPOCH, where it is not set, which cpack and dpkg-deb give as
# the time of every file and archive member, so that two runs on one build
# give the same bytes. The time is the source's last commit, or in a tree
# without its history (a release's tarball) the day of NEWS.md's newest
# entry.
set(ENV{DEB_PYTHON_INSTALL_LAYOUT} deb)
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(package_time "")
  if(CPACK_ZEP_GIT)
    # Commits that touched the source directory itself: none where it is an
    # unpacked tarball that happens to lie in another checkout.
    execute_process(COMMAND ${CPACK_ZEP_GIT} -C ${CPACK_ZEP_SOURCE_DIR} log -1 --format=%ct -- .
      OUTPUT_VARIABLE package_time RESULT_VARIABLE git_status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT git_status EQUAL 0 OR NOT package_time MATCHES "^[0-9]+$")
      set(package_time "")
    endif()
  endif()
  if(package_time STREQUAL "")
    include(${CMAKE_CURRENT_LIST_DIR}/ZepNews.cmake)
    zep_news_read(${CPACK_ZEP_SOURCE_DIR}/NEWS.md news)
    list(GET news_VERSIONS 0 newest)
    set(package_time ${news_EPOCH_${newest}})
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${package_time})
endif()
