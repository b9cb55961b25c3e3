target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SysInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoardLeds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GpioRegisters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MacAddress.cpp)
