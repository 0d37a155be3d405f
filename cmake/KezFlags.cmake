# Flags shared by every target of ours, and the stricter set for product code.

add_library(kez_warnings INTERFACE)
target_compile_options(kez_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wcast-qual -Wmissing-declarations
  $<$<BOOL:${KEZ_WERROR}>:-Werror>)

# Product code: no exceptions and no RTTI, so the plug-in and the client need no C++
# runtime; hardening that costs nothing at run time; small code for small devices.
add_library(kez_product INTERFACE)
target_link_libraries(kez_product INTERFACE kez_warnings)
target_compile_options(kez_product INTERFACE
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -ffunction-sections -fdata-sections -fstack-protector-strong)
if(NOT KEZ_SANITIZE)
  target_compile_options(kez_product INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
endif()
target_link_options(kez_product INTERFACE
  -Wl,--as-needed -Wl,--gc-sections -Wl,-z,relro -Wl,-z,now -static-libgcc)

if(KEZ_SANITIZE)
  set(kez_san_flags -fsanitize=${KEZ_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${kez_san_flags})
  add_link_options(${kez_san_flags})
endif()
