# The device trees of the board's variants, compiled by dtc from
# arch/arm/boards/vkr20410/dts into build/<dir>/dts/oftree-vkr2041N.dtb
# (on the card they are oftree-vkr2041N, the names the boot script reads).
find_program(DTC dtc REQUIRED)

set(DTS_DIR ${CMAKE_SOURCE_DIR}/arch/arm/boards/vkr20410/dts)
set(DTB_DIR ${CMAKE_BINARY_DIR}/dts)
set(DTB_FILES)
foreach(n 0 1 2 3 4 5 6)
	set(dtb ${DTB_DIR}/oftree-vkr2041${n}.dtb)
	add_custom_command(OUTPUT ${dtb}
		COMMAND ${CMAKE_COMMAND} -E make_directory ${DTB_DIR}
		COMMAND ${DTC} -q -I dts -O dtb -o ${dtb} ${DTS_DIR}/vkr2041${n}.dts
		DEPENDS ${DTS_DIR}/vkr2041${n}.dts ${DTS_DIR}/vkr2041x.dtsi
		COMMENT "dtc vkr2041${n}.dts"
		VERBATIM)
	list(APPEND DTB_FILES ${dtb})
endforeach()
add_custom_target(dtbs ALL DEPENDS ${DTB_FILES})
