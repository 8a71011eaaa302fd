# OpenCV for the picture work of the core: core and imgproc only. highgui and imgcodecs are left
# out on purpose, they would load Qt 5 into the Qt 6 process.
find_path(TEKSTOR_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(TEKSTOR_OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(TEKSTOR_OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
target_include_directories(TekstorCore SYSTEM PUBLIC ${TEKSTOR_OPENCV_INCLUDE_DIR})
target_link_libraries(TekstorCore PUBLIC ${TEKSTOR_OPENCV_CORE_LIB} ${TEKSTOR_OPENCV_IMGPROC_LIB})
