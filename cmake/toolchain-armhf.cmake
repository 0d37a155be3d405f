# 32-bit ARM hard-float (Debian armhf); tests run under qemu on a small real core,
# since qemu's default CPU accepts any instruction.
set(KEZ_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KEZ_QEMU qemu-arm -cpu cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
