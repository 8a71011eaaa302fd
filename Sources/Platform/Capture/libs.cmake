# Cameras: V4L2 through the kernel's own interface (linux/videodev2.h), MJPEG decoding with
# libavcodec and every layout to BGRA with libswscale.
pkg_check_modules(CAPTURE_AV REQUIRED IMPORTED_TARGET libavcodec libswscale libavutil)
target_link_libraries(Platform PUBLIC PkgConfig::CAPTURE_AV)
