# SPDX-License-Identifier: MIT
# FILECRC_HARDENING: the protections Debian's build flags give a package, for every target of
# this project: a stack protector on functions with arrays or address-taken locals, fortified
# libc calls where the size is known at compile time, probes that keep a large stack frame from
# jumping over the guard page, control-flow markers (x86 IBT and shadow stack, AArch64 BTI and
# pointer authentication; the loader enforces them only when every object of the process carries
# them), and a relocation table made read-only after every symbol is bound at load time.
# The one list of them: debian/rules turns this on for the flags that Debian 12's dpkg lacks
# (stack-clash protection, the control-flow markers), and the package test reads what was used
# from FILECRC_HARDENING_FLAGS in the build's cache.
option(FILECRC_HARDENING
  "Stack protector, fortify, stack-clash protection, control-flow markers, RELRO and BIND_NOW" OFF)
if(NOT FILECRC_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
set(hardening -fstack-protector-strong -fstack-clash-protection)
# The control-flow markers: -fcf-protection is x86's form, -mbranch-protection AArch64's.
check_cxx_compiler_flag(-fcf-protection FILECRC_HAVE_CF_PROTECTION)
check_cxx_compiler_flag(-mbranch-protection=standard FILECRC_HAVE_BRANCH_PROTECTION)
if(FILECRC_HAVE_CF_PROTECTION)
  list(APPEND hardening -fcf-protection)
elseif(FILECRC_HAVE_BRANCH_PROTECTION)
  list(APPEND hardening -mbranch-protection=standard)
endif()
add_compile_options(${hardening})
# _FORTIFY_SOURCE needs optimization, so not in Debug builds; undefined first, as some compilers
# define it themselves at another level.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro,-z,now)
set(FILECRC_HARDENING_FLAGS ${hardening} -D_FORTIFY_SOURCE=2 CACHE INTERNAL
  "The compile flags FILECRC_HARDENING adds (-D_FORTIFY_SOURCE=2 outside Debug builds)")
