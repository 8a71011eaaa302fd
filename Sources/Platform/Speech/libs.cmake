# Offline recognition on PocketSphinx, audio conversion with libswresample.
pkg_check_modules(PS REQUIRED pocketsphinx)
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample libavutil)
# pocketsphinx.pc names an include folder that Debian does not ship; name the real ones by hand.
# Public, because tests drive a decoder of their own with the models this layer writes.
target_include_directories(Platform PUBLIC /usr/include/pocketsphinx /usr/include/x86_64-linux-gnu/sphinxbase)
target_link_libraries(Platform PUBLIC ${PS_LIBRARIES} PkgConfig::SWRESAMPLE)
