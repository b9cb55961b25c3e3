target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SafeOpen.cpp)
