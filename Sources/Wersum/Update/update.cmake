# The maker's public update key (base64 of the raw 32 Ed25519 bytes); without one no feed is trusted.
set(TEKSTOR_UPDATE_PUBKEY "" CACHE STRING "base64 of the raw Ed25519 public key updates are signed with")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/UpdateKey.cpp PROPERTIES
                            COMPILE_DEFINITIONS "TEKSTOR_UPDATE_PUBKEY=\"${TEKSTOR_UPDATE_PUBKEY}\"")

# The install folder's manifest, which the updater reads before it replaces a folder. It goes only
# into a prefix of Tekstor's own (/opt/Tekstor, ~/.local/opt/Tekstor, …): a shared prefix such as
# /usr is never a folder an update may replace as a whole.
set(_tekstor_manifest ${CMAKE_CURRENT_BINARY_DIR}/tekstor-install.json)
file(CONFIGURE OUTPUT ${_tekstor_manifest}
     CONTENT "{\"id\": \"pl.brevik.tekstor\", \"build\": ${TEKSTOR_BUILD}, \"version\": \"${PROJECT_VERSION}\"}\n")
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/+((usr|usr/local)/*)?$\")
    message(STATUS \"No update manifest in the shared prefix \${CMAKE_INSTALL_PREFIX}\")
  else()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}\" TYPE FILE FILES \"${_tekstor_manifest}\")
  endif()
")
