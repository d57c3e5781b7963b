# The board image: build/arm/vexmoor (ELF) and build/arm/vexmoor.bin.
file(GLOB_RECURSE ARM_SOURCES CONFIGURE_DEPENDS
	${CMAKE_SOURCE_DIR}/arch/arm/cpu/*.cpp
	${CMAKE_SOURCE_DIR}/arch/arm/cpu/*.S
	${CMAKE_SOURCE_DIR}/arch/arm/lib/libc.cpp
	${CMAKE_SOURCE_DIR}/arch/arm/lib/*.S
	${CMAKE_SOURCE_DIR}/arch/arm/boards/*.S)
# Shared with the simulation, listed with the loader's sources.
list(REMOVE_ITEM ARM_SOURCES ${CMAKE_SOURCE_DIR}/arch/arm/cpu/mmu.cpp)

set(ARM_LDS ${CMAKE_SOURCE_DIR}/arch/arm/lib/vexmoor.lds)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -mcpu=arm926ej-s -marm -print-libgcc-file-name
	OUTPUT_VARIABLE LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)

# The environment tool, built with the host's compiler, packs the default
# environment for the board image.
find_program(HOST_CXX NAMES c++ g++ REQUIRED)
set(ENVTOOL ${CMAKE_BINARY_DIR}/host/vexmoor-envtool)
file(GLOB ENVTOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
set(ENVTOOL_SOURCES ${ENVTOOL_SOURCES} ${CMAKE_SOURCE_DIR}/common/envfs-core.cpp ${CMAKE_SOURCE_DIR}/crypto/crc32.cpp)
add_custom_command(OUTPUT ${ENVTOOL}
	COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
	COMMAND ${HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Werror -Wno-unused-parameter
		-iquote ${CMAKE_SOURCE_DIR}/include ${ENVTOOL_SOURCES} -o ${ENVTOOL}
	DEPENDS ${ENVTOOL_SOURCES} ${CMAKE_SOURCE_DIR}/include/envfs.h ${CMAKE_SOURCE_DIR}/include/crc32.h
		${CMAKE_SOURCE_DIR}/include/types.h ${CMAKE_SOURCE_DIR}/include/errno.h
	COMMENT "vexmoor-envtool (host)"
	VERBATIM)
include(${CMAKE_SOURCE_DIR}/cmake/defaultenv.cmake)
vexmoor_default_environment(${ENVTOOL} ${ENVTOOL} DEFAULTENV_SOURCE)

add_executable(vexmoor ${LOADER_SOURCES} ${ARM_SOURCES} ${DEFAULTENV_SOURCE})
target_compile_options(vexmoor PRIVATE "SHELL:-iquote ${CMAKE_SOURCE_DIR}/include" "SHELL:-iquote ${CMAKE_SOURCE_DIR}")
target_compile_options(vexmoor PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VEXMOOR_WARNINGS}> -Os -g)
string(TIMESTAMP VEXMOOR_BUILD_DATE "%a %b %d %H:%M:%S UTC %Y" UTC)
target_compile_definitions(vexmoor PRIVATE VEXMOOR_BOARD
	VEXMOOR_VERSION="${VEXMOOR_VERSION}" VEXMOOR_BUILD="${VEXMOOR_BUILD}"
	VEXMOOR_BUILD_DATE="${VEXMOOR_BUILD_DATE}")
target_link_options(vexmoor PRIVATE -T${ARM_LDS} -Wl,--gc-sections -Wl,-Map=${CMAKE_BINARY_DIR}/vexmoor.map
	-Wl,--no-warn-rwx-segments)
target_link_libraries(vexmoor PRIVATE ${LIBGCC})
set_target_properties(vexmoor PROPERTIES LINK_DEPENDS ${ARM_LDS})

add_custom_command(TARGET vexmoor POST_BUILD
	COMMAND ${CMAKE_SOURCE_DIR}/tools/check-image-symbols.sh $<TARGET_FILE:vexmoor>
	COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:vexmoor> ${CMAKE_BINARY_DIR}/vexmoor.bin
	COMMENT "vexmoor.bin")

# The demo kernel: a small program of the project's own in the zImage
# format, linked at 0 (it runs from any address), put on the demo card.
set(DEMO_KERNEL_SRC ${CMAKE_SOURCE_DIR}/arch/arm/demo-kernel/demo-kernel.S)
set(DEMO_KERNEL ${CMAKE_BINARY_DIR}/demo-kernel/zImage)
add_custom_command(OUTPUT ${DEMO_KERNEL}
	COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/demo-kernel
	COMMAND ${CMAKE_ASM_COMPILER} -mcpu=arm926ej-s -marm -c ${DEMO_KERNEL_SRC}
		-o ${CMAKE_BINARY_DIR}/demo-kernel/demo-kernel.o
	COMMAND ${CMAKE_LINKER} -Ttext=0 -e _start ${CMAKE_BINARY_DIR}/demo-kernel/demo-kernel.o
		-o ${CMAKE_BINARY_DIR}/demo-kernel/demo-kernel.elf
	COMMAND ${CMAKE_OBJCOPY} -O binary ${CMAKE_BINARY_DIR}/demo-kernel/demo-kernel.elf ${DEMO_KERNEL}
	DEPENDS ${DEMO_KERNEL_SRC}
	COMMENT "demo kernel (zImage)"
	VERBATIM)
add_custom_target(demo_kernel ALL DEPENDS ${DEMO_KERNEL})
