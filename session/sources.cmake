target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SessionBuffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionSlots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SlotLocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionId.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionLogin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SlotUse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoginThrottle.cpp)
