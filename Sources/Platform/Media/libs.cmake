# Audio file reading, format conversion and movie writing on FFmpeg.
pkg_check_modules(AVMEDIA REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
target_link_libraries(Platform PUBLIC PkgConfig::AVMEDIA)
