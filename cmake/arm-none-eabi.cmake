# Cross toolchain for the board image: ARM926EJ-S, freestanding.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VEXMOOR_ARM_FLAGS "-mcpu=arm926ej-s -marm -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdlib -fno-unwind-tables -fno-asynchronous-unwind-tables -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections -fno-common")
set(CMAKE_C_FLAGS_INIT "${VEXMOOR_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VEXMOOR_ARM_FLAGS} -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "-mcpu=arm926ej-s -marm")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -nostartfiles")
