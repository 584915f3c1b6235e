# The folder of the font packages the site publishes, given with -DILVEX_SITE_PACKAGES=<folder>
# (CMake takes a relative one from the folder it runs in): the staging makes the site's
# checksums, packages.sha256, from it. Sets ILVEX_SITE_PACKAGES_DIR (the absolute folder, or empty
# when none is given) and ILVEX_SITE_PACKAGES_FILES (its four packages, which the staging depends
# on, so that a changed package is summed anew). A folder without the four stops the configure.
function(ilvex_site_packages)
  set(ILVEX_SITE_PACKAGES "" CACHE PATH "folder with the four font packages the site publishes, for its packages.sha256")
  set(_dir "")
  set(_files "")
  if(ILVEX_SITE_PACKAGES)
    get_filename_component(_dir "${ILVEX_SITE_PACKAGES}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
    if(NOT IS_DIRECTORY "${_dir}")
      message(FATAL_ERROR "ILVEX_SITE_PACKAGES: ${_dir} is no folder")
    endif()
    foreach(_f Ornavel-fonts.zip Ornavel-QPC-V1-fonts.zip Ornavel-QPC-V2-fonts.zip Ornavel-QPC-V4-fonts.zip)
      if(NOT EXISTS "${_dir}/${_f}")
        message(FATAL_ERROR "ILVEX_SITE_PACKAGES: ${_dir} holds no ${_f}")
      endif()
      list(APPEND _files "${_dir}/${_f}")
    endforeach()
  endif()
  set(ILVEX_SITE_PACKAGES_DIR "${_dir}" PARENT_SCOPE)
  set(ILVEX_SITE_PACKAGES_FILES "${_files}" PARENT_SCOPE)
endfunction()
