# Service advertisement and browsing through the Avahi daemon.
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
target_link_libraries(Platform PUBLIC PkgConfig::AVAHI)
