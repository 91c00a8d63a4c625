# OpenCV's core, image processing and codec modules (Debian's split -dev
# packages; the umbrella package with every module is not needed), as one
# target: KVQ::OpenCV.
find_path(KVQ_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(KVQ::OpenCV INTERFACE IMPORTED GLOBAL)
target_include_directories(KVQ::OpenCV SYSTEM INTERFACE ${KVQ_OPENCV_INCLUDE_DIR})
foreach(module imgcodecs imgproc core)
  find_library(KVQ_OPENCV_${module} opencv_${module} REQUIRED)
  target_link_libraries(KVQ::OpenCV INTERFACE ${KVQ_OPENCV_${module}})
endforeach()
