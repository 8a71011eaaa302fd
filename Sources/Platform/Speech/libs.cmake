# Offline recognition on PocketSphinx (audio conversion comes from the Media layer's FFmpeg).
pkg_check_modules(PS REQUIRED pocketsphinx)
# The decoder and its base library; the sound is ours, so sphinxad (its audio devices) is left out.
set(_ps_libs ${PS_LIBRARIES})
list(REMOVE_ITEM _ps_libs sphinxad)
# pocketsphinx.pc names include folders that Debian does not ship (an imported target would
# refuse them); find the real ones from the headers, starting with the folders it names.
find_path(TEKSTOR_PS_INCLUDE_DIR pocketsphinx.h HINTS ${PS_INCLUDE_DIRS} PATH_SUFFIXES pocketsphinx REQUIRED)
find_path(TEKSTOR_SPHINXBASE_CONFIG_DIR sphinx_config.h HINTS ${PS_INCLUDE_DIRS}
          PATH_SUFFIXES sphinxbase ${CMAKE_LIBRARY_ARCHITECTURE}/sphinxbase REQUIRED)
# Public, because tests drive a decoder of their own with the models this layer writes.
target_include_directories(Platform PUBLIC ${TEKSTOR_PS_INCLUDE_DIR} ${TEKSTOR_SPHINXBASE_CONFIG_DIR})
target_link_libraries(Platform PUBLIC ${_ps_libs})
