# The simulated board (build/sim/vexmoor), the host tools and the tests.
option(VEXMOOR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VEXMOOR_COVERAGE "Build with coverage counters (gcov), unoptimised" OFF)

find_package(GTest REQUIRED)
find_package(ZLIB REQUIRED)

set(HOST_FLAGS -ffunction-sections -fdata-sections -g)
set(HOST_LINK_FLAGS -Wl,--gc-sections)
if(VEXMOOR_SANITIZE)
	list(APPEND HOST_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
		-fno-omit-frame-pointer)
	list(APPEND HOST_LINK_FLAGS -fsanitize=address,undefined)
elseif(VEXMOOR_COVERAGE)
	# Unoptimised, so that each line and branch counts where it stands.
	list(APPEND HOST_FLAGS -O0 --coverage)
	list(APPEND HOST_LINK_FLAGS --coverage)
else()
	list(APPEND HOST_FLAGS -O2)
endif()

file(GLOB SIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/sim/*.cpp ${CMAKE_SOURCE_DIR}/arch/sim/*.cpp)
list(REMOVE_ITEM SIM_SOURCES ${CMAKE_SOURCE_DIR}/sim/main.cpp)

string(TIMESTAMP VEXMOOR_BUILD_DATE "%a %b %d %H:%M:%S UTC %Y" UTC)

# The environment tool: the loader's image format code built for the host.
file(GLOB ENVTOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
add_executable(vexmoor-envtool ${ENVTOOL_SOURCES} ${CMAKE_SOURCE_DIR}/common/envfs-core.cpp
	${CMAKE_SOURCE_DIR}/crypto/crc32.cpp)
target_compile_options(vexmoor-envtool PRIVATE "SHELL:-iquote ${CMAKE_SOURCE_DIR}/include"
	${HOST_FLAGS} ${VEXMOOR_WARNINGS})
target_link_options(vexmoor-envtool PRIVATE ${HOST_LINK_FLAGS})

include(${CMAKE_SOURCE_DIR}/cmake/defaultenv.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/dts.cmake)
vexmoor_default_environment($<TARGET_FILE:vexmoor-envtool> vexmoor-envtool DEFAULTENV_SOURCE)

add_library(loader_objs OBJECT ${LOADER_SOURCES} ${SIM_SOURCES} ${DEFAULTENV_SOURCE})
# The loader's headers are found only by quoted includes: some share their
# names with the host's C library headers, which the host code includes
# with angle brackets.
target_compile_options(loader_objs PUBLIC "SHELL:-iquote ${CMAKE_SOURCE_DIR}/include" "SHELL:-iquote ${CMAKE_SOURCE_DIR}")
target_compile_definitions(loader_objs PUBLIC VEXMOOR_SIM
	VEXMOOR_VERSION="${VEXMOOR_VERSION}" VEXMOOR_BUILD="${VEXMOOR_BUILD}"
	VEXMOOR_BUILD_DATE="${VEXMOOR_BUILD_DATE}")
target_compile_options(loader_objs PUBLIC ${HOST_FLAGS} PRIVATE ${VEXMOOR_WARNINGS}
	-fno-exceptions -fno-rtti)
target_link_options(loader_objs PUBLIC ${HOST_LINK_FLAGS})
if(VEXMOOR_SANITIZE)
	# The heap marks what is not in use for the address checker
	# (include/heap_poison.h); the allocator itself works in that memory
	# and is not checked.
	target_compile_definitions(loader_objs PUBLIC VEXMOOR_HEAP_POISON)
	set_source_files_properties(${CMAKE_SOURCE_DIR}/common/dlmalloc.cpp PROPERTIES
		COMPILE_OPTIONS -fno-sanitize=address)
endif()

# Unit tests link against an archive, so that a test pulls in only what it
# uses.
add_library(loader_lib STATIC $<TARGET_OBJECTS:loader_objs>)
target_link_libraries(loader_lib PUBLIC loader_objs)

set(SIM_LDS ${CMAKE_SOURCE_DIR}/cmake/sim-sections.ld)
if(EXISTS ${CMAKE_SOURCE_DIR}/sim/main.cpp)
	add_executable(vexmoor ${CMAKE_SOURCE_DIR}/sim/main.cpp $<TARGET_OBJECTS:loader_objs>)
	target_link_libraries(vexmoor PRIVATE loader_objs)
	target_compile_options(vexmoor PRIVATE ${VEXMOOR_WARNINGS})
	target_link_options(vexmoor PRIVATE -Wl,-T,${SIM_LDS})
	set_target_properties(vexmoor PROPERTIES LINK_DEPENDS ${SIM_LDS})
	if(VEXMOOR_COVERAGE)
		# The board's processes end with _exit and _Exit, or raise the
		# signal that ended them: the counters are written out first
		# (tests/coverage/flush_on_exit.cpp).
		target_sources(vexmoor PRIVATE ${CMAKE_SOURCE_DIR}/tests/coverage/flush_on_exit.cpp)
		target_link_options(vexmoor PRIVATE -Wl,--wrap=_exit -Wl,--wrap=_Exit -Wl,--wrap=raise)
	endif()
endif()

enable_testing()
include(GoogleTest)

file(GLOB UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
if(UNIT_SOURCES)
	add_executable(unit_tests ${UNIT_SOURCES})
	target_link_libraries(unit_tests PRIVATE loader_lib GTest::gtest ZLIB::ZLIB)
	# Tests that compare with files of the source tree (the default environment).
	target_compile_definitions(unit_tests PRIVATE VEXMOOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
	# The environment store's tests use the host tool as the other side.
	target_compile_definitions(unit_tests PRIVATE VEXMOOR_ENVTOOL="$<TARGET_FILE:vexmoor-envtool>")
	add_dependencies(unit_tests vexmoor-envtool)
	target_compile_options(unit_tests PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter
		-Wno-missing-field-initializers)
	if(VEXMOOR_SANITIZE)
		# The simulation takes the notional image's size from the host
		# program (SimStart checks that it fits below the stack): the
		# red zones around the tests' own globals (every literal of every
		# assertion) would grow it past that. The loader's code keeps
		# them.
		target_compile_options(unit_tests PRIVATE --param=asan-globals=0)
	endif()
	# A test that ends its process in its middle fails (tests/unit/main.cpp).
	target_link_options(unit_tests PRIVATE -Wl,--wrap=_exit -Wl,--wrap=_Exit)
	gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60)
endif()

# The device tree tests (tests/unit/of), a program of their own: the unit
# test program's notional image at the link address must stay below the
# translation table, and with the sanitizers it is close to it. Blobs are
# made by dtc at test time; the variants' trees come from the build.
file(GLOB OF_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/of/*.cpp)
add_executable(of_tests ${OF_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/unit/main.cpp
	${CMAKE_SOURCE_DIR}/tests/unit/console_capture.cpp ${CMAKE_SOURCE_DIR}/tests/unit/filecmd_support.cpp)
target_compile_options(of_tests PRIVATE "SHELL:-iquote ${CMAKE_SOURCE_DIR}/tests/unit"
	-Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)
target_compile_definitions(of_tests PRIVATE VEXMOOR_DTB_DIR="${DTB_DIR}" VEXMOOR_DTC="${DTC}")
target_link_libraries(of_tests PRIVATE loader_lib GTest::gtest ZLIB::ZLIB)
target_link_options(of_tests PRIVATE -Wl,--wrap=_exit -Wl,--wrap=_Exit)
add_dependencies(of_tests dtbs)
gtest_discover_tests(of_tests DISCOVERY_TIMEOUT 60)

file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/bench/*.cpp)
foreach(src ${BENCH_SOURCES})
	get_filename_component(name ${src} NAME_WE)
	add_executable(${name} ${src})
	target_link_libraries(${name} PRIVATE loader_lib)
	target_compile_options(${name} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
endforeach()

if(TARGET vexmoor AND EXISTS ${CMAKE_SOURCE_DIR}/tests/system/CMakeLists.txt)
	add_subdirectory(tests/system)
endif()
