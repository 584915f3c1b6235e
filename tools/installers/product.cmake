# The product's shared facts from tools/installers/product.conf, one CMake variable per line
# (ILVEX_SITE, ..., ILVEX_VERSION). The file is read anew at every configure, and an edit of it
# makes the next build configure again, so a change takes effect there. A value given with
# -D<NAME>=... (kept in the cache) wins over the file until it is removed with -U<NAME>.
# Sets ILVEX_PRODUCT_VARS (every name, in file order) and ILVEX_PRODUCT_OVERRIDES (those given
# with -D).
macro(ilvex_product_settings conf)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${conf}")
  file(STRINGS "${conf}" _product_lines REGEX "^ILVEX_[A-Z_]+=")
  set(ILVEX_PRODUCT_VARS "")
  set(ILVEX_PRODUCT_OVERRIDES "")
  foreach(_line IN LISTS _product_lines)
    string(REGEX MATCH "^([A-Z_]+)=(.*)$" _m "${_line}")
    set(_name "${CMAKE_MATCH_1}")
    set(_value "${CMAKE_MATCH_2}")
    # Build folders made before kept the file's values in the cache, where they went stale.
    get_property(_help CACHE ${_name} PROPERTY HELPSTRING)
    if(_help STREQUAL "product setting from product.conf")
      unset(${_name} CACHE)
    endif()
    if(DEFINED CACHE{${_name}})
      list(APPEND ILVEX_PRODUCT_OVERRIDES ${_name})
    else()
      set(${_name} "${_value}")
    endif()
    list(APPEND ILVEX_PRODUCT_VARS ${_name})
  endforeach()
endmacro()
