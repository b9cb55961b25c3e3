target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CfgTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CfgAccess.cpp)
