target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FlashLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlashState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PartitionNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SigpipeHold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MtdAccess.cpp)
target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CacheFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CfgPersist.cpp)
target_sources(omcgi_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ImageBlocks.cpp ${CMAKE_CURRENT_LIST_DIR}/ImageRead.cpp ${CMAKE_CURRENT_LIST_DIR}/LoaderImage.cpp ${CMAKE_CURRENT_LIST_DIR}/OsdImage.cpp ${CMAKE_CURRENT_LIST_DIR}/ImageStream.cpp)
