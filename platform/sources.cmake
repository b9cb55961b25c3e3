target_sources(omcgi_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Seam.cpp ${CMAKE_CURRENT_LIST_DIR}/ProcHolders.cpp)
if(OMCGI_PLATFORM STREQUAL "host")
  target_sources(omcgi_objects PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/host/HostRoot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host/SimMtd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host/HostClock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host/HostFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host/HostTable.cpp)
else()
  target_sources(omcgi_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/device/Device.cpp)
endif()
