# The whole request as a process, against a C "hello" and against the
# request written directly in C (the floor), each linked statically and the
# request also against libOmCgi.so; all plain C linked by cc.
add_executable(page_request_dynamic request/page_request.c)
target_link_libraries(page_request_dynamic PRIVATE OmCgi)
# Static programs are linked as a page program should link the static
# library: with --gc-sections, so that of the library's objects (built with
# a section per function) only the code the program calls is in it; each
# page of a larger program costs the process page faults.
add_executable(page_request_static request/page_request.c)
target_link_libraries(page_request_static PRIVATE OmCgiStatic)
target_link_options(page_request_static PRIVATE -static -Wl,--gc-sections)
add_executable(request_floor request/request_floor.c floor/page_floor.c)
target_include_directories(request_floor PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(request_floor PRIVATE -static -Wl,--gc-sections)
add_executable(hello_dynamic request/hello.c)
add_executable(hello_static request/hello.c)
target_link_options(hello_static PRIVATE -static -Wl,--gc-sections)
add_executable(proc_bench request/proc_bench.c)
foreach(t page_request_dynamic page_request_static request_floor hello_dynamic hello_static proc_bench)
  set_target_properties(${t} PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF LINKER_LANGUAGE C)
  target_compile_options(${t} PRIVATE -Wall -Wextra)
endforeach()
