target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PrintError.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SafeOpen.cpp)
