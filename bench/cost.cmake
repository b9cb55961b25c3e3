# Cost of a page request, side by side with peers and floors (scripts/bench).
# Host platform only: the cases run the library in a sandbox root.
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(OMBENCH_CGICC IMPORTED_TARGET cgicc)
  pkg_check_modules(OMBENCH_CTEMPLATE IMPORTED_TARGET libctemplate_nothreads)
endif()

add_executable(cost_bench
  Main.cpp Inputs.cpp FormCases.cpp PageCases.cpp StoreCases.cpp WriteCounter.cpp
  floor/FormFloor.cpp floor/TemplateFloor.cpp floor/page_floor.c CheckFloors.cpp)
target_include_directories(cost_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(cost_bench PRIVATE OmCgiStatic benchmark::benchmark)
target_compile_definitions(cost_bench PRIVATE _GNU_SOURCE)
# Symbols bound at start, so no lazy binding lands in a measured shot.
target_link_options(cost_bench PRIVATE -Wl,-z,now)
if(OMBENCH_CGICC_FOUND)
  target_sources(cost_bench PRIVATE peers/CgiccPeer.cpp)
  target_compile_definitions(cost_bench PRIVATE OMBENCH_HAVE_CGICC)
  target_link_libraries(cost_bench PRIVATE PkgConfig::OMBENCH_CGICC)
endif()
if(OMBENCH_CTEMPLATE_FOUND)
  target_sources(cost_bench PRIVATE peers/CtemplatePeer.cpp)
  target_compile_definitions(cost_bench PRIVATE OMBENCH_HAVE_CTEMPLATE)
  target_link_libraries(cost_bench PRIVATE PkgConfig::OMBENCH_CTEMPLATE)
endif()
