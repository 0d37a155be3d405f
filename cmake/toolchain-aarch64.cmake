# 64-bit ARM (Debian arm64); tests run under qemu on a small real core.
set(KEZ_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KEZ_QEMU qemu-aarch64 -cpu cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
