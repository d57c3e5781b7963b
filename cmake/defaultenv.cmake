# The default environment: the scripts under defaultenv/ packed by the host
# environment tool into an image, and the image turned into a C++ source
# with the bytes (default_environment) and their count. ENVTOOL is the
# tool's path, ENVTOOL_DEPENDS what builds it; the source's path is returned
# in the variable named by out.
function(vexmoor_default_environment envtool envtool_depends out)
	file(GLOB_RECURSE defaultenv_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${DEFAULTENV_DIR}/*)
	set(img ${CMAKE_BINARY_DIR}/defaultenv/defaultenv.img)
	set(src ${CMAKE_BINARY_DIR}/defaultenv/default_environment.cpp)
	add_custom_command(OUTPUT ${img} ${src}
		COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/defaultenv
		COMMAND ${envtool} pack ${DEFAULTENV_DIR} ${img}
		COMMAND ${envtool} c-source ${img} ${src}
		DEPENDS ${envtool_depends} ${defaultenv_files}
		COMMENT "default environment"
		VERBATIM)
	set(${out} ${src} PARENT_SCOPE)
endfunction()
