# macOS: the platform's calls and the window from the Objective-C++ sources, and the program as
# the application bundle Ilvex.app:
#   Ilvex.app/Contents/Info.plist          from Info.plist.in
#   Ilvex.app/Contents/MacOS/Ilvex         the program
#   Ilvex.app/Contents/Resources/Ilvex.icns  made at build time from tools/installers/icon/icon.png
#   Ilvex.app/Contents/Resources/<language>.lproj/InfoPlist.strings  the Info.plist's texts shown
#                                           by macOS, in the five interface languages (lproj/)
#   Ilvex.app/Contents/Resources/payload/  an offline package, when ILVEX_BUNDLE_PAYLOAD names one
# Included by CMakeLists.txt on Apple only, after the shared targets exist.

# The .mm sources go to the C++ compiler, which takes them as Objective-C++ by their extension;
# they are built with ARC.
add_library(ilvex_platform STATIC ${ILVEX_APP_DIR}/platform_mac.mm
  ${ILVEX_APP_DIR}/script_signature_mac.mm)
# Foundation: the activity that keeps the Mac awake during a job (NSProcessInfo). Security: the
# scripts' signatures (SecKeyVerifySignature), so that nothing but the system's frameworks is
# linked for them.
target_link_libraries(ilvex_platform PUBLIC ilvex_core PRIVATE "-framework Foundation"
  "-framework Security")
target_compile_options(ilvex_platform PRIVATE -fobjc-arc -Wall -Wextra)

add_library(ilvex_view STATIC ${ILVEX_APP_DIR}/view_cocoa.mm)
target_link_libraries(ilvex_view PUBLIC ilvex_core PRIVATE "-framework Cocoa" "-framework WebKit")
target_compile_options(ilvex_view PRIVATE -fobjc-arc -Wall -Wextra)

# --- The bundle's Info.plist.
# The identifier is written into XML as it stands; a reverse-DNS name needs no more than this.
if(NOT ILVEX_BUNDLE_ID MATCHES "^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
  message(FATAL_ERROR "ILVEX_BUNDLE_ID '${ILVEX_BUNDLE_ID}' is no reverse-DNS bundle identifier")
endif()
set(ILVEX_BUNDLE_EXECUTABLE Ilvex)
set(ILVEX_BUNDLE_VERSION ${PROJECT_VERSION})
# The root CMakeLists.txt sets the deployment target (11.0: the page calls are answered through
# WKScriptMessageHandlerWithReply, which macOS 11 introduced).
set(ILVEX_BUNDLE_MIN_MACOS ${CMAKE_OSX_DEPLOYMENT_TARGET})
if(NOT ILVEX_BUNDLE_MIN_MACOS)
  set(ILVEX_BUNDLE_MIN_MACOS 11.0)
endif()
configure_file(${ILVEX_APP_DIR}/Info.plist.in ${CMAKE_CURRENT_BINARY_DIR}/Info.plist @ONLY)

set_target_properties(ilvex-setup PROPERTIES
  MACOSX_BUNDLE TRUE
  OUTPUT_NAME ${ILVEX_BUNDLE_EXECUTABLE}
  MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_BINARY_DIR}/Info.plist)

# --- The Info.plist's texts in the interface languages: en, ru, uz-Cyrl (Uzbek in Cyrillic
# letters), uz (Uzbek in Latin letters, which a bare "uz" and "uz-Latn" fall back to, as the
# program's own choice of language does) and ar. macOS takes the one of the user's language.
file(GLOB _info_strings CONFIGURE_DEPENDS ${ILVEX_APP_DIR}/lproj/*.lproj/InfoPlist.strings)
foreach(_strings IN LISTS _info_strings)
  get_filename_component(_lproj ${_strings} DIRECTORY)
  get_filename_component(_lproj ${_lproj} NAME)
  set_source_files_properties(${_strings} PROPERTIES
    MACOSX_PACKAGE_LOCATION Resources/${_lproj}
    HEADER_FILE_ONLY TRUE)
endforeach()
target_sources(ilvex-setup PRIVATE ${_info_strings})

# --- The icon: every size of an .iconset scaled from the one PNG, then iconutil.
set(ILVEX_ICON_PNG ${ILVEX_ROOT}/tools/installers/icon/icon.png)
if(EXISTS ${ILVEX_ICON_PNG})
  set(_iconset ${CMAKE_CURRENT_BINARY_DIR}/Ilvex.iconset)
  set(_icns ${CMAKE_CURRENT_BINARY_DIR}/Ilvex.icns)
  set(_icon_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_iconset}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_iconset})
  # The source is 128 px; the larger entries are scaled up from it.
  foreach(_size 16 32 128 256)
    math(EXPR _double "${_size} * 2")
    list(APPEND _icon_commands
      COMMAND sips -z ${_size} ${_size} ${ILVEX_ICON_PNG} --out ${_iconset}/icon_${_size}x${_size}.png
      COMMAND sips -z ${_double} ${_double} ${ILVEX_ICON_PNG} --out ${_iconset}/icon_${_size}x${_size}@2x.png)
  endforeach()
  add_custom_command(OUTPUT ${_icns}
    ${_icon_commands}
    COMMAND iconutil -c icns -o ${_icns} ${_iconset}
    DEPENDS ${ILVEX_ICON_PNG}
    COMMENT "Making Ilvex.icns from icon.png"
    VERBATIM)
  add_custom_target(ilvex-icns DEPENDS ${_icns})
  add_dependencies(ilvex-setup ilvex-icns)
  # Copied into the bundle after each link: MACOSX_PACKAGE_LOCATION places plain files, and a
  # custom command's output is not one. The program carries icon.png too, so a new icon always
  # relinks it and so reaches the bundle.
  add_custom_command(TARGET ilvex-setup POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_BUNDLE_CONTENT_DIR:ilvex-setup>/Resources
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_icns} $<TARGET_BUNDLE_CONTENT_DIR:ilvex-setup>/Resources/Ilvex.icns
    VERBATIM)
else()
  message(WARNING "${ILVEX_ICON_PNG} is missing: Ilvex.app gets no icon")
endif()

# --- The offline package in the bundle: its files are copied (when changed) into
# Contents/Resources/payload, where the program looks for it beside its executable.
set(ILVEX_BUNDLE_PAYLOAD "" CACHE PATH "offline package folder to copy into Ilvex.app/Contents/Resources/payload")
if(ILVEX_BUNDLE_PAYLOAD)
  if(NOT EXISTS ${ILVEX_BUNDLE_PAYLOAD}/Ornavel-fonts.zip OR IS_DIRECTORY ${ILVEX_BUNDLE_PAYLOAD}/Ornavel-fonts.zip)
    message(FATAL_ERROR "ILVEX_BUNDLE_PAYLOAD: ${ILVEX_BUNDLE_PAYLOAD} holds no Ornavel-fonts.zip")
  endif()
  # The package is one flat folder: its files, no subfolders.
  file(GLOB _bundle_payload CONFIGURE_DEPENDS LIST_DIRECTORIES false ${ILVEX_BUNDLE_PAYLOAD}/*)
  set_source_files_properties(${_bundle_payload} PROPERTIES
    MACOSX_PACKAGE_LOCATION Resources/payload
    HEADER_FILE_ONLY TRUE)
  target_sources(ilvex-setup PRIVATE ${_bundle_payload})
endif()

# --- One program for every Mac: the bundle's program and the libraries it is made of hold arm64
# and x86_64 code (the deployment target stays the root's). Test programs keep the build
# machine's own architecture, as Homebrew's GoogleTest has only that one.
set(ILVEX_MAC_ARCHITECTURES "arm64;x86_64" CACHE STRING "architectures of the application bundle")
set_target_properties(ilvex-setup ilvex_core ilvex_platform ilvex_view ilvex_carried PROPERTIES
  OSX_ARCHITECTURES "${ILVEX_MAC_ARCHITECTURES}")
