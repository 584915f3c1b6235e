# The key the build signs the published scripts with (mac.sh, mac-uninstall.sh, each with a .sig
# beside it on the site), and the public key the program carries, made from that same key so that
# the two can never disagree.
#
#   ILVEX_SIGNING_KEY   a PEM file with the product's ECDSA P-256 private key, from the
#                       environment (as a CI secret gives it) or -DILVEX_SIGNING_KEY=...; it is
#                       read where it lies and never copied into the build or the repository
#   ILVEX_RELEASE       ON: the build refuses to configure without ILVEX_SIGNING_KEY
#
# Without a key, a throwaway pair is made in the build folder (signing/throwaway-key.pem), for the
# tests and make run; a program built so runs only scripts signed by that build.
# Sets ILVEX_SIGNING_KEY_FILE and ILVEX_SCRIPT_PUBLIC_KEY (the 65-byte point 04 || X || Y in hex).
function(ilvex_signing_key)
  option(ILVEX_RELEASE "a release build: the real signing key is required" OFF)
  set(ILVEX_SIGNING_KEY "" CACHE FILEPATH "PEM file of the product's script signing key (P-256)")
  find_program(ILVEX_OPENSSL openssl REQUIRED)
  set(_key "${ILVEX_SIGNING_KEY}")
  if(NOT _key AND DEFINED ENV{ILVEX_SIGNING_KEY})
    set(_key "$ENV{ILVEX_SIGNING_KEY}")
  endif()
  if(_key)
    get_filename_component(_key "${_key}" ABSOLUTE)
    if(NOT EXISTS "${_key}")
      message(FATAL_ERROR "ILVEX_SIGNING_KEY: no such file: ${_key}")
    endif()
  elseif(ILVEX_RELEASE)
    message(FATAL_ERROR "A release build needs the product's signing key: set ILVEX_SIGNING_KEY "
      "to the PEM file of its private key (it never enters the repository).")
  else()
    set(_key "${CMAKE_BINARY_DIR}/signing/throwaway-key.pem")
    if(NOT EXISTS "${_key}")
      file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/signing")
      execute_process(
        COMMAND ${ILVEX_OPENSSL} ecparam -name prime256v1 -genkey -noout -out "${_key}.new"
        RESULT_VARIABLE _rc ERROR_VARIABLE _err)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "cannot make a throwaway signing key: ${_err}")
      endif()
      file(CHMOD "${_key}.new" PERMISSIONS OWNER_READ OWNER_WRITE)
      file(RENAME "${_key}.new" "${_key}")
    endif()
    message(STATUS "No ILVEX_SIGNING_KEY: the scripts are signed with a throwaway key made for "
      "this build folder (${_key}); the program built here runs only site scripts signed by it")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_key}")

  # The public half as DER SubjectPublicKeyInfo: for P-256 a fixed 26-byte header, then the point.
  set(_der "${CMAKE_BINARY_DIR}/signing/public-key.der")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/signing")
  execute_process(
    COMMAND ${ILVEX_OPENSSL} pkey -in "${_key}" -pubout -outform DER -out "${_der}"
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "ILVEX_SIGNING_KEY: cannot read the private key in ${_key}: ${_err}")
  endif()
  file(READ "${_der}" _hex HEX)
  set(_p256_header "3059301306072a8648ce3d020106082a8648ce3d030107034200")
  string(LENGTH "${_hex}" _len)
  string(SUBSTRING "${_hex}" 0 52 _head)
  if(NOT _len EQUAL 182 OR NOT _head STREQUAL _p256_header)
    message(FATAL_ERROR "ILVEX_SIGNING_KEY: ${_key} is no ECDSA P-256 key")
  endif()
  string(SUBSTRING "${_hex}" 52 130 _point)
  set(ILVEX_SIGNING_KEY_FILE "${_key}" PARENT_SCOPE)
  set(ILVEX_SCRIPT_PUBLIC_KEY "${_point}" PARENT_SCOPE)
endfunction()
