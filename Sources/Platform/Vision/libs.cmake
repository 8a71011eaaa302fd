# Face detection: OpenCV's objdetect beside the core's core and imgproc. highgui and imgcodecs are
# left out on purpose, they would load Qt 5 into the Qt 6 process.
find_library(TEKSTOR_OPENCV_OBJDETECT_LIB opencv_objdetect REQUIRED)
target_link_libraries(Platform PUBLIC ${TEKSTOR_OPENCV_OBJDETECT_LIB})
