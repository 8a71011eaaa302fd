# Audio file reading and format conversion on FFmpeg.
pkg_check_modules(AVMEDIA REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
target_link_libraries(Platform PUBLIC PkgConfig::AVMEDIA)
