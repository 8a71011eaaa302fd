# PocketSphinx: pocketsphinx.pc names an include folder Debian does not ship, so the imported
# target cannot be used; link the libraries and add the two real header folders by hand.
pkg_check_modules(PS REQUIRED pocketsphinx)
target_link_libraries(Platform PUBLIC ${PS_LIBRARIES})
target_include_directories(Platform PUBLIC /usr/include/pocketsphinx /usr/include/x86_64-linux-gnu/sphinxbase)
