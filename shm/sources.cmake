target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Segment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LockedAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Accessors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Wrappers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Connections.cpp)
