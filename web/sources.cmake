target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PieceReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyValueList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemoveSpace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UrlEscape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QueryValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CgiVars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Multipart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrowserLanguage.cpp)
