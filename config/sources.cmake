target_sources(omcgi_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CfgTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CfgAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CfgImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DefaultValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResetSteps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BuiltinReset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddressText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SupportReset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureRefresh.cpp)
