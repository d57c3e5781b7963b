# The board image: build/arm/vexmoor (ELF) and build/arm/vexmoor.bin.
file(GLOB_RECURSE ARM_SOURCES CONFIGURE_DEPENDS
	${CMAKE_SOURCE_DIR}/arch/arm/cpu/*.cpp
	${CMAKE_SOURCE_DIR}/arch/arm/cpu/*.S
	${CMAKE_SOURCE_DIR}/arch/arm/lib/*.cpp
	${CMAKE_SOURCE_DIR}/arch/arm/lib/*.S
	${CMAKE_SOURCE_DIR}/arch/arm/boards/*.S)

set(ARM_LDS ${CMAKE_SOURCE_DIR}/arch/arm/lib/vexmoor.lds)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -mcpu=arm926ej-s -marm -print-libgcc-file-name
	OUTPUT_VARIABLE LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE)

add_executable(vexmoor ${LOADER_SOURCES} ${ARM_SOURCES})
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
