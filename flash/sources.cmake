target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FlashLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PartitionNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MtdAccess.cpp)
