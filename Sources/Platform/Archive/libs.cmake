# Zip archives (updates) through libzip.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
target_link_libraries(Platform PUBLIC PkgConfig::LIBZIP)
